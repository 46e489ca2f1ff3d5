#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <coroutine>
#include <functional>
#include <memory>

namespace tobrix::core {

// The one source of "now". Rules that need the time take a Clock so tests can fix it.
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch, UTC.
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }
};

class SystemClock final : public Clock {
  public:
    qint64 nowMs() const override;
    static SystemClock& instance();
};

// A started single-shot timer; destroying it cancels it.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// The one way timing rules start timers, replaced by virtual time in tests.
class TimerFactory {
  public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> start(qint64 delayMs, std::function<void()> callback) = 0;
};

// Production timers: QTimer on the calling thread's event loop.
class QtTimerFactory final : public TimerFactory {
  public:
    std::unique_ptr<Timer> start(qint64 delayMs, std::function<void()> callback) override;
    static QtTimerFactory& instance();
};

// `co_await delay(timers, ms)`: resumes after ms on the factory's timeline. The timer lives in the
// awaiting coroutine's frame, so destroying the coroutine cancels it.
class DelayAwaiter {
  public:
    DelayAwaiter(TimerFactory& timers, qint64 ms) : timers_(timers), ms_(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        timer_ = timers_.start(ms_, [handle] { handle.resume(); });
    }
    void await_resume() noexcept {}

  private:
    TimerFactory& timers_;
    qint64 ms_;
    std::unique_ptr<Timer> timer_;
};

inline DelayAwaiter delay(TimerFactory& timers, qint64 ms) {
    return DelayAwaiter(timers, ms);
}

}  // namespace tobrix::core
