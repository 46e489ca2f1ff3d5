/*
 * Waits until the minimum time has passed and loading has ended, in either order, then runs the
 * exit timer and reports each step through changed().
 */
#include "app/src/root/splash_gate.h"

#include "core/src/util/clock.h"

namespace tobrix::app {

SplashGate::SplashGate(core::TimerFactory& timers, bool loading, QObject* parent)
    : QObject(parent), timers_(timers), loading_(loading) {
    minTimer_ = timers_.start(kMinimumMs, [this] {
        minElapsed_ = true;
        checkExit();
        Q_EMIT changed();
    });
}

// Destroying the timers cancels them.
SplashGate::~SplashGate() = default;

void SplashGate::setLoading(bool loading) {
    if (loading == loading_) {
        return;
    }
    loading_ = loading;
    checkExit();
    Q_EMIT changed();
}

void SplashGate::checkExit() {
    // exitTimer_ is not reset after it starts, so loading that begins and ends again cannot start
    // a second exit.
    if (loading_ || !minElapsed_ || exitTimer_) {
        return;
    }
    exitTimer_ = timers_.start(kExitMs, [this] {
        gone_ = true;
        Q_EMIT changed();
    });
}

}  // namespace tobrix::app
