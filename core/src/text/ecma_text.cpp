/*
 * Reproduces ECMAScript's treatment of white space and its conversion of strings to numbers.
 * isSpace is the single definition of a space, used by trim and words, and through trim by
 * toNumber. toNumber checks the syntax itself before std::from_chars sees the text, because the
 * two accept different spellings. Unreadable text gives NaN, not an error.
 */
#include "core/src/text/ecma_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tobrix::core::ecma {

// Takes one UTF-16 unit, which is enough because none of these characters needs a surrogate pair.
bool isSpace(char16_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

QString trim(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text.at(start).unicode())) {
        ++start;
    }
    // The bound on start makes text of spaces alone end up empty instead of running past the
    // front.
    while (end > start && isSpace(text.at(end - 1).unicode())) {
        --end;
    }
    return text.mid(start, end - start);
}

// A run of spaces ends at most one word, so leading, trailing and doubled spaces add no empty
// entries.
QStringList words(const QString& text) {
    QStringList out;
    QString current;
    for (const QChar c : text) {
        if (isSpace(c.unicode())) {
            if (!current.isEmpty()) {
                out.append(current);
                current.clear();
            }
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) {
        out.append(current);
    }
    return out;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes the digits after the prefix: "1F" in radix 16 is 1 * 16 + 15 = 31. One digit outside the
// radix, as in "12" for radix 2, makes the whole result NaN.
double radixNumber(const std::string& digits, int radix) {
    if (digits.empty()) {
        return kNaN;
    }
    double value = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'z') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'Z') {
            d = c - 'A' + 10;
        }
        if (d < 0 || d >= radix) {
            return kNaN;
        }
        value = value * radix + d;
    }
    return value;
}

// Accepts "5.", ".5" and "1e3"; refuses ".", "e5" and "1e". A sign in front is refused, since
// toNumber has already removed the one allowed.
bool isDecimalLiteral(const std::string& s) {
    size_t i = 0;
    size_t intDigits = 0;
    size_t fracDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++intDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++fracDigits;
        }
    }
    if (intDigits + fracDigits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0) {
            return false;
        }
    }
    return i == s.size();
}

}  // namespace

double toNumber(const QString& text) {
    const QString trimmed = trim(text);
    if (trimmed.isEmpty()) {
        // Blank text is 0 in ECMAScript, not NaN.
        return 0;
    }
    for (const QChar c : trimmed) {
        if (c.unicode() > 0x7F) {
            return kNaN;
        }
    }
    std::string s = trimmed.toStdString();
    // Tested before the sign is removed, so "-0x10" never gets here and ends as NaN in the decimal
    // check, as ECMAScript requires.
    if (s.size() > 2 && s[0] == '0') {
        const char kind = s[1];
        if (kind == 'x' || kind == 'X') {
            return radixNumber(s.substr(2), 16);
        }
        if (kind == 'o' || kind == 'O') {
            return radixNumber(s.substr(2), 8);
        }
        if (kind == 'b' || kind == 'B') {
            return radixNumber(s.substr(2), 2);
        }
    }
    double sign = 1;
    if (s[0] == '+' || s[0] == '-') {
        sign = s[0] == '-' ? -1 : 1;
        s.erase(0, 1);
    }
    if (s == "Infinity") {
        return sign * kInf;
    }
    // std::from_chars would also take "inf", "nan" or a second minus sign, so these have to be
    // stopped here.
    if (!isDecimalLiteral(s)) {
        return kNaN;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; ECMAScript gives infinity or zero by the exponent's sign.
        const auto e = s.find_first_of("eE");
        const bool tiny = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-';
        value = tiny ? 0.0 : kInf;
    } else if (ec != std::errc() || ptr != s.data() + s.size()) {
        return kNaN;
    }
    // Multiplying keeps the sign of zero: "-0" gives negative zero.
    return sign * value;
}

}  // namespace tobrix::core::ecma
