/*
 * Reads text as a number the way JavaScript's Number() does, and trims and splits it by the same
 * definition of white space. jsNumber trims first, settles empty text and the infinities, then
 * tries radix literals, and finally checks the decimal grammar before std::from_chars converts the
 * digits. The grammar check comes first because from_chars accepts a different set of texts, for
 * example "inf" and "nan". Malformed text gives NaN and never throws, and the result does not
 * depend on the locale.
 */
#include "core/src/format/js_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/util/text_codes.h"

namespace tobrix::core {

namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// "0x1F", "0o17", "0b101" (no sign): the digits read in full and rounded to the nearest
// double, ties to even. Every radix here is a power of two, so the digits are plain bits.
std::optional<double> readRadixLiteral(const std::string& t) {
    // No value means the text is not a radix literal and the decimal check decides next. That
    // covers "0x" without digits and "-0x10", since a sign fails the test for the leading zero;
    // both end up as NaN.
    if (t.size() < 3 || t[0] != '0') {
        return std::nullopt;
    }
    int bitsPerDigit = 0;
    switch (t[1]) {
        case 'x':
        case 'X':
            bitsPerDigit = 4;
            break;
        case 'o':
        case 'O':
            bitsPerDigit = 3;
            break;
        case 'b':
        case 'B':
            bitsPerDigit = 1;
            break;
        default:
            return std::nullopt;
    }
    std::string bits;
    bits.reserve((t.size() - 2) * 4);
    bool invalidForRadix = false;
    for (size_t i = 2; i < t.size(); ++i) {
        const int v = core::hexDigitValue(t[i]);
        if (v < 0) {
            return std::nullopt;  // not the radix shape at all
        }
        // A hex digit too large for the radix, such as the 2 in "0b12", is remembered and the scan
        // goes on, as a later character may still show that this is no radix literal.
        if (v >= (1 << bitsPerDigit)) {
            invalidForRadix = true;
        }
        // Highest bit first, so the string reads like the number in binary: "0o17" becomes 001111,
        // which is 15.
        for (int b = bitsPerDigit - 1; b >= 0; --b) {
            bits.push_back(((v >> b) & 1) != 0 ? '1' : '0');
        }
    }
    if (invalidForRadix) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Precision counts from the first set bit, so leading zeros must go before the 53 bits are
    // taken.
    const size_t first = bits.find('1');
    if (first == std::string::npos) {
        return 0.0;
    }
    const std::string_view significant = std::string_view(bits).substr(first);
    const size_t n = significant.size();
    constexpr size_t kMantissaBits = 53;
    uint64_t mantissa = 0;
    const size_t kept = std::min(n, kMantissaBits);
    for (size_t i = 0; i < kept; ++i) {
        mantissa = (mantissa << 1) | (significant[i] == '1' ? 1u : 0u);
    }
    if (n <= kMantissaBits) {
        return static_cast<double>(mantissa);
    }
    // The first dropped bit is worth half a unit, and any later set bit pushes the value above
    // half. 2^53 + 1 is an exact tie with an even mantissa and rounds down to 2^53; 2^53 + 3 is a
    // tie with an odd one and rounds up to 2^53 + 4.
    const bool roundBit = significant[kMantissaBits] == '1';
    const bool sticky = significant.find('1', kMantissaBits + 1) != std::string_view::npos;
    if (roundBit && (sticky || (mantissa & 1u) != 0)) {
        ++mantissa;  // 2^53 is still exact
    }
    const auto shift = n - kMantissaBits;
    // Far beyond the largest double, which is below 2^1024. Leaving here also keeps the cast to
    // int in range for very long input.
    if (shift > 2000) {
        return std::numeric_limits<double>::infinity();
    }
    return std::ldexp(static_cast<double>(mantissa), static_cast<int>(shift));
}

// ^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$
bool isJsDecimal(const std::string& t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        ++i;
    }
    size_t intDigits = 0;
    while (i < t.size() && isAsciiDigit(t[i])) {
        ++i;
        ++intDigits;
    }
    size_t fracDigits = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isAsciiDigit(t[i])) {
            ++i;
            ++fracDigits;
        }
    }
    // Rejects "." and a lone sign, while "1." and ".5" pass.
    if (intDigits == 0 && fracDigits == 0) {
        return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        size_t expDigits = 0;
        while (i < t.size() && isAsciiDigit(t[i])) {
            ++i;
            ++expDigits;
        }
        // An exponent sign needs digits after it, so "1e" and "1e+" are not numbers.
        if (expDigits == 0) {
            return false;
        }
    }
    return i == t.size();
}

