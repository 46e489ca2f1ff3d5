/*
 * Drives animated numbers from a shared frame timer. Starting an AnimatedValue records its start
 * time and registers it with its AnimationClock, which ticks the registered values on each frame
 * and stops its timer when none is left. A value is computed from the elapsed time whenever it is
 * read, so a tick just ends finished runs, repaints the owner and calls onFrame_. The clock keeps
 * plain pointers, so a running value must remove itself before it is destroyed, as its destructor
 * does.
 */
#include "ui/src/theme/animation.h"

#include <algorithm>

#include "core/src/util/clock.h"
#include "ui/src/theme/scope.h"

namespace tobrix::ui {

namespace {

// Marks the host a clock is attached to.
class ClockLink : public QObject {
    Q_OBJECT

  public:
    ClockLink(AnimationClock* clock, QObject* host) : QObject(host), clock(clock) {}
    // Becomes null when the clock is destroyed, and of() then falls back to the system clock.
    QPointer<AnimationClock> clock;
};

}  // namespace

AnimationClock::AnimationClock(const core::Clock& clock, core::TimerFactory& timers, QObject* parent)
    : QObject(parent), clock_(clock), timers_(timers) {}

AnimationClock::~AnimationClock() {
    // Values left running would wait for ticks that no longer come; once unmarked, they report
    // their target.
    for (AnimatedValue* v : running_) {
        v->running_ = false;
    }
}

AnimationClock& AnimationClock::system() {
    // Allocated and not deleted, so it still exists for values destroyed while the program shuts
    // down.
    static AnimationClock* clock =
        new AnimationClock(core::SystemClock::instance(), core::QtTimerFactory::instance());
    return *clock;
}

AnimationClock& AnimationClock::of(const QObject* place) {
    if (ClockLink* link = findScope<ClockLink>(place); link != nullptr && link->clock) {
        return *link->clock;
    }
    return system();
}

void AnimationClock::attach(QObject* host) {
    new ClockLink(this, host);
}

qint64 AnimationClock::nowMs() const {
    return clock_.nowMs();
}

void AnimationClock::add(AnimatedValue* value) {
    // A value that is restarted while running is already listed; a second entry would tick it
    // twice per frame.
    if (std::find(running_.begin(), running_.end(), value) == running_.end()) {
        running_.push_back(value);
    }
    scheduleFrame();
}

void AnimationClock::remove(AnimatedValue* value) {
    running_.erase(std::remove(running_.begin(), running_.end(), value), running_.end());
    if (running_.empty()) {
        timer_.reset();
    }
}

void AnimationClock::scheduleFrame() {
    if (!timer_ || !timer_->isActive()) {
        timer_ = timers_.start(kFrameMs, [this] { frame(); });
    }
}

void AnimationClock::frame() {
    // Cleared first, so a value started from a callback can arm the next frame.
    timer_.reset();
    const qint64 now = nowMs();
    // Values may stop or start others from their callbacks: work on a copy.
    const std::vector<AnimatedValue*> current = running_;
    for (AnimatedValue* v : current) {
        // An earlier callback may have removed or destroyed this value, so its pointer is looked
        // up in the live list before use. Values added during the pass wait for the next frame.
        if (std::find(running_.begin(), running_.end(), v) != running_.end()) {
            v->tick(now);
        }
    }
    if (!running_.empty()) {
        scheduleFrame();
    }
}

AnimatedValue::AnimatedValue(QWidget* owner, double initial) : owner_(owner), from_(initial), to_(initial) {}

AnimatedValue::~AnimatedValue() {
    if (running_ && clock_ != nullptr) {
        clock_->remove(this);
    }
}

AnimationClock& AnimatedValue::clock() const {
    // Looked up on first use and then kept, even if the owner moves under another host; a
    // destroyed clock leads to a new lookup.
    if (clock_.isNull()) {
        clock_ = &AnimationClock::of(owner_.data());
    }
    return *clock_;
}

void AnimatedValue::animateTo(double target, int durationMs, QEasingCurve curve) {
    if (durationMs <= 0) {
        jumpTo(target);
        return;
    }
    AnimationClock& c = clock();
    const qint64 now = c.nowMs();
    // Read before the fields below are overwritten, so a new target continues from the visible
    // position: a linear run from 0 to 100, redirected halfway, starts at 50.
    from_ = running_ ? valueAt(now) : value();
    to_ = target;
    startMs_ = now;
    durationMs_ = durationMs;
    curve_ = curve;
    looping_ = false;
    spring_.reset();
    running_ = true;
    c.add(this);
}

void AnimatedValue::springTo(double target, const Spring& spring) {
    AnimationClock& c = clock();
    const qint64 now = c.nowMs();
    // Speed and position come from the old run, so the spring takes over a moving value without a
    // jolt.
    const double v0 = velocityAt(now);
    const double from = running_ ? valueAt(now) : value();
    // The distance is in the value's own units; it settles within a thousandth of one unit.
    const int settle = spring.settleMs(from - target, v0, 0.001);
    if (settle <= 0) {
        jumpTo(target);
        return;
    }
    from_ = from;
    to_ = target;
    startMs_ = now;
    durationMs_ = settle;
    spring_ = spring;
    springV0_ = v0;
    looping_ = false;
    if (!running_) {
        running_ = true;
        c.add(this);
    }
}

double AnimatedValue::velocity() const {
    return velocityAt(clock().nowMs());
}

double AnimatedValue::velocityAt(qint64 now) const {
    if (!running_ || looping_) {
        return 0;
    }
    const double elapsed = static_cast<double>(std::max<qint64>(0, now - startMs_));
    if (elapsed >= durationMs_) {
        return 0;
    }
    // Slope over half a millisecond to each side, in units per second: a linear run from 0 to 100
    // in 200 ms gives (50.25 - 49.75) * 1000 / 1 = 500 at its middle. At the very start just the
    // later side is used.
    const double h = 0.5;
    const double before = std::max(0.0, elapsed - h);
    return (valueAtElapsed(elapsed + h) - valueAtElapsed(before)) * 1000.0 / (elapsed + h - before);
}

void AnimatedValue::loop(double from, double to, int periodMs, bool pingPong, QEasingCurve curve) {
    // A period of 0 would divide by zero in valueAt.
    if (periodMs <= 0) {
        jumpTo(from);
        return;
    }
    AnimationClock& c = clock();
    from_ = from;
    to_ = to;
    startMs_ = c.nowMs();
    durationMs_ = periodMs;
    curve_ = curve;
    looping_ = true;
    spring_.reset();
    pingPong_ = pingPong;
    running_ = true;
    c.add(this);
}

void AnimatedValue::jumpTo(double value) {
    // The state is settled before the callback, so onFrame_ reads the new value and may start
    // another run.
    const bool wasRunning = running_;
    running_ = false;
    looping_ = false;
    spring_.reset();
    from_ = to_ = value;
    if (wasRunning && clock_ != nullptr) {
        clock_->remove(this);
    }
    if (owner_) {
        owner_->update();
    }
    if (onFrame_) {
        onFrame_();
    }
}

double AnimatedValue::value() const {
    if (!running_) {
        return to_;
    }
    return valueAt(clock().nowMs());
}

double AnimatedValue::valueAt(qint64 now) const {
    const qint64 elapsed = std::max<qint64>(0, now - startMs_);
    if (!looping_) {
        return valueAtElapsed(static_cast<double>(elapsed));
    }
    double p;
    if (looping_) {
        const qint64 cycle = elapsed / durationMs_;
        p = static_cast<double>(elapsed % durationMs_) / durationMs_;
        // Odd cycles run backwards: with a period of 1000, 1250 ms is cycle 1 at 0.25, which
        // becomes 0.75.
        if (pingPong_ && cycle % 2 == 1) {
            p = 1 - p;
        }
    } else {
        if (elapsed >= durationMs_) {
            return to_;
        }
        p = static_cast<double>(elapsed) / durationMs_;
    }
    return from_ + (to_ - from_) * curve_.valueForProgress(p);
}

double AnimatedValue::valueAtElapsed(double elapsedMs) const {
    // Ends exactly on the target, whatever the curve or spring would give, and keeps a zero
    // duration from reaching the division below.
    if (elapsedMs >= durationMs_) {
        return to_;
    }
    if (spring_) {
        return to_ + spring_->displacement(elapsedMs, from_ - to_, springV0_);
    }
    return from_ + (to_ - from_) * curve_.valueForProgress(elapsedMs / durationMs_);
}

bool AnimatedValue::finishedAt(qint64 now) const {
    return !looping_ && now - startMs_ >= durationMs_;
}

void AnimatedValue::tick(qint64 now) {
    // The run is closed before onFrame_ is called, so the last callback sees the target and can
    // start a new run that stays registered.
    if (finishedAt(now)) {
        running_ = false;
        from_ = to_;
        if (clock_ != nullptr) {
            clock_->remove(this);
        }
    }
    if (owner_) {
        owner_->update();
    }
    if (onFrame_) {
        onFrame_();
    }
}

}  // namespace tobrix::ui

#include "animation.moc"
