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

    // The QFont of this style: pixel size (times the text scale), weight, family then fallbacks,
    // letter spacing.
    QFont font() const;
    // The height of one line as drawn: the line height times the text scale; 0 without one.
    qreal shownLineHeight() const;
    // Line height over size, as the type scale tables it.
    qreal heightFactor() const { return size > 0 ? lineHeight / size : 0; }

    TextStyle withSize(qreal s) const;
    TextStyle withWeight(int w) const;
    TextStyle withLineHeight(qreal h) const;
    TextStyle withLetterSpacing(qreal s) const;
    TextStyle withFamily(const QString& f) const;
};

// How much larger than designed every style is drawn: the desktop's text-scaling factor (1 as
// designed). Sizes and line heights stay as designed in the styles; fonts and line boxes grow as
// they are made, so styles sized on the spot grow too. Texts drawn with a QFont of their own (the
// splash lockup) ignore it.
qreal textScaleFactor();
// Sets the factor; true when it changed (widgets then need to lay their texts out again).
bool setTextScaleFactor(qreal factor);

// The style with "Vazirmatn" then "NotoSansArabic" appended to its fallbacks, each only once.
TextStyle withArabicFallback(TextStyle style);
// True when any code point lies in the Arabic-script blocks.
bool containsArabicScript(QStringView text);
// Arabic script never gets letter spacing: the style with spacing 0 when the text holds Arabic.
TextStyle scriptSafeStyle(QStringView text, const TextStyle& style);

}  // namespace tobrix::ui
