/*
 * Finds a line's direction in a single pass that stops at the first deciding character, and wraps
 * values in isolates so that this pass skips them. Isolates are tracked as a depth count, and only
 * characters at depth zero can decide.
 */
#include "ui/src/bidi/text_direction.h"

#include <QChar>
#include <algorithm>

namespace tobrix::ui {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kLeftToRightMark = 0x200E;
constexpr char16_t kRightToLeftMark = 0x200F;
constexpr char16_t kArabicLetterMark = 0x061C;

bool isLetter(char32_t cp) {
    switch (QChar::category(cp)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
            return true;
        default:
            return false;
    }
}

// Asked only about letters, so Arabic digits, which lie in these ranges too, never decide.
bool inRtlBlock(char32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
           (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
           (cp >= 0x1E800 && cp <= 0x1EFFF);
}

}  // namespace

std::optional<Qt::LayoutDirection> detectTextDirection(QStringView text) {
    const qsizetype n = text.size();
    // Values set apart in isolates do not decide the line's direction; a direction mark does.
    int isolated = 0;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text[i].unicode();
        // The range takes in all three isolate openers, U+2066 to U+2068.
        if (cp >= kLeftToRightIsolate && cp <= kFirstStrongIsolate) {
            ++isolated;
            continue;
        }
        if (cp == kPopIsolate) {
            // A stray closing mark must not push the depth below zero, or a later isolate would
            // count as outside text.
            isolated = std::max(0, isolated - 1);
            continue;
        }
        if (isolated > 0) {
            continue;
        }
        if (cp == kLeftToRightMark) {
            return Qt::LeftToRight;
        }
        if (cp == kRightToLeftMark || cp == kArabicLetterMark) {
            return Qt::RightToLeft;
        }
        // Letters beyond U+FFFF take two units and are classified as one code point; an unpaired
        // surrogate is no letter and is skipped.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (!isLetter(cp)) {
            continue;
        }
        // In "12 مطعم" the digits and the space are passed over and the first Arabic letter gives
        // right to left.
        return inRtlBlock(cp) ? Qt::RightToLeft : Qt::LeftToRight;
    }
    return std::nullopt;
}

QString isolateWithDirection(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    return QChar(kLeftToRightIsolate) + text + QChar(kPopIsolate);
}

}  // namespace tobrix::ui
