/*
 * Builds the text and money styles from literal rows and maps them to the toolkit's text roles.
 * `build` sends text rows through `textStyle` and amounts through `moneySpec`, which makes three
 * figure styles of each; both paths end by adding the Arabic fallbacks. `of` serves the scale of
 * the nearest theme.
 */
#include "ui/src/typography/type_scale.h"

#include "ui/src/theme/theme.h"

namespace tobrix::ui {

namespace {

// Holds left-to-right values; `textStyle` derives the right-to-left ones.
struct Row {
    qreal size;
    int weight;
    qreal lineLtr;
    qreal spacingLtr;
};

TextStyle textStyle(const TypeScaleOptions& o, const Row& r) {
    TextStyle s;
    s.family = o.fontFamily;
    s.size = r.size;
    s.weight = r.weight;
    // In a right-to-left scale the row {34, 700, 41, -0.4} gets line height 43 and spacing 0.
    s.lineHeight = o.rtl ? r.lineLtr + 2 : r.lineLtr;
    s.letterSpacing = o.rtl ? 0 : r.spacingLtr;
    return withArabicFallback(s);
}

// Ignores `rtl`: figures keep their Latin family, line height and tracking in both directions.
TextStyle figureStyle(const TypeScaleOptions& o, qreal size, qreal line, int weight, qreal tracking) {
    TextStyle s;
    s.family = o.latinFamily;
    s.fallback = o.latinFallback;
    s.size = size;
    s.lineHeight = line;
    s.weight = weight;
    s.letterSpacing = tracking;
    s.tabularFigures = true;
    return withArabicFallback(s);
}

MoneyTextSpec moneySpec(const TypeScaleOptions& o, qreal size, qreal line, qreal decimalsFactor,
                        qreal tracking = 0, int integerWeight = 600, int symbolWeight = 500) {
    MoneyTextSpec m;
    m.integerStyle = figureStyle(o, size, line, integerWeight, tracking);
    // Size and line shrink together while weight and tracking do not: 44 on 48 with factor 0.58
    // gives 25.52 on 27.84, at weight 500.
    m.decimalsStyle = figureStyle(o, size * decimalsFactor, line * decimalsFactor, 500, tracking);
    m.symbolStyle = figureStyle(o, size, line, symbolWeight, tracking);
    m.decimalsOpacity = 0.7;
    return m;
}

}  // namespace

TobrixTypeScale TobrixTypeScale::build(const TypeScaleOptions& o) {
    TobrixTypeScale t;
    t.largeTitle = textStyle(o, {34, 700, 41, -0.4});
    t.title1 = textStyle(o, {28, 700, 34, -0.3});
    t.title2 = textStyle(o, {22, 700, 28, -0.2});
    t.title3 = textStyle(o, {20, 600, 25, -0.2});
    t.headline = textStyle(o, {17, 600, 22, -0.2});
    t.body = textStyle(o, {17, 400, 22, 0});
    t.callout = textStyle(o, {16, 600, 21, 0});
    t.subhead = textStyle(o, {15, 400, 20, 0});
    t.footnote = textStyle(o, {13, 400, 18, 0});
    t.footnoteStrong = textStyle(o, {13, 600, 18, 0});
    t.caption = textStyle(o, {12, 500, 16, 0});
    t.micro = textStyle(o, {10, 600, 12, 0});
    t.overline = textStyle(o, {11, 600, 13, 0.2});
    t.moneyHero = moneySpec(o, 44, 48, 0.58, -1);
    t.moneyLarge = moneySpec(o, 40, 44, 0.58);
    t.moneyRow = moneySpec(o, 17, 22, 0.76);
    t.moneyInline = moneySpec(o, 15, 20, 0.8);
    return t;
}

const TobrixTypeScale& TobrixTypeScale::of(const QObject* place) {
    // A theme scope that holds no data yet counts as no theme, so the default scale is used.
    if (const TobrixTheme* theme = TobrixTheme::find(place); theme != nullptr && theme->data()) {
        return theme->data()->typeScale;
    }
    static const TobrixTypeScale fallback = build();
    return fallback;
}

TextTheme toTextTheme(const TobrixTypeScale& s) {
    TextTheme t;
    t.displayLarge = t.headlineLarge = s.largeTitle;
    t.displayMedium = t.headlineMedium = s.title1;
    t.displaySmall = t.headlineSmall = s.title2;
    t.titleLarge = s.title3;
    t.titleMedium = s.headline;
    t.titleSmall = s.callout;
    t.bodyLarge = s.body;
    t.bodyMedium = s.subhead;
    t.bodySmall = s.footnote;
    // The scale has no 15 px style at weight 600, so this role is derived from `subhead`; the
    // other roles take a scale style unchanged.
    t.labelLarge = s.subhead.withWeight(600);
    t.labelMedium = s.caption;
    t.labelSmall = s.overline;
    return t;
}

}  // namespace tobrix::ui
