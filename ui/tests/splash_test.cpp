/*
 * Checks the splash animation in two layers. SplashFrame::at is a function of elapsed time,
 * reduced motion and exit progress, so its frames are compared with fixed numbers. The widget is
 * then driven by a virtual clock and has to show the frames that function gives for the same
 * moment. Time moves only when a test advances it, so no test waits or depends on the machine's
 * speed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>

#include "testing/virtual_time.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/widgets/splash.h"

namespace tobrix::ui {
namespace {

// The frame's name goes into each message, as a failure inside this helper would otherwise not
// tell which case it came from.
void expectFrame(const SplashFrame& got, const SplashFrame& want, const std::string& what) {
    constexpr double e = 1e-6;
    EXPECT_NEAR(got.opacity, want.opacity, e) << what << " opacity";
    EXPECT_NEAR(got.haloOpacity, want.haloOpacity, e) << what << " haloOpacity";
    EXPECT_NEAR(got.haloScale, want.haloScale, e) << what << " haloScale";
    EXPECT_NEAR(got.ringOpacity, want.ringOpacity, e) << what << " ringOpacity";
    EXPECT_NEAR(got.ringTurns, want.ringTurns, e) << what << " ringTurns";
    EXPECT_NEAR(got.glyphScale, want.glyphScale, e) << what << " glyphScale";
    EXPECT_NEAR(got.wordOpacity, want.wordOpacity, e) << what << " wordOpacity";
    EXPECT_NEAR(got.wordOffset, want.wordOffset, e) << what << " wordOffset";
    EXPECT_NEAR(got.tagOpacity, want.tagOpacity, e) << what << " tagOpacity";
    EXPECT_NEAR(got.tagOffset, want.tagOffset, e) << what << " tagOffset";
}

// The expected curve, worked out here apart from the code under test. It starts fast and ends
// slowly: 0.5 gives 1 - 0.5³ = 0.875. Input outside 0 to 1 is held at the ends.
double easeOutCubic(double v) {
    const double t = 1 - std::clamp(v, 0.0, 1.0);
    return 1 - t * t * t;
}

TEST(SplashTimeline, FramesAtFixedTimes) {
    // One moment of the animation: t is in milliseconds and exit runs from 0 to 1. The values of
    // want stand in the order in which expectFrame compares them.
    struct Case {
        const char* name;
        double t;
        bool reduced;
        double exit;
        SplashFrame want;
    };
    // Without reduced motion the ring makes one turn in 2400 ms and keeps just the fraction: 900 /
    // 2400 = 0.375, 2100 / 2400 = 0.875, and 3300 / 2400 = 1.375, which shows as 0.375. The breath
    // has the same period but starts at 900, so it is lowest at 2100 and back at 3300.
    const Case cases[] = {
        // Halo and ring invisible, the mark whole, the lockup hidden 6 px low.
        {"start", 0, false, 0, {1, 0, 0.92, 0, 0, 1, 0, 6, 0, 6}},
        {"start, reduced: nothing slides", 0, true, 0, {1, 0, 1, 0, -0.25, 1, 0, 0, 0, 0}},
        // Entrance done: halo full, breath not started, ring a quarter turn on.
        {"entrance done", 900, false, 0, {1, 1, 1, 1, 0.375, 1, 1, 0, 1, 0}},
        // Breath at its lowest.
        {"breath out", 2100, false, 0, {1, 0.86, 1.05, 1, 0.875, 1, 1, 0, 1, 0}},
        {"breath back", 3300, false, 0, {1, 1, 1, 1, 0.375, 1, 1, 0, 1, 0}},
        // Reduced: still ring a quarter turn back, opacity pulsing 0.5 .. 0.95.
        {"reduced pulse low", 0 + 1400 * 2, true, 0, {1, 1, 1, 0.5, -0.25, 1, 1, 0, 1, 0}},
        {"reduced pulse high", 1400, true, 0, {1, 1, 1, 0.95, -0.25, 1, 1, 0, 1, 0}},
        // The exit: gone at its end, the mark 3 % larger (not with reduced motion).
        {"exit end", 3300, false, 1, {0, 1, 1, 1, 0.375, 1.03, 1, 0, 1, 0}},
        {"exit past its end holds", 3300, false, 1.7, {0, 1, 1, 1, 0.375, 1.03, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        expectFrame(SplashFrame::at(c.t, c.reduced, c.exit), c.want, c.name);
    }
    // With reduced motion the exit fades without growing the mark.
    EXPECT_NEAR(SplashFrame::at(3300, true, 1).opacity, 0, 1e-9);
    EXPECT_NEAR(SplashFrame::at(3300, true, 1).glyphScale, 1, 1e-9);
    // Mid-entrance values follow the eased curves.
    const SplashFrame mid = SplashFrame::at(260, false, 0);
    // At 260 ms the parts are at different points because they start one after another. The halo
    // is half way, at 0.875. The ring is 60 ms into its 460, about 0.342. The word is 120 ms into
    // 380 and still about 1.92 px low, and the tag line is 30 ms into 380, about 0.219.
    EXPECT_NEAR(mid.haloOpacity, easeOutCubic(0.5), 1e-9);
    EXPECT_NEAR(mid.ringOpacity, easeOutCubic(60.0 / 460), 1e-9);
    EXPECT_NEAR(mid.wordOffset, (1 - easeOutCubic(120.0 / 380)) * 6, 1e-9);
    EXPECT_NEAR(mid.tagOpacity, easeOutCubic(30.0 / 380), 1e-9);
}

class Splash : public ::testing::Test {
  protected:
    // The clock is attached before a test creates the splash, so the splash runs on virtual time
    // from its first frame.
    Splash() : clock(time, time) {
        clock.attach(&window);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(390, 720);
    }

    // The order matters: the clock is built from time, and the window with its splash is destroyed
    // before both.
    test::VirtualTime time;
    AnimationClock clock;
    QWidget window;
};

TEST_F(Splash, PlaysOnTheClockAndFadesOutOnceExiting) {
    ScopedAppearance motion({});
    auto* splash = new TobrixSplash(&window);
    splash->setGeometry(window.rect());
    window.show();
    expectFrame(splash->frame(), SplashFrame::at(0, false, 0), "created");
    // It keeps frames coming while shown.
    EXPECT_GT(clock.runningCount(), 0);
    time.advance(2100);
    expectFrame(splash->frame(), SplashFrame::at(2100, false, 0), "2100 ms");
    EXPECT_FALSE(splash->testAttribute(Qt::WA_TransparentForMouseEvents));

    // From here on clicks pass through to what lies below, though the splash is still fading.
    splash->setExiting(true);
    EXPECT_TRUE(splash->testAttribute(Qt::WA_TransparentForMouseEvents));
    // 140 ms is half of the exit, which therefore takes 280 ms. The rest of the animation runs on
    // meanwhile, so the frame is that of 2240 ms.
    time.advance(140);
    expectFrame(splash->frame(), SplashFrame::at(2240, false, 0.5), "half way out");
    // Told again, or told to stop exiting: the exit keeps its start.
    splash->setExiting(false);
    splash->setExiting(true);
    // This completes the 280 ms since the first call. Had the calls above restarted the exit, it
    // would be half way and still visible.
    time.advance(140);
    EXPECT_NEAR(splash->frame().opacity, 0, 1e-9);
    EXPECT_NEAR(splash->frame().glyphScale, 1.03, 1e-9);
    EXPECT_EQ(splash->accessibleName(), QStringLiteral("Tobrix Wallet"));
}

TEST_F(Splash, AnExitFromTheStartBeginsAtZero) {
    ScopedAppearance reduced({.reducedMotion = true});
    auto* splash = new TobrixSplash(&window);
    // Called before any time has passed and before the window is shown.
    splash->setExiting(true);
    time.advance(TobrixSplash::kExitMs);
    EXPECT_NEAR(splash->frame().opacity, 0, 1e-9);
    // With reduced motion the mark keeps its size to the end.
    EXPECT_NEAR(splash->frame().glyphScale, 1, 1e-9);
}

}  // namespace
}  // namespace tobrix::ui
