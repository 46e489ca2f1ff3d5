/*
 * Checks the colours and shapes a glass surface paints, by grabbing its root widget and comparing
 * pixels with the light theme's tokens. The fixture supplies the themed root and the
 * reduce-transparency controller, while each test sets the platform appearance with a scoped
 * override. That override has to be in place before the surface is made and must last until the
 * grab, since both construction and painting may depend on it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "testing/run_task.h"
#include "ui/src/glass/glass_surface.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/preference_store.h"
#include "ui/src/theme/theme_root.h"

namespace tobrix::ui {
namespace {

// A root with the light theme and a reduce-transparency switch, and one surface on it.
class GlassFixture : public ::testing::Test {
  protected:
    GlassFixture() : controller(std::make_shared<NoopA11yBridge>(), &store) {
        root.resize(300, 200);
        // The root paints its own background, which gives translucent fills a known colour to
        // blend with and cut corners a known colour to reveal.
        root.setAutoFillBackground(true);
        installTheme(&root, resolveTheme(ThemePreference::light, false, false, false));
        new ReduceTransparencyScope(&controller, &root);
    }

    // Grabs the root rather than the surface, so the result includes the background showing
    // through. The centre is in surface coordinates and fits the root's image because the surface
    // is placed at (0, 0).
    QColor centreOf(GlassSurface* s) {
        s->setGeometry(0, 0, 300, 200);
        const QImage image = root.grab().toImage();
        return image.pixelColor(s->shapeRect().center().toPoint());
    }

    // Destruction runs in reverse order: the root and its children go first, then the controller,
    // then the store whose address the controller holds. Keep this order.
    MemoryPreferenceStore store;
    ReduceTransparencyController controller;
    QWidget root;
};

TEST_F(GlassFixture, MaterialSwitchTable) {
    struct Case {
        const char* name;
        bool highContrast;
        bool reduce;
        std::optional<QColor> fallback;
        QColor expected;
        bool hasShadowMargins;
    };
    const TobrixTokens& t = TobrixTokens::light();
    // The solid surface at 0.96 over the light background.
    const QColor reducedOverBackground =
        QColor::fromRgbF(0.96f * t.surface.redF() + 0.04f * t.background.redF(),
                         0.96f * t.surface.greenF() + 0.04f * t.background.greenF(),
                         0.96f * t.surface.blueF() + 0.04f * t.background.blueF());
    // The second case turns both switches on and still expects no shadow margins, so high contrast
    // wins over reduced transparency. A fallback fill is expected unmixed, unlike the plain
    // reduced surface.
    const Case cases[] = {
        {"high contrast", true, false, std::nullopt, t.surface, false},
        {"high contrast with fill", true, true, t.primary, t.primary, false},
        {"reduced", false, true, std::nullopt, reducedOverBackground, true},
        {"reduced selected", false, true, t.primary, t.primary, true},
    };
    for (const Case& c : cases) {
        // The controller outlives the loop's iterations, so each case sets the switch, also when
        // it is off.
        test::runTask(controller.setUser(c.reduce));
        ScopedAppearance appearance({.highContrast = c.highContrast});
        auto* surface =
            new TGlassSurface({.radius = 9999, .fallbackFill = c.fallback, .shadow = true}, &root);
        surface->setGeometry(0, 0, 300, 200);
        EXPECT_EQ(!surface->shadowMargins().isNull(), c.hasShadowMargins) << c.name;
        const QColor centre = centreOf(surface);
        // The tolerance of 2 absorbs rounding between the float mix above and 8-bit painting.
        EXPECT_NEAR(centre.red(), c.expected.red(), 2) << c.name;
        EXPECT_NEAR(centre.green(), c.expected.green(), 2) << c.name;
        EXPECT_NEAR(centre.blue(), c.expected.blue(), 2) << c.name;
        // Surfaces share the root, so one left behind would show up in the next case's grab.
        delete surface;
    }
}

TEST_F(GlassFixture, TopEdgeBarHasAHairlineAndNoRim) {
    ScopedAppearance appearance({});
    auto* bar = new GlassSurface({.radius = 0, .edge = GlassEdge::top}, &root);
    // The bar covers rows 100 to 199 across the full width, so row 100 is its top edge and x = 0
    // its left edge in the root's image.
    bar->setGeometry(0, 100, 300, 100);
    const QImage image = root.grab().toImage();
    const QColor top = image.pixelColor(150, 100);
    const QColor side = image.pixelColor(0, 150);
    const QColor body = image.pixelColor(150, 150);
    EXPECT_LT(top.lightness(), body.lightness());  // the hairline darkens the top row
    EXPECT_EQ(side.rgb(), body.rgb());             // no rim down the sides
}

TEST_F(GlassFixture, CapsuleIsFullyRoundedOnTheFallbackPath) {
    ScopedAppearance appearance({.highContrast = true});
    auto* capsule = new TGlassSurface({.radius = 9999}, &root);
    // The radius far exceeds half the height, so the ends should round at 30 px. Pixel (1, 1) is
    // about 41 px from the arc's centre at (30, 30) and therefore outside the shape.
    capsule->setGeometry(0, 0, 200, 60);
    const QImage image = root.grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1).rgb(), TobrixTokens::light().background.rgb());  // the corner is cut
    EXPECT_EQ(image.pixelColor(100, 30).rgb(), TobrixTokens::light().surface.rgb());
}

}  // namespace
}  // namespace tobrix::ui
