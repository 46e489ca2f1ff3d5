/*
 * Provides the system time and single-shot timers built on QTimer. The caller owns each timer that
 * start() returns and must keep it for as long as the callback is wanted.
 */
#include "core/src/util/clock.h"

#include <QPointer>
#include <QTimer>
#include <limits>

namespace tobrix::core {

qint64 SystemClock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

SystemClock& SystemClock::instance() {
    static SystemClock clock;
    return clock;
}

namespace {

class QtTimer final : public Timer {
  public:
    QtTimer(qint64 delayMs, std::function<void()> callback) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(callback));
        // QTimer takes an int here: a negative delay becomes 0, and a longer one is cut to
        // 2147483647 ms, about 24.8 days.
        timer_.start(static_cast<int>(qBound<qint64>(0, delayMs, qint64(std::numeric_limits<int>::max()))));
    }
    void cancel() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

}  // namespace

std::unique_ptr<Timer> QtTimerFactory::start(qint64 delayMs, std::function<void()> callback) {
    return std::make_unique<QtTimer>(delayMs, std::move(callback));
}

QtTimerFactory& QtTimerFactory::instance() {
    static QtTimerFactory factory;
    return factory;
}

}  // namespace tobrix::core
