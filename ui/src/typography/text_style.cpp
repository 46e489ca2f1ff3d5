/*
 * Turns text styles into QFonts, holds the process-wide text scale and keeps Arabic text readable.
 * Styles carry unscaled sizes, and the scale comes in when `font` or `shownLineHeight` is called,
 * so a QFont made earlier keeps the old scale.
 */
#include "ui/src/typography/text_style.h"

#include <QGuiApplication>

namespace tobrix::ui {

namespace {

qreal& currentTextScale() {
    static qreal factor = 1;
    return factor;
}

}  // namespace

qreal textScaleFactor() {
    return currentTextScale();
}

bool setTextScaleFactor(qreal factor) {
    // Zero, negative and NaN factors fail the test and become 1. The stored factor is thus
    // positive, which the relative comparison below also relies on.
    factor = factor > 0 ? factor : 1;
    if (qFuzzyCompare(factor, currentTextScale())) {
        return false;
    }
    currentTextScale() = factor;
    return true;
}

qreal TextStyle::shownLineHeight() const {
    return lineHeight * textScaleFactor();
}

QFont TextStyle::font() const {
    QFont f;
    QStringList families;
    // An empty family is replaced by the application font's, so the list starts with a real name;
    // fallbacks already in it are skipped.
    families << (family.isEmpty() ? QGuiApplication::font().family() : family);
    for (const QString& name : fallback) {
        if (!families.contains(name)) {
            families << name;
        }
    }
    f.setFamilies(families);
    // QFont takes whole pixels; fractional sizes (money decimals) round to the nearest.
    f.setPixelSize(qMax(1, qRound(size * textScaleFactor())));
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) {
        // Spacing grows with the glyphs to keep its proportion: -0.4 at scale 1.5 becomes -0.6.
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * textScaleFactor());
    }
    f.setKerning(true);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

TextStyle TextStyle::withSize(qreal s) const {
    TextStyle t = *this;
    t.size = s;
    return t;
}

TextStyle TextStyle::withWeight(int w) const {
    TextStyle t = *this;
    t.weight = w;
    return t;
}

TextStyle TextStyle::withLineHeight(qreal h) const {
    TextStyle t = *this;
    t.lineHeight = h;
    return t;
}

TextStyle TextStyle::withLetterSpacing(qreal s) const {
    TextStyle t = *this;
    t.letterSpacing = s;
    return t;
}

TextStyle TextStyle::withFamily(const QString& f) const {
    TextStyle t = *this;
    t.family = f;
    return t;
}

TextStyle withArabicFallback(TextStyle style) {
    for (const QString& name : {kVazirmatn, kNotoSansArabic}) {
        if (!style.fallback.contains(name)) {
            style.fallback << name;
        }
    }
    return style;
}

bool containsArabicScript(QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text[i].unicode();
        // Joins a surrogate pair into one code point, which the last range below needs as it lies
        // above 0xFFFF. A lone surrogate is tested as it is and matches no range.
        if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if ((cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) ||
            (cp >= 0x0870 && cp <= 0x089F) || (cp >= 0x08A0 && cp <= 0x08FF) ||
            (cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
            (cp >= 0x1EE00 && cp <= 0x1EEFF)) {
            return true;
        }
    }
    return false;
}

TextStyle scriptSafeStyle(QStringView text, const TextStyle& style) {
    // Testing the spacing first spares unspaced styles the scan of the text.
    if (style.letterSpacing == 0 || !containsArabicScript(text)) {
        return style;
    }
    return style.withLetterSpacing(0);
}

}  // namespace tobrix::ui
