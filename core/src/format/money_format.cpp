/*
 * Turns amounts in cents into localized text. Both rounded overloads cut an amount into digit
 * strings for the whole part and the decimals plus a sign flag, with no locale involved. From
 * there plainFromRounded builds numbers without a symbol, while formatCurrency adds the symbol,
 * sign and spacing that the NumberLocale prescribes. The functions after the detail namespace
 * choose how many decimals to show and join or cut the pieces. Nothing is kept between calls.
 */
#include "core/src/format/money_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "core/src/format/argument_error.h"
#include "core/src/format/currency.h"

namespace tobrix::core {

namespace detail {

namespace {

// Increments a string of decimal digits by one unit in the last place.
void incrementDigits(std::string& digits) {
    // Works from the last digit and carries through nines: "1299" becomes "1300".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Reached when no digit could absorb the carry: "999" is "000" by now and becomes "1000", one
    // digit longer, so callers must count the decimals from the right.
    digits.insert(digits.begin(), '1');
}

bool isValidCode(const QString& code) {
    if (code.size() != 3) {
        return false;
    }
    // Only ASCII letters pass, in either case; symbolOf upper-cases the code later.
    for (const QChar c : code) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))) {
            return false;
        }
    }
    return true;
}

char32_t firstCodePoint(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    // A character outside the 16-bit range takes two QChars, which must be joined before
    // isSymbolOrSpace can look it up. A surrogate without its partner is returned as it is.
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(text[0], text[1]);
    }
    return text[0].unicode();
}

char32_t lastCodePoint(const QString& text) {
    const qsizetype n = text.size();
    if (n == 0) {
        return 0;
    }
    if (n >= 2 && text[n - 1].isLowSurrogate() && text[n - 2].isHighSurrogate()) {
        return QChar::surrogateToUcs4(text[n - 2], text[n - 1]);
    }
    return text[n - 1].unicode();
}

}  // namespace

Rounded rounded(qint64 cents, int digits) {
    // Unsigned magnitude: |INT64_MIN| does not fit a qint64.
    const quint64 m = cents < 0 ? quint64(0) - static_cast<quint64>(cents) : static_cast<quint64>(cents);
    // The sign comes from the input, not from the rounded digits: -49 without decimals gives whole
    // "0" with negative still true.
    Rounded r;
    r.negative = cents < 0;
    if (digits == 2) {
        r.whole = QString::number(m / 100);
        // Padding keeps the place value: 1205 gives "12" and "05", where a bare "5" would read as
        // fifty cents.
        r.fraction = QString::number(m % 100).rightJustified(2, QLatin1Char('0'));
    } else {
        // Adding half a unit to the magnitude rounds halves away from zero: 149 gives 1, 150 gives
        // 2, and -150 gives 2 with the negative flag. Every digits value other than 2 ends here.
        r.whole = QString::number((m + 50) / 100);
    }
    return r;
}

