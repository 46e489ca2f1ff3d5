/*
 * Checks the painting of the page background, the shadows and the glass rim by reading pixels and
 * computed sizes. The painters draw into transparent or black images, so whatever a pixel holds
 * came from the painter under test. Shadow images are also compared whole, because shadows are
 * kept after blurring and a kept one must match a new one exactly.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/src/glass/surface_painters.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"

namespace tobrix::ui {
namespace {

TEST(Ambient, LightSetsDrawThreeGlowsDarkSetsFour) {
    EXPECT_EQ(ambientGlows({400, 800}, TobrixTokens::light(), false).size(), 3u);
    EXPECT_EQ(ambientGlows({400, 800}, TobrixTokens::dark(), false).size(), 4u);
}

TEST(Ambient, RightToLeftMirrorsTheGlows) {
    // Mirroring turns x into width - x: on this page of 1000, a glow at 850 stands at 150 from
    // left to right, and one at 0 stands at 1000. The radii stay the same.
    const auto glows = ambientGlows({1000, 800}, TobrixTokens::light(), true);
    EXPECT_DOUBLE_EQ(glows[0].center.x(), 850);  // the teal glow
    EXPECT_DOUBLE_EQ(glows[1].center.x(), 0);    // the cyan glow at the left edge
    EXPECT_DOUBLE_EQ(glows[0].radii.width(), 620);
}

TEST(Ambient, WashCoversTheTopOnly) {
    // A page 200 high is washed in full, one of 900 just for its top 260.
    EXPECT_EQ(ambientWashHeight(200), 200);
    EXPECT_EQ(ambientWashHeight(900), 260);
}

TEST(Ambient, HighContrastShowsOnlyTheFlatBackground) {
    QWidget root;
    installTheme(&root, resolveTheme(ThemePreference::dark, true, false, false));
    auto* page = new AmbientBackground(&root);
    page->resize(300, 400);
    {
        // The block ends the high contrast appearance before the next one begins, so the same page
        // is drawn under both.
        ScopedAppearance contrast({.dark = true, .highContrast = true});
        const QImage flat = page->grab().toImage();
        // Two pixels from the top, where the wash would show if it were drawn.
        EXPECT_EQ(flat.pixelColor(45, 2).rgb(), TobrixTokens::dark().background.rgb());
    }
    ScopedAppearance normal({.dark = true});
    const QImage glowing = page->grab().toImage();
    // Row 300 lies below the 260 where the wash of a tall page stops, so the difference here comes
    // from a glow.
    EXPECT_NE(glowing.pixelColor(45, 300).rgb(), TobrixTokens::dark().background.rgb());
}

TEST(OuterShadow, ExtentAndSigmaFollowTheBlur) {
    const auto glass = TobrixShadows::glass(Qt::black);
    // The shadow's offset of 8 adds to the reach of its blur, 44 in all.
    EXPECT_DOUBLE_EQ(shadowExtent(glass), 8 + 36);
    // 24 * 0.57735 + 0.5 = 14.3564. By the same sum a blur of 0 would give 0.5, so zero is a case
    // of its own and gives no blur.
    EXPECT_NEAR(shadowSigma(24), 14.3564, 1e-4);
    EXPECT_EQ(shadowSigma(0), 0);
}

TEST(OuterShadow, ShowsOnlyOutsideTheShape) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QRectF shape(50, 50, 100, 60);
    paintOuterShadow(p, shape, 20, TobrixShadows::glass(Qt::black));
    // Painting has to be finished before the pixels are read. The shape ends at y = 110 and its
    // shadow reaches at most 44 further, to 154, so row 118 is shaded and row 199 is not.
    p.end();
    EXPECT_EQ(qAlpha(image.pixel(100, 80)), 0);   // inside the body
    EXPECT_GT(qAlpha(image.pixel(100, 118)), 0);  // below it
    EXPECT_EQ(qAlpha(image.pixel(100, 199)), 0);  // beyond the reach

    QImage empty(50, 50, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    QPainter q(&empty);
    // A shape with no width or height draws nothing. The pixel checked below lies on the line
    // where a rim of zero width would be.
    paintOuterShadow(q, QRectF(10, 10, 0, 0), 8, TobrixShadows::glass(Qt::black));
    paintGlassRim(q, QRectF(10, 10, 0, 20), 8, Qt::LeftToRight, 0.3, Qt::white, Qt::white, Qt::black);
    q.end();
    EXPECT_EQ(qAlpha(empty.pixel(10, 20)), 0);
}

// Draws one shadow on a transparent square of 220 logical pixels; at dpr 2 the image has 440 by
// 440 real ones. The ratio is set before the painter starts, so shapes are given in logical pixels
// at any dpr.
QImage shadowOf(const QRectF& shape, qreal radius, const QList<BoxShadow>& shadows, qreal dpr = 1) {
    QImage image((QSizeF(220, 220) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintOuterShadow(p, shape, radius, shadows);
    return image;
}

// Shadows are kept once blurred: a repaint draws the same pixels, and a shadow that differs in
// anything that shapes it is never served another's.
TEST(OuterShadow, ARepaintMatchesAndEveryDifferenceShows) {
    const QRectF shape(50, 50, 100, 60);
    const QList<BoxShadow> soft{BoxShadow{QColor(0, 0, 0, 60), QPointF(0, 8), 24}};
    const QImage first = shadowOf(shape, 20, soft);
    // The second drawing may use the kept shadow and still has to match in every pixel.
    EXPECT_EQ(shadowOf(shape, 20, soft), first);
    // The same shape elsewhere: the same shadow, moved.
    EXPECT_EQ(shadowOf(shape.translated(10, 5), 20, soft).copy(10, 5, 200, 200), first.copy(0, 0, 200, 200));

    // Each variant changes one thing from the first drawing, so a failure names the property that
    // was overlooked when a kept shadow was looked up.
    struct Variant {
        const char* name;
        QRectF shape;
        qreal radius;
        QList<BoxShadow> shadows;
        qreal dpr;
    };
    const Variant variants[] = {
        {"taller", QRectF(50, 50, 100, 70), 20, soft, 1},
        {"rounder", shape, 28, soft, 1},
        {"darker", shape, 20, {BoxShadow{QColor(0, 0, 0, 120), QPointF(0, 8), 24}}, 1},
        {"tinted", shape, 20, {BoxShadow{QColor(0, 0, 120, 60), QPointF(0, 8), 24}}, 1},
        {"softer", shape, 20, {BoxShadow{QColor(0, 0, 0, 60), QPointF(0, 8), 32}}, 1},
        {"spread", shape, 20, {BoxShadow{QColor(0, 0, 0, 60), QPointF(0, 8), 24, 6}}, 1},
        {"sharper screen", shape, 20, soft, 2},
    };
    for (const Variant& v : variants) {
        const QImage image = shadowOf(v.shape, v.radius, v.shadows, v.dpr);
        EXPECT_NE(image, first) << v.name;
        // The variant, too, has to come out the same when drawn again.
        EXPECT_EQ(shadowOf(v.shape, v.radius, v.shadows, v.dpr), image) << v.name;
    }
    // After seven other shadows the first is still drawn as before.
    EXPECT_EQ(shadowOf(shape, 20, soft), first);
}

TEST(GlassRim, SheenStartsAtTheStartCorner) {
    for (Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        paintGlassRim(p, QRectF(0, 0, 200, 100), 20, dir, 0.35, Qt::white, Qt::white, Qt::black);
        p.end();
        // The two points mirror each other about the middle at x = 100. The sheen is white on
        // black, so the red channel alone tells how bright it is.
        const int left = qRed(image.pixel(30, 30));
        const int right = qRed(image.pixel(170, 30));
        if (dir == Qt::LeftToRight) {
            EXPECT_GT(left, right);
        } else {
            EXPECT_GT(right, left);
        }
    }
}

}  // namespace
}  // namespace tobrix::ui
