/*
 * Pins the type scale, the choice of fallback fonts, the handling of Arabic script and the fonts
 * that styles resolve to. The scale tests compare plain style values for both text directions, and
 * the script tests check which texts count as Arabic and what that does to a style. The font tests
 * go further and ask Qt which face it really picked, so they register the bundled fonts first.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include "ui/src/theme/theme.h"
#include "ui/src/typography/fonts.h"
#include "ui/src/typography/type_scale.h"

namespace tobrix::ui {
namespace {

// The order matters, because the fallback lists below are compared element by element.
const QStringList kArabic{QStringLiteral("Vazirmatn"), QStringLiteral("NotoSansArabic")};

TEST(TypeScale, RightToLeftLinesAreTallerAndUnspaced) {
    const TobrixTypeScale ltr = TobrixTypeScale::build();
    const TobrixTypeScale rtl = TobrixTypeScale::build({.rtl = true});
    EXPECT_DOUBLE_EQ(ltr.overline.letterSpacing, 0.2);
    EXPECT_DOUBLE_EQ(ltr.overline.lineHeight, 13);
    EXPECT_DOUBLE_EQ(rtl.overline.letterSpacing, 0);
    EXPECT_DOUBLE_EQ(rtl.overline.lineHeight, 15);
    EXPECT_DOUBLE_EQ(ltr.largeTitle.letterSpacing, -0.4);
    EXPECT_DOUBLE_EQ(rtl.largeTitle.lineHeight, 43);
    // The factor is line height over size, here 41 for a size of 34. Right to left the same style
    // gets 43.
    EXPECT_DOUBLE_EQ(ltr.largeTitle.heightFactor(), 41.0 / 34.0);
    // Money does not change with direction.
    EXPECT_EQ(ltr.moneyHero, rtl.moneyHero);
}

TEST(TypeScale, MoneySpecsScaleTheirDecimals) {
    const TobrixTypeScale s = TobrixTypeScale::build();
    // These sizes are fractions computed in floating point, so they are compared within a
    // tolerance instead of exactly.
    EXPECT_NEAR(s.moneyRow.decimalsStyle.size, 12.92, 1e-9);
    EXPECT_NEAR(s.moneyRow.decimalsStyle.lineHeight, 16.72, 1e-9);
    EXPECT_EQ(s.moneyRow.decimalsStyle.weight, 500);
    EXPECT_EQ(s.moneyRow.integerStyle.weight, 600);
    EXPECT_EQ(s.moneyRow.symbolStyle.weight, 500);
    EXPECT_DOUBLE_EQ(s.moneyHero.integerStyle.letterSpacing, -1);
    EXPECT_DOUBLE_EQ(s.moneyInline.decimalsOpacity, 0.7);
    EXPECT_TRUE(s.moneyLarge.integerStyle.tabularFigures);
}

TEST(TypeScale, FallbacksPutLatinBeforeArabicForFigures) {
    // The extra Latin family reaches the money figures, where it goes ahead of the Arabic ones
    // because fallbacks are tried in order. Body text does not receive it.
    const TobrixTypeScale s = TobrixTypeScale::build({.latinFallback = {QStringLiteral("F")}});
    EXPECT_EQ(s.moneyRow.integerStyle.fallback, (QStringList{QStringLiteral("F"), QStringLiteral("Vazirmatn"),
                                                             QStringLiteral("NotoSansArabic")}));
    EXPECT_EQ(s.body.fallback, kArabic);
}

TEST(TypeScale, ArabicFallbackIsAppendedOnce) {
    TextStyle style;
    style.fallback = {QStringLiteral("X"), QStringLiteral("NotoSansArabic")};
    // A family already in the list keeps its place and only the missing one is added at the end,
    // so the result here differs from the order in kArabic.
    EXPECT_EQ(
        withArabicFallback(style).fallback,
        (QStringList{QStringLiteral("X"), QStringLiteral("NotoSansArabic"), QStringLiteral("Vazirmatn")}));
}

TEST(TypeScale, WithoutThemeTheDefaultScaleIsUsed) {
    // The object has no parent and no theme, so of() has nothing to find and must still return a
    // usable scale.
    QObject lonely;
    EXPECT_EQ(TobrixTypeScale::of(&lonely), TobrixTypeScale::build());
}

TEST(TypeScale, TextRolesMapToScaleStyles) {
    const TobrixTypeScale s = TobrixTypeScale::build();
    const TextTheme t = toTextTheme(s);
    EXPECT_EQ(t.bodyMedium, s.subhead);
    // labelLarge is checked by its weight and size, while the neighbouring roles must equal a
    // scale style in full.
    EXPECT_EQ(t.labelLarge.weight, 600);
    EXPECT_EQ(t.labelLarge.size, s.subhead.size);
    EXPECT_EQ(t.labelSmall, s.overline);
    EXPECT_EQ(t.headlineSmall, s.title2);
}

TEST(Script, ArabicScriptTable) {
    // U+1EE00 lies beyond 16 bits and is stored as the surrogate pair D83B DE00, so the scan has
    // to join pairs before testing a character. The first half alone must not count as Arabic.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("Hello"), false},
        {QString::fromUtf8("שלום"), false},  // Hebrew is not Arabic script
        {QString::fromUtf8("Ali علي"), true},
        {QString(QChar(0x0870)), true},
        {QString::fromUcs4(U"\U0001EE00"), true},
        {QString(QChar(0xD83B)), false},  // a lone surrogate is its own value
        {QString(), false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(containsArabicScript(text), expected) << text.toStdString();
    }
}

TEST(Script, ArabicTextLosesLetterSpacingOnly) {
    const TextStyle spaced = TobrixTypeScale::build().overline;
    EXPECT_DOUBLE_EQ(scriptSafeStyle(QString::fromUtf8("שלום"), spaced).letterSpacing, 0.2);
    // One Arabic letter among Latin ones is enough to drop the spacing for the whole text, since
    // gaps would pull joined letters apart. Hebrew letters do not join and keep the 0.2.
    EXPECT_DOUBLE_EQ(scriptSafeStyle(QString::fromUtf8("abc ب def"), spaced).letterSpacing, 0);
}

TEST(ChartLabels, SecondaryTextWithoutSpacingRightToLeft) {
    const ChartLabelStyle s = tobrixChartLabelStyle(TobrixTokens::dark(), true);
    EXPECT_EQ(s.color, TobrixTokens::dark().textSecondary);
    EXPECT_EQ(s.style.size, 11);
    EXPECT_EQ(s.style.weight, 500);
    EXPECT_EQ(s.style.fallback, kArabic);
}

TEST(Fonts, BundledFamiliesResolveUnderTheirStyleNames) {
    registerTobrixFonts();
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QStringLiteral("Vazirmatn")));
    EXPECT_TRUE(families.contains(QStringLiteral("Noto Sans Arabic")));

    TextStyle arabic;
    arabic.family = QStringLiteral("NotoSansArabic");
    // Styles name the family without spaces, while the font database lists it with them, so font()
    // has to bridge the two. QFontInfo reports the face actually matched; QFont would only repeat
    // the request.
    EXPECT_EQ(QFontInfo(arabic.font()).family(), QStringLiteral("Noto Sans Arabic"));

    // The scale's weights have real faces, not synthesised ones.
    for (int weight : {400, 500, 600, 700}) {
        TextStyle s;
        s.family = QStringLiteral("Vazirmatn");
        s.weight = weight;
        // If a weight had no face of its own, the matched font could report a neighbouring weight
        // instead.
        EXPECT_EQ(QFontInfo(s.font()).weight(), weight) << weight;
    }
}

TEST(Fonts, MoneyFiguresHaveEqualWidths) {
    registerTobrixFonts();
    // Amounts in columns line up only when every digit has the same advance.
    const QFontMetricsF metrics(TobrixTypeScale::build().moneyRow.integerStyle.font());
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    // Every other digit is measured against zero, so a single odd width is named by the digit in
    // the failure message.
    for (char d = '1'; d <= '9'; ++d) {
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(d)), zero) << d;
    }
}

}  // namespace
}  // namespace tobrix::ui