namespace {

// The shortest digits that read back to the same double, then written out without an exponent:
// 5.039300762290289e+18 gives "5039300762290289000", not the exact binary value's digits that a
// fixed-notation conversion of its own writes ("...288640").
std::string shortestPlain(double v) {
    // v must be finite, because the text of NaN or an infinity has no exponent to parse;
    // formatAmountInput replaces such values beforehand.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    // Three cases follow: 5e-03 has point -2 and gives "0.005", 1.2e+03 has point 4 and gives
    // "1200", 1.2345e+02 has point 3 and gives "123.45".
    const long point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        return "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    }
    if (static_cast<size_t>(point) >= digits.size()) {
        return digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    }
    return digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

}  // namespace

// Rounds on decimal text instead of the binary value. 100.5 cents is 1.005, which a double stores
// slightly too low, yet the text "1.005" still rounds up to 1.01.
Rounded rounded(double cents, int digits) {
    const double x = cents / 100;
    Rounded r;
    r.negative = std::signbit(x);
    const std::string text = shortestPlain(std::fabs(x));
    const size_t dot = text.find('.');
    const std::string intPart = dot == std::string::npos ? text : text.substr(0, dot);
    const std::string fracPart = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // kept holds whole part and decimals without a point, so that a carry can run from one into
    // the other: 0.996 gives "099", then "100", which is cut into "1" and "00".
    std::string kept = intPart + fracPart.substr(0, std::min<size_t>(fracPart.size(), digits));
    kept.append(static_cast<size_t>(digits) - std::min<size_t>(fracPart.size(), digits), '0');
    if (fracPart.size() > static_cast<size_t>(digits) && fracPart[static_cast<size_t>(digits)] >= '5') {
        incrementDigits(kept);
    }
    // Leading zeros go, then just enough return to leave one digit before the decimals: 0.05 runs
    // "005", "5", "005" and ends as "0" and "05".
    const size_t firstNonZero = kept.find_first_not_of('0');
    kept = firstNonZero == std::string::npos ? std::string() : kept.substr(firstNonZero);
    if (kept.size() < static_cast<size_t>(digits) + 1) {
        kept.insert(0, static_cast<size_t>(digits) + 1 - kept.size(), '0');
    }
    r.whole = QString::fromLatin1(kept.substr(0, kept.size() - static_cast<size_t>(digits)));
    r.fraction = QString::fromLatin1(kept.substr(kept.size() - static_cast<size_t>(digits)));
    return r;
}

QString groupDigits(const QString& digits, const QString& separator) {
    const qsizetype n = digits.size();
    if (n < 4) {
        return digits;
    }
    QString out;
    out.reserve(n + (n / 3) * separator.size());
    // The leftover digits come first: "1234567" starts with "1", then "234" and "567". With
    // "123456" nothing is left over, and the isEmpty test below prevents a leading separator.
    const qsizetype first = n % 3;
    out.append(QStringView(digits).left(first));
    for (qsizetype i = first; i < n; i += 3) {
        if (!out.isEmpty()) {
            out.append(separator);
        }
        out.append(QStringView(digits).mid(i, 3));
    }
    return out;
}

namespace {

QString plainFromRounded(const Rounded& r, const NumberLocale& locale, bool grouping) {
    QString out = r.negative ? locale.minus : QString();
    out.append(grouping ? groupDigits(r.whole, locale.group) : r.whole);
    if (!r.fraction.isEmpty()) {
        out.append(locale.decimal);
        out.append(r.fraction);
    }
    return out;
}

}  // namespace

QString plainNumber(qint64 cents, int digits, const NumberLocale& locale, bool grouping) {
    return plainFromRounded(rounded(cents, digits), locale, grouping);
}

QString plainNumber(double cents, int digits, const NumberLocale& locale, bool grouping) {
    return plainFromRounded(rounded(cents, digits), locale, grouping);
}

bool isSymbolOrSpace(char32_t c) {
    // Single code points, sorted; the two ranges are checked separately.
    static constexpr std::array<char32_t, 52> kSymbols{
        32,   36,   43,   60,   61,    62,    94,    96,    124,   126,   160,   162,   163,
        164,  165,  166,  168,  169,   172,   174,   175,   176,   177,   180,   184,   215,
        247,  1423, 1547, 2046, 2047,  2546,  2547,  2555,  2801,  3065,  3647,  5760,  6107,
        8232, 8233, 8239, 8287, 12288, 43064, 65020, 65129, 65284, 65504, 65505, 65509, 65510,
    };
    // The euro sign, 8364, falls in the second range and so needs no table entry.
    if ((c >= 8192 && c <= 8202) || (c >= 8352 && c <= 8384)) {
        return true;
    }
    // Binary search needs kSymbols in ascending order. A new entry must go in its sorted place,
    // and the array size must grow with it.
    return std::binary_search(kSymbols.begin(), kSymbols.end(), c);
}

FormattedMoney formatCurrency(qint64 cents, const QString& code, const QString& localeTag) {
    if (!isValidCode(code)) {
        throw ArgumentError(QStringLiteral("currency"), QStringLiteral("not a 3-letter ISO 4217 code"), code);
    }
    const NumberLocale& locale = NumberLocale::of(localeTag);
    const int digits = currencyFractionDigits(code);
    const QString symbol = locale.symbolOf(code);
    const Rounded r = rounded(cents, digits);
    // negativePrefix replaces prefix as a whole and brings its own minus, so locale.minus plays no
    // part in currency text.
    const QString& prefixPattern = r.negative ? locale.negativePrefix : locale.prefix;
    const QString currencySign = QStringLiteral("¤");
    QString prefix = prefixPattern;
    prefix.replace(currencySign, symbol);
    QString tail = locale.suffix;
    tail.replace(currencySign, symbol);
    // A code used as symbol needs a space before the number (CHF 12.00); "$" does not.
    if (prefixPattern.endsWith(currencySign) && !isSymbolOrSpace(lastCodePoint(symbol))) {
        prefix.append(QLatin1Char(' '));
    }
    // The same rule for a suffix that begins with the symbol. The German and Arabic suffixes begin
    // with a no-break space and stay as they are.
    if (locale.suffix.startsWith(currencySign) && !isSymbolOrSpace(firstCodePoint(symbol))) {
        tail.prepend(QLatin1Char(' '));
    }
    return FormattedMoney{prefix + groupDigits(r.whole, locale.group), locale.decimal, r.fraction, tail};
}

}  // namespace detail

