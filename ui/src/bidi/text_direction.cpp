#include "ui/src/bidi/text_direction.h"

#include <QChar>

namespace tobrix::ui {

namespace {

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

bool inRtlBlock(char32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
           (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
           (cp >= 0x1E800 && cp <= 0x1EFFF);
}

}  // namespace

std::optional<Qt::LayoutDirection> detectTextDirection(QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (!isLetter(cp)) {
            continue;
        }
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
