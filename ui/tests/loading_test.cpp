/*
 * Checks that the loading placeholders, the fade-in wrapper and the spinner follow the
 * reduced-motion setting and a hand-driven clock. The fixture attaches an animation clock to a
 * window, so widgets parented to that window move only when a test advances the virtual time. A
 * ScopedAppearance sets the motion preference while it lives and gives back the previous one when
 * it ends.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "testing/virtual_time.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/widgets/loading.h"

namespace tobrix::ui {
namespace {

class Loading : public ::testing::Test {
  protected:
    // Members are built in declaration order, so time exists before clock takes it, and window
    // with its children is destroyed before either.
    Loading() : clock(time, time) {
        clock.attach(&window);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(200, 200);
    }

    test::VirtualTime time;
    AnimationClock clock;
    QWidget window;
};

TEST_F(Loading, SkeletonStandsStillUnderReducedMotion) {
    ScopedAppearance reduced({.reducedMotion = true});
    auto* skeleton = new Skeleton(std::nullopt, 16, 8, &window);
    window.show();
    EXPECT_FALSE(skeleton->isPulsing());
    // The resting opacity is the middle of the pulse range: (0.55 + 1.0) / 2 = 0.775.
    EXPECT_NEAR(skeleton->currentOpacity(), 0.775, 1e-9);
}

TEST_F(Loading, SkeletonStopsAndResumesWhenMotionIsReducedWhilePulsing) {
    auto appearance = std::make_unique<ScopedAppearance>(PlatformAppearance::Values{});
    auto* skeleton = new Skeleton(40, 40, 20, &window);
    window.show();
    ASSERT_TRUE(skeleton->isPulsing());
    // One period is a single sweep, so it takes two to rise to 1.0 and fall back to 0.55.
    time.advance(Skeleton::kPeriodMs);
    EXPECT_NEAR(skeleton->currentOpacity(), 1.0, 0.02);
    time.advance(Skeleton::kPeriodMs);
    EXPECT_NEAR(skeleton->currentOpacity(), 0.55, 0.02);
    {
        ScopedAppearance reduced({.reducedMotion = true});
        EXPECT_FALSE(skeleton->isPulsing());
        EXPECT_NEAR(skeleton->currentOpacity(), 0.775, 1e-9);
    }
    EXPECT_TRUE(skeleton->isPulsing());
}

TEST_F(Loading, MountFadeRunsOnceOrAtOnce) {
    {
        ScopedAppearance reduced({.reducedMotion = true});
        auto* fade = new MountFade(new QWidget, &window);
        window.show();
        EXPECT_DOUBLE_EQ(fade->progress(), 1);
        EXPECT_EQ(fade->content()->graphicsEffect(), nullptr);
        // Hiding the window lets the second half start from a fresh show.
        window.hide();
        delete fade;
    }
    ScopedAppearance normal({});
    auto* fade = new MountFade(new QWidget, &window);
    window.show();
    EXPECT_DOUBLE_EQ(fade->progress(), 0);
    EXPECT_NE(fade->content()->graphicsEffect(), nullptr);
    time.advance(MountFade::kDurationMs / 2);
    EXPECT_GT(fade->progress(), 0.5);  // ease-out: more than half way at half time
    // Half a duration plus a whole one passes the end, so progress must stop at 1 and the effect
    // must be gone.
    time.advance(MountFade::kDurationMs);
    EXPECT_DOUBLE_EQ(fade->progress(), 1);
    EXPECT_EQ(fade->content()->graphicsEffect(), nullptr);
    // Showing again does not replay it.
    fade->hide();
    fade->show();
    EXPECT_DOUBLE_EQ(fade->progress(), 1);
}

TEST_F(Loading, SpinnerStrokeFollowsItsSizeAndStandsStillWhenReduced) {
    // The thicker stroke starts at exactly 28; 27.9 still gets 2.
    EXPECT_EQ(AppSpinner(28).strokeWidth(), 3);
    EXPECT_EQ(AppSpinner(27.9).strokeWidth(), 2);
    ScopedAppearance reduced({.reducedMotion = true});
    auto* spinner = new AppSpinner(20, &window);
    window.show();
    EXPECT_FALSE(spinner->isSpinning());
}

}  // namespace
}  // namespace tobrix::ui
