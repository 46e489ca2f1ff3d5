#pragma once

#include <QCoroTask>
#include <QString>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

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

}  // namespace tobrix::core
