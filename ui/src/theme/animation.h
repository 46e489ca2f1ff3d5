#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/src/theme/motion.h"

namespace tobrix::core {
class Clock;
class TimerFactory;
class Timer;
}  // namespace tobrix::core

namespace tobrix::ui {

class AnimatedValue;

// The one clock behind every animation of the interface. Animations are values read while painting;
// while any runs, the clock ticks a frame every 16 ms and asks each running value's widget to repaint.
// It sleeps when nothing runs. Time and timers come from core::Clock and core::TimerFactory, so
// tests drive animations on virtual time.
class AnimationClock : public QObject {
    Q_OBJECT

  public:
    static constexpr int kFrameMs = 16;

    AnimationClock(const core::Clock& clock, core::TimerFactory& timers, QObject* parent = nullptr);
    ~AnimationClock() override;

    // The clock on the system time, used where no other is attached.
    static AnimationClock& system();
    // The clock attached to `place` or above it (see attach()), else the system clock.
    static AnimationClock& of(const QObject* place);
    // Makes this clock the one of everything below `host` (tests attach a virtual clock to a window).
    void attach(QObject* host);

    qint64 nowMs() const;
    int runningCount() const { return static_cast<int>(running_.size()); }

  private:
    friend class AnimatedValue;
    void add(AnimatedValue* value);
    void remove(AnimatedValue* value);
    void scheduleFrame();
    void frame();

    const core::Clock& clock_;
    core::TimerFactory& timers_;
    std::unique_ptr<core::Timer> timer_;
    std::vector<AnimatedValue*> running_;
};

// A number that moves towards a target over time and is read while painting. Its widget repaints on
// every frame while it moves. A zero duration, or reduced motion where the caller asked through
// TobrixMotion::duration, sets the value at once: the instant path.
class AnimatedValue {
  public:
    explicit AnimatedValue(QWidget* owner, double initial = 0);
    ~AnimatedValue();
    AnimatedValue(const AnimatedValue&) = delete;
    AnimatedValue& operator=(const AnimatedValue&) = delete;

    void animateTo(double target, int durationMs, QEasingCurve curve = QEasingCurve::OutCubic);
    // Repeats from `from` to `to` (and back when pingPong) every `periodMs` until stopped.
    void loop(double from, double to, int periodMs, bool pingPong,
              QEasingCurve curve = QEasingCurve::InOutSine);
    // Moves to `target` on `spring`, starting from where the value is with the velocity it has now;
    // it ends exactly on the target.
    void springTo(double target, const Spring& spring);
    void jumpTo(double value);
    void stop() { jumpTo(value()); }

    double value() const;
    double target() const { return to_; }
    bool isRunning() const { return running_; }
    // Units per second; 0 at rest.
    double velocity() const;
    // Called after each frame and once at the end (for widgets that relayout, not only repaint).
    void onFrame(std::function<void()> callback) { onFrame_ = std::move(callback); }

  private:
    friend class AnimationClock;
    double valueAt(qint64 now) const;
    double valueAtElapsed(double elapsedMs) const;
    double velocityAt(qint64 now) const;
    bool finishedAt(qint64 now) const;
    void tick(qint64 now);
    AnimationClock& clock() const;

    QPointer<QWidget> owner_;
    mutable QPointer<AnimationClock> clock_;
    double from_ = 0;
    double to_ = 0;
    qint64 startMs_ = 0;
    int durationMs_ = 0;
    QEasingCurve curve_;
    bool running_ = false;
    bool looping_ = false;
    bool pingPong_ = false;
    std::optional<Spring> spring_;
    double springV0_ = 0;
    std::function<void()> onFrame_;
};

}  // namespace tobrix::ui
