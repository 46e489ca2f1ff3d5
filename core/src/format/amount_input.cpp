/*
 * Turns what a user types into an amount field into clean text and into whole cents. The formatter
 * runs on each edit and goes through normalizeAmountInput, which maps Arabic digits and signs to
 * ASCII. parseAmountToCents filters on its own and keeps ASCII characters alone, so Arabic digits
 * count there only if the text was normalized first. Nothing here keeps state between calls.
 */
#include "core/src/format/amount_input.h"

#include <cmath>

#include "core/src/format/js_number.h"

namespace tobrix::core {

namespace {

// Largest integer a double holds exactly; no amount in cents may exceed it.
constexpr double kMaxSafeInteger = 9007199254740991.0;

// ^-?(?:\d+\.?\d*|\.\d+)$
bool isAmountShape(const QString& t) {
    // Digits are needed on at least one side of the point: "5." and ".5" pass, "." and "-" do not.
    // A minus inside the text, as in "1-2", stops the scan early and fails the final length check.
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto isDigit = [&](qsizetype k) { return t[k] >= QLatin1Char('0') && t[k] <= QLatin1Char('9'); };
    if (i < n && t[i] == QLatin1Char('-')) {
        ++i;
    }
    qsizetype intDigits = 0;
    while (i < n && isDigit(i)) {
        ++i;
        ++intDigits;
    }
    qsizetype fracDigits = 0;
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && isDigit(i)) {
            ++i;
            ++fracDigits;
        }
    }
    return i == n && (intDigits > 0 || fracDigits > 0);
}

QString withoutSeparators(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char('.') && c != QLatin1Char(',')) {
            out.append(c);
        }
    }
    return out;
}

QString cleanedForField(const QString& text) {
    // Normalizing can leave a leading minus, also one made from U+2212. Removing it here means the
    // field never shows a negative amount.
    QString cleaned = normalizeAmountInput(text);
    cleaned.remove(QLatin1Char('-'));
    return cleaned;
}

}  // namespace

QString normalizeAmountInput(const QString& text) {
    QString written;
    written.reserve(text.size());
    bool negative = false;
    // Every mapped character is in the Basic Multilingual Plane, so surrogate pairs are dropped
    // whole by walking code units.
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9') {
            written.append(ch);
        } else if (c >= 0x0660 && c <= 0x0669) {
            written.append(QLatin1Char(static_cast<char>('0' + (c - 0x0660))));
        } else if (c >= 0x06F0 && c <= 0x06F9) {
            written.append(QLatin1Char(static_cast<char>('0' + (c - 0x06F0))));
        } else if (c == u'.' || c == 0x066B) {
            written.append(QLatin1Char('.'));
        } else if (c == u',' || c == 0x060C || c == 0x066C) {
            written.append(QLatin1Char(','));
        } else if (c == u'-' || c == 0x2212) {
            // Counts only while nothing has been written yet, and repeated signs collapse into
            // one: "--5" gives "-5", "5-3" gives "53", and a lone "-" stays "-".
            if (written.isEmpty()) {
                negative = true;
            }
        }
    }
    return negative ? QLatin1Char('-') + written : written;
}

std::optional<qint64> parseAmountToCents(const QString& text) {
    QString t;
    const QString trimmed = jsTrim(text);
    t.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        // Keep only ASCII digits, "." "," and "-"; white space goes with everything else.
        if ((u >= u'0' && u <= u'9') || u == u'.' || u == u',' || u == u'-') {
            t.append(c);
        }
    }
    // Text without a usable character, such as "€", is no amount; it must not be taken for zero,
    // which is what jsNumber makes of empty text.
    if (t.isEmpty() || t == QLatin1String("-")) {
        return std::nullopt;
    }
    // In "1.234.567,89" the comma comes last, so the text becomes "1234567.89". The rule has no
    // exception for groups of three: "1,234" is read as 1.234 and gives 123 cents.
    const qsizetype separator = std::max(t.lastIndexOf(QLatin1Char('.')), t.lastIndexOf(QLatin1Char(',')));
    if (separator >= 0) {
        t = withoutSeparators(QStringView(t).left(separator)) + QLatin1Char('.') +
            withoutSeparators(QStringView(t).mid(separator + 1));
    }
    if (!isAmountShape(t)) {
        return std::nullopt;
    }
    const double v = jsNumber(t);
    // "-5" is rejected, but "-0" is not below zero and gives 0 cents.
    if (std::isnan(v) || std::isinf(v) || v < 0) {
        return std::nullopt;
    }
    // Rounds by the binary value, as the earlier generation did: 1.005 gives 100, 0.015 gives 2.
    const double cents = std::floor(v * 100 + 0.5);
    // Also catches a product that overflowed to infinity, so the cast below stays in range.
    if (!(cents <= kMaxSafeInteger)) {
        return std::nullopt;
    }
    return static_cast<qint64>(cents);
}

TextEditValue AmountInputFormatter::formatEditUpdate(const TextEditValue& /*oldValue*/,
                                                     const TextEditValue& newValue) const {
    const QString cleaned = cleanedForField(newValue.text);
    // Returning the value untouched keeps the selection and an input method's composing region,
    // which the rebuilt value at the end would lose.
    if (cleaned == newValue.text) {
        return newValue;
    }
    // Without a selection the caret goes to the end.
    qsizetype caret = cleaned.size();
    if (newValue.selectionBase >= 0) {
        const qsizetype offset = std::clamp<qsizetype>(newValue.selectionBase, 0, newValue.text.size());
        // Cleaning the text left of the caret tells how many characters survive before it. With
        // the caret after the 2 in "1a23", the prefix "1a2" becomes "12", so the caret lands at 2
        // in "123".
        caret = std::clamp<qsizetype>(cleanedForField(newValue.text.left(offset)).size(), 0, cleaned.size());
    }
    return TextEditValue{cleaned, static_cast<int>(caret), static_cast<int>(caret), -1, -1};
}

}  // namespace tobrix::core
