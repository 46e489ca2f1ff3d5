/*
 * Recognizes right-to-left text and adds or removes the invisible characters that steer its
 * display. rtlSafe() prepares whole messages by putting a mark in front where the first letter
 * would set the wrong direction; isolate() wraps a piece of text, and stripBidiControls() takes
 * such characters out again.
 */
#include "l10n/src/engine/bidi.h"

#include <QChar>

namespace tobrix::l10n {

// Judges a single UTF-16 unit. Surrogates lie outside these ranges, so a character above U+FFFF
// never counts as right to left.
bool isRtlCodeUnit(char16_t u) {
    return (u >= 0x0590 && u <= 0x05FF) || (u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F) ||
           (u >= 0x08A0 && u <= 0x08FF) || (u >= 0xFB1D && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF);
}

bool hasRtlLetter(QStringView text) {
    for (QChar c : text) {
        if (isRtlCodeUnit(c.unicode())) {
            return true;
        }
    }
    return false;
}

bool isBidiControl(char32_t cp) {
    return cp == kLeftToRightMark || cp == kRightToLeftMark || cp == kArabicLetterMark ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// Inside the wrapping, the text takes its direction from its own first strong letter and does not
// disturb what surrounds it. Empty text stays empty, so no stray controls appear.
QString isolate(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(kFirstStrongIsolate);
    out += text;
    out += QChar(kPopDirectionalIsolate);
    return out;
}

QString stripBidiControls(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Every control is a BMP character, so a code-unit walk is exact.
        if (!isBidiControl(c.unicode())) {
            out += c;
        }
    }
    return out;
}

namespace {

bool isLetterOrNumber(char32_t cp) {
    switch (QChar::category(cp)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Leaves alone a text that is already marked, so applying it twice changes nothing, and one with
// neither a right-to-left letter nor a brace, such as "OK".
QString rtlSafe(const QString& text) {
    // A message with values but no letter of its own ("{from} ← {to}") still reads right to left:
    // otherwise the first value's script would set the line's direction.
    const bool hasValue = text.contains(QLatin1Char('{'));
    if (text.isEmpty() || text.front() == QChar(kRightToLeftMark) || (!hasRtlLetter(text) && !hasValue)) {
        return text;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        // A surrogate pair is joined first, since half a pair has no letter or number category;
        // the extra step keeps its second half from being examined again.
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        // The first letter or number decides, and punctuation before it is skipped. "(مرحبا" stays
        // as it is, while "3 رسائل" gets the mark because of its digit. Placeholder names count as
        // letters, so "{name} مرحبا" is marked too.
        if (isLetterOrNumber(cp)) {
            if (cp <= 0xFFFF && isRtlCodeUnit(static_cast<char16_t>(cp))) {
                return text;
            }
            break;
        }
    }
    return QChar(kRightToLeftMark) + text;
}

}  // namespace tobrix::l10n
