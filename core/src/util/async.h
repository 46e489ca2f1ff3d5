#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/src/util/clock.h"

namespace tobrix::core {

// Where exceptions of fire-and-forget work end up instead of escaping into the event loop.
using UnhandledErrorSink = std::function<void(const QString& what, const QString& message)>;
void setUnhandledErrorSink(UnhandledErrorSink sink);
void reportUnhandledError(const QString& what, std::exception_ptr error);

namespace detail {
QCoro::Task<> guarded(QCoro::Task<> task, QString what);
}  // namespace detail

// Runs a task without awaiting it; an exception it throws is reported, never rethrown.
inline void spawn(QCoro::Task<> task, QString what = QString()) {
    detail::guarded(std::move(task), std::move(what));
}

template <typename T>
void spawn(QCoro::Task<T> task, QString what = QString()) {
    spawn([](QCoro::Task<T> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)), std::move(what));
}

// Coroutines that wait for the next notify(). Unlike awaiting a Qt signal through qCoro(), which
// queues one resumption per emission and can resume a finished awaiter, notify() resumes each
// waiter exactly once, however often it is called.
class Wakeup {
  public:
    class Awaiter {
      public:
        explicit Awaiter(Wakeup& wakeup) : wakeup_(wakeup) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { wakeup_.waiters_.push_back(handle); }
        void await_resume() const noexcept {}

      private:
        Wakeup& wakeup_;
    };

    Awaiter wait() { return Awaiter(*this); }
    void notify() {
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto handle : waiters) {
            handle.resume();
        }
    }
    bool hasWaiters() const { return !waiters_.empty(); }

  private:
    std::vector<std::coroutine_handle<>> waiters_;
};

// One operation awaited by any number of callers: the task runs once and every awaiter gets
// its value or its exception. Copies share the same operation.
template <typename T>
class SharedTask {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

  public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<T> task) : state_(std::make_shared<State>()) {
        drive(std::move(task), state_);
    }

    bool isValid() const { return state_ != nullptr; }
    bool isDone() const { return state_ && state_->done; }

    // Trivially destructible on purpose: g++ 12 destroys a temporary awaiter twice when its
    // await_resume throws. The state outlives every waiter: drive() holds it while resuming them.
    class Awaiter {
      public:
        explicit Awaiter(State* state) : state_(state) {}
        bool await_ready() const noexcept { return state_->done; }
        void await_suspend(std::coroutine_handle<> handle) { state_->waiters.push_back(handle); }
        T await_resume() {
            if (state_->error) {
                std::rethrow_exception(state_->error);
            }
            if constexpr (!std::is_void_v<T>) {
                return *state_->value;
            }
        }

      private:
        State* state_;
    };

    Awaiter operator co_await() const { return Awaiter(state_.get()); }

  private:
    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State> state) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (auto handle : waiters) {
            handle.resume();
        }
    }

    std::shared_ptr<State> state_;
};

// The one lifetime guard of an object that starts asynchronous work. The owner keeps the guard as
// a member; work takes a token before it waits and checks it afterwards, instead of touching an
// owner that may be gone. advance() starts a new generation (a clear, a stop): tokens taken
// before it are no longer current, while the owner still lives. Used on the owner's thread only.
class LifetimeGuard {
    struct State {
        bool alive = true;
        qint64 generation = 0;
    };

  public:
    class Token {
      public:
        Token() = default;
        // The owner still exists, whatever its generation.
        bool isAlive() const { return state_ && state_->alive; }
        // The owner still exists and has not advanced since the token was taken.
        bool isCurrent() const { return isAlive() && state_->generation == generation_; }
        qint64 generation() const { return generation_; }

      private:
        friend class LifetimeGuard;
        Token(std::shared_ptr<const State> state, qint64 generation)
            : state_(std::move(state)), generation_(generation) {}

        // Shared rather than weak: a token stays readable after its owner is destroyed.
        std::shared_ptr<const State> state_;
        qint64 generation_ = 0;
    };

    LifetimeGuard() = default;
    ~LifetimeGuard() { state_->alive = false; }
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    Token token() const { return Token(state_, state_->generation); }
    void advance() { ++state_->generation; }
    // Every token, also the ones taken from now on, reads as gone while the owner still exists.
    void retire() { state_->alive = false; }
    bool retired() const { return !state_->alive; }
    qint64 generation() const { return state_->generation; }

  private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An already completed task.
QCoro::Task<> ready();

template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
}

// A plain task over a shared one, for interfaces that return QCoro::Task.
template <typename T>
QCoro::Task<T> awaited(SharedTask<T> task) {
    if constexpr (std::is_void_v<T>) {
        co_await task;
    } else {
        co_return co_await task;
    }
}

// Awaits the task and drops its value and its failure. `why` says why a failure does not matter
// here; it is for the reader and is not reported anywhere.
template <typename T>
QCoro::Task<> ignoringFailure(QCoro::Task<T> task, [[maybe_unused]] const char* why) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// Waits for the task at most ms on the factory's timeline: true when it finished in time. Its
// failure is rethrown; a task still running afterwards goes on unobserved.
QCoro::Task<bool> withTimeout(SharedTask<void> task, TimerFactory& timers, qint64 ms);
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, TimerFactory& timers, qint64 ms) {
    return withTimeout(SharedTask<void>(std::move(task)), timers, ms);
}

namespace detail {

template <typename T, typename OnDone, typename OnFailure>
QCoro::Task<> continueFor(QPointer<QObject> context, QCoro::Task<T> task, OnDone onDone,
                          OnFailure onFailure) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace(true);
        } else {
            value.emplace(co_await std::move(task));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (context.isNull()) {
        co_return;
    }
    if (failure) {
        onFailure(failure);
    } else if constexpr (std::is_void_v<T>) {
        onDone();
    } else {
        onDone(std::move(*value));
    }
}

}  // namespace detail

// Runs the task for context: when it completes and context still exists, onDone gets its value
// (nothing for a void task), or onFailure its exception. Once context is gone nothing is called,
// so a continuation may use the object freely. What the continuations throw is reported as `what`.
template <typename T, typename OnDone, typename OnFailure>
void runFor(QObject* context, QCoro::Task<T> task, OnDone onDone, OnFailure onFailure,
            QString what = QString()) {
    spawn(detail::continueFor<T>(QPointer<QObject>(context), std::move(task), std::move(onDone),
                                 std::move(onFailure)),
          std::move(what));
}

// As above; a failure goes to the unhandled-error report as `what` while context lives.
template <typename T, typename OnDone>
void runFor(QObject* context, QCoro::Task<T> task, OnDone onDone, QString what = QString()) {
    auto report = [what](std::exception_ptr error) { reportUnhandledError(what, error); };
    runFor(context, std::move(task), std::move(onDone), std::move(report), what);
}

}  // namespace tobrix::core
