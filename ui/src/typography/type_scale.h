#pragma once

#include <QStringList>

#include "ui/src/typography/text_style.h"

class QObject;

namespace tobrix::ui {

// The three figure styles of an amount at one size; the fraction is drawn at decimalsOpacity.
struct MoneyTextSpec {
    TextStyle integerStyle;
    TextStyle decimalsStyle;
    TextStyle symbolStyle;
    qreal decimalsOpacity = 0.7;

    bool operator==(const MoneyTextSpec& o) const {
        return integerStyle == o.integerStyle && decimalsStyle == o.decimalsStyle &&
               symbolStyle == o.symbolStyle;
    }
};

struct TypeScaleOptions {
    QString fontFamily;   // empty: platform default
    QString latinFamily;  // family of figures; empty: platform default
    QStringList latinFallback;
    bool rtl = false;
};

// The thirteen text styles and four money specs every screen uses. Built once per theme; right-to-
// left scales have 2 px taller lines and no letter spacing.
struct TobrixTypeScale {
    TextStyle largeTitle, title1, title2, title3, headline, body, callout, subhead, footnote, footnoteStrong,
        caption, micro, overline;
    MoneyTextSpec moneyHero, moneyLarge, moneyRow, moneyInline;

    bool operator==(const TobrixTypeScale&) const = default;

    static TobrixTypeScale build(const TypeScaleOptions& options = {});
    // The scale of the nearest theme above `place`, else the default-built scale.
    static const TobrixTypeScale& of(const QObject* place);
};

// The toolkit's text roles, each a scale style (colour is applied where painted).
struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall, headlineLarge, headlineMedium, headlineSmall,
        titleLarge, titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium,
        labelSmall;
};
TextTheme toTextTheme(const TobrixTypeScale& scale);

}  // namespace tobrix::ui