QString MoneyParts::toString() const {
    return QStringLiteral("MoneyParts(") + head + QLatin1Char('|') + fraction + QLatin1Char('|') + tail +
           QLatin1Char(')');
}

// Takes the locale before the currency, the reverse of the functions below. Both are strings, so a
// mix-up still compiles.
QString formatMoney(qint64 cents, const QString& localeTag, const QString& currency) {
    const detail::FormattedMoney f = detail::formatCurrency(cents, currency, localeTag);
    QString out = f.head;
    if (!f.fraction.isEmpty()) {
        out.append(f.decimal);
        out.append(f.fraction);
    }
    out.append(f.tail);
    return out;
}

MoneyParts formatMoneyParts(qint64 cents, const QString& currency, const QString& localeTag) {
    const detail::FormattedMoney f = detail::formatCurrency(cents, currency, localeTag);
    // Without decimals there is nothing to set apart, so the suffix joins the head and the other
    // parts stay empty.
    if (f.fraction.isEmpty()) {
        return MoneyParts{f.head + f.tail, QString(), QString()};
    }
    // In English 1200 euro cents give "€12" with no fraction, 1250 give "€12" and ".50".
    const bool onlyZeros = f.fraction.count(QLatin1Char('0')) == f.fraction.size();
    return MoneyParts{f.head, onlyZeros ? QString() : f.decimal + f.fraction, f.tail};
}

QString formatAmount(qint64 cents, const QString& currency, const QString& localeTag) {
    return detail::plainNumber(cents, currencyFractionDigits(currency), NumberLocale::of(localeTag), true);
}

QString formatAmountInput(qint64 cents, const QString& currency, const QString& localeTag) {
    // Part units keep two decimals even in a currency without any: 1250 fills the field with
    // "12.50", where rounding would change the amount to "13".
    const int digits = cents % 100 == 0 ? currencyFractionDigits(currency) : 2;
    return detail::plainNumber(cents, digits, NumberLocale::of(localeTag), false);
}

QString formatAmountInput(double cents, const QString& currency, const QString& localeTag) {
    if (!std::isfinite(cents)) {
        return formatAmountInput(qint64{0}, currency, localeTag);
    }
    const int digits = std::fmod(cents, 100.0) == 0 ? currencyFractionDigits(currency) : 2;
    return detail::plainNumber(cents, digits, NumberLocale::of(localeTag), false);
}

}  // namespace tobrix::core