// from_chars leaves the value untouched when it is out of range; ECMAScript gives infinity
// for too large and zero for too small. Decide by the decimal magnitude of the text.
double outOfRangeValue(const std::string& body) {
    // Expects the unsigned body that jsNumber prepared, already checked by isJsDecimal, so each
    // character of the exponent after its sign is a digit.
    const size_t ePos = body.find_first_of("eE");
    const std::string mantissa = body.substr(0, ePos);
    long long exponent = 0;
    if (ePos != std::string::npos) {
        size_t i = ePos + 1;
        bool negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            negative = body[i] == '-';
            ++i;
        }
        for (; i < body.size(); ++i) {
            // The cap keeps a very long exponent from overflowing while leaving it large enough to
            // decide the outcome.
            exponent = std::min<long long>(exponent * 10 + (body[i] - '0'), 1'000'000'000LL);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    const size_t dot = mantissa.find('.');
    const size_t pointAt = dot == std::string::npos ? mantissa.size() : dot;
    long long firstNonZero = -1;
    long long position = 0;  // digit index, the point not counted
    for (const char c : mantissa) {
        if (c == '.') {
            continue;
        }
        if (c != '0') {
            firstNonZero = position;
            break;
        }
        ++position;
    }
    if (firstNonZero < 0) {
        return 0.0;
    }
    // Counts the digits before the point, measured from the first nonzero one and shifted by the
    // exponent. "1e400" gives 1 - 0 + 400 = 401, hence infinity; "0.001e-400" gives 1 - 3 - 400 =
    // -402, hence zero. The sign is enough because the value is already known to lie outside the
    // range of a double.
    const long long magnitude = static_cast<long long>(pointAt) - firstNonZero + exponent;
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

// Differs from QChar::isSpace(), so the two are not interchangeable: the byte order mark (65279)
// counts here and U+0085 does not. All the values fit in one UTF-16 unit, so testing single units
// is enough.
bool isJsWhiteSpace(char16_t u) {
    return (u >= 9 && u <= 13) || u == 32 || u == 160 || u == 5760 || (u >= 8192 && u <= 8202) || u == 8232 ||
           u == 8233 || u == 8239 || u == 8287 || u == 12288 || u == 65279;
}

QString jsTrim(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isJsWhiteSpace(text[start].unicode())) {
        ++start;
    }
    // Stops at start, so text made of white space alone gives an empty string.
    while (end > start && isJsWhiteSpace(text[end - 1].unicode())) {
        --end;
    }
    return text.mid(start, end - start);
}

QStringList jsWords(const QString& text) {
    QStringList out;
    QString current;
    for (const QChar c : text) {
        if (isJsWhiteSpace(c.unicode())) {
            // Runs of white space, also at either end, produce no empty words: " a  b " gives
            // ["a", "b"].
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

double jsNumber(const QString& text) {
    const QString trimmed = jsTrim(text);
    // Empty or blank text counts as zero in JavaScript, so callers that want "no value" must test
    // for it themselves.
    if (trimmed.isEmpty()) {
        return 0.0;
    }
    // The spelling is exact; "infinity" or "inf" falls through and ends as NaN.
    if (trimmed == QLatin1String("Infinity") || trimmed == QLatin1String("+Infinity")) {
        return std::numeric_limits<double>::infinity();
    }
    if (trimmed == QLatin1String("-Infinity")) {
        return -std::numeric_limits<double>::infinity();
    }
    for (const QChar c : trimmed) {
        if (c.unicode() > 127) {
            return std::numeric_limits<double>::quiet_NaN();  // no accepted form holds non-ASCII
        }
    }
    const std::string t = trimmed.toStdString();
    // A leading zero alone does not select a radix: "010" is left to the decimal path and gives
    // 10.
    if (const auto radix = readRadixLiteral(t)) {
        return *radix;
    }
    if (!isJsDecimal(t)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::string body = t;
    bool negative = false;
    // from_chars does not accept a leading "+", and outOfRangeValue expects no sign, so the sign
    // is taken off here and applied at the end.
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.erase(0, 1);
    }
    // Gives the point a digit on both sides: ".5" becomes "0.5", "5." becomes "5.0" and "5.e3"
    // becomes "5.0e3".
    if (body[0] == '.') {
        body = '0' + body;
    }
    const size_t dot = body.find('.');
    if (dot != std::string::npos &&
        (dot + 1 == body.size() || body[dot + 1] == 'e' || body[dot + 1] == 'E')) {
        // Rebuilt rather than insert(): g++ 12 -O3 reports a false overflow for the insert.
        body = body.substr(0, dot + 1) + '0' + body.substr(dot + 1);
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        value = outOfRangeValue(body);
    } else if (error != std::errc() || end != body.data() + body.size()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Negating last also covers the special results: "-0" gives negative zero and "-1e400"
    // negative infinity.
    return negative ? -value : value;
}

}  // namespace tobrix::core
