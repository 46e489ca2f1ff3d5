/*
 * Checks animated values, motion settings, springs and shadow presets against exact numbers,
 * without waiting in real time. The animation tests share a fixture in which virtual time drives
 * the clock: a test starts a value, advances the time by hand, then reads the value, the clock's
 * running count or the pending timers. The other tests call the theme functions directly, with a
 * scoped appearance where accessibility settings matter.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "testing/virtual_time.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/platform_appearance.h"

namespace tobrix::ui {
namespace {

class Animation : public ::testing::Test {
  protected:
    // The same virtual time object serves as both clock arguments, so time must be declared before
    // clock. Attaching waits for the constructor body because widget is built last; it is also
    // destroyed first, before the clock.
    Animation() : clock(time, time) { clock.attach(&widget); }

    test::VirtualTime time;
    AnimationClock clock;
    QWidget widget;
};

TEST(Motion, ReducedMotionMakesEverythingInstant) {
    {
        ScopedAppearance reduced({.reducedMotion = true});
        EXPECT_EQ(TobrixMotion::duration(220), 0);
        EXPECT_DOUBLE_EQ(TobrixMotion::pressScale(0.97), 1.0);
        EXPECT_FALSE(TobrixMotion::loopsAllowed());
    }
    {
        ScopedAppearance assisted({.accessibleNavigation = true});
        EXPECT_TRUE(TobrixMotion::reduced());
    }
    ScopedAppearance normal({});
    EXPECT_EQ(TobrixMotion::duration(220), 220);
    EXPECT_DOUBLE_EQ(TobrixMotion::pressScale(0.97), 0.97);
}

TEST_F(Animation, RunsOnTheClockAndStopsTicking) {
    AnimatedValue v(&widget, 0);
    int frames = 0;
    v.onFrame([&] { ++frames; });
    v.animateTo(1, 300, QEasingCurve::Linear);
    EXPECT_TRUE(v.isRunning());
    EXPECT_DOUBLE_EQ(v.value(), 0);
    time.advance(150);
    EXPECT_NEAR(v.value(), 0.5, 0.06);
    // 150 + 160 = 310 ms, just past the 300 ms length, so the value must land on exactly 1 and not
    // run beyond it.
    time.advance(160);
    EXPECT_DOUBLE_EQ(v.value(), 1);
    EXPECT_FALSE(v.isRunning());
    EXPECT_EQ(clock.runningCount(), 0);
    EXPECT_GE(frames, 300 / AnimationClock::kFrameMs);
    // Asleep when nothing moves.
    EXPECT_EQ(time.pendingTimers(), 0);
}

TEST_F(Animation, ReducedMotionTakesTheInstantPath) {
    ScopedAppearance reduced({.reducedMotion = true});
    AnimatedValue v(&widget, 0);
    v.animateTo(1, TobrixMotion::duration(300));
    EXPECT_DOUBLE_EQ(v.value(), 1);
    EXPECT_FALSE(v.isRunning());
    EXPECT_EQ(time.pendingTimers(), 0);
}

TEST_F(Animation, RetargetingStartsFromWhereTheValueIs) {
    AnimatedValue v(&widget, 0);
    v.animateTo(1, 100, QEasingCurve::Linear);
    time.advance(48);
    const double mid = v.value();
    // After 48 of 100 ms the value is near 0.48; the new run has to start there, without a jump to
    // either end.
    v.animateTo(0, 100, QEasingCurve::Linear);
    EXPECT_NEAR(v.value(), mid, 1e-9);
    time.advance(100);
    EXPECT_DOUBLE_EQ(v.value(), 0);
}

TEST_F(Animation, PingPongLoopRunsUntilStopped) {
    AnimatedValue v(&widget, 0);
    v.loop(0, 1, 1000, true, QEasingCurve::Linear);
    time.advance(496);
    EXPECT_NEAR(v.value(), 0.5, 0.02);
    // 1496 ms in total is 496 ms into the return leg, so the value is about 1 - 0.496 = 0.504.
    time.advance(1000);
    EXPECT_NEAR(v.value(), 0.5, 0.02);  // on the way back
    time.advance(10000);
    EXPECT_TRUE(v.isRunning());
    v.stop();
    EXPECT_FALSE(v.isRunning());
    EXPECT_EQ(time.pendingTimers(), 0);
}

TEST_F(Animation, DestroyedValueLeavesTheClock) {
    {
        AnimatedValue v(&widget, 0);
        v.animateTo(1, 500);
        EXPECT_EQ(clock.runningCount(), 1);
    }
    EXPECT_EQ(clock.runningCount(), 0);
    // Runs past the 500 ms the animation would have taken; a clock still holding the destroyed
    // value would touch it here.
    time.advance(600);
}

TEST(Springs, BarMorphNeverOvershootsAndSnappyBounces) {
    const Spring& morph = TobrixMotion::barMorph();
    const Spring& snappy = TobrixMotion::snappy();
    EXPECT_EQ(morph.durationMs, 450);
    EXPECT_DOUBLE_EQ(snappy.bounce, 0.15);
    double peakMorph = 0;
    double peakSnappy = 0;
    double last = 0;
    for (int ms = 0; ms <= 1500; ms += 5) {
        const double p = morph.position(ms);
        EXPECT_GE(p + 1e-12, last);  // monotonic
        last = p;
        peakMorph = std::max(peakMorph, p);
        peakSnappy = std::max(peakSnappy, snappy.position(ms));
    }
    EXPECT_LE(peakMorph, 1.0);
    // A position above 1.0 means the spring passes its target before it settles, the visible
    // effect of its bounce.
    EXPECT_GT(peakSnappy, 1.0);
    EXPECT_NEAR(morph.position(1500), 1.0, 1e-3);
    EXPECT_LT(morph.settleMs(), 1000);
}

TEST(Shadows, PresetsCarryTheirGeometry) {
    const QColor c(10, 20, 30);
    const auto glass = TobrixShadows::glass(c);
    ASSERT_EQ(glass.size(), 1);
    EXPECT_EQ(glass[0], (BoxShadow{c, QPointF(0, 8), 24, 0}));
    const auto hero = TobrixShadows::hero(c);
    EXPECT_NEAR(hero[0].color.alphaF(), 0.22, 1.0 / 255);
    EXPECT_EQ(hero[0].offset, QPointF(0, 12));
    EXPECT_EQ(hero[0].blur, 32);
}

}  // namespace
}  // namespace tobrix::ui
