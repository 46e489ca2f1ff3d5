#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace tobrix::ui {

// The Arabic-capable families every style falls back to, in this order.
inline const QString kVazirmatn = QStringLiteral("Vazirmatn");
inline const QString kNotoSansArabic = QStringLiteral("NotoSansArabic");

// A text style without colour: colours come from tokens where the text is painted.
struct TextStyle {
    QString family;        // empty: the platform's default family
    QStringList fallback;  // tried in order after the family
    qreal size = 15;       // logical pixels
    int weight = 400;      // numeric weight (400 regular … 800 extra bold)
    qreal lineHeight = 0;  // logical pixels; 0: the font's own line spacing
    qreal letterSpacing = 0;
    bool tabularFigures = false;

    bool operator==(const TextStyle&) const = default;

    // The QFont of this style: pixel size, weight, family then fallbacks, letter spacing.
    QFont font() const;
    // Line height over size, as the type scale tables it.
    qreal heightFactor() const { return size > 0 ? lineHeight / size : 0; }

    TextStyle withSize(qreal s) const;
    TextStyle withWeight(int w) const;
    TextStyle withLineHeight(qreal h) const;
    TextStyle withLetterSpacing(qreal s) const;
    TextStyle withFamily(const QString& f) const;
};

// The style with "Vazirmatn" then "NotoSansArabic" appended to its fallbacks, each only once.
TextStyle withArabicFallback(TextStyle style);
// True when any code point lies in the Arabic-script blocks.
bool containsArabicScript(QStringView text);
// Arabic script never gets letter spacing: the style with spacing 0 when the text holds Arabic.
TextStyle scriptSafeStyle(QStringView text, const TextStyle& style);

}  // namespace tobrix::ui
