/*
 * Routes errors of detached tasks to one process-wide sink and races a shared task against a
 * timer. withTimeout() starts a watcher coroutine, then a timer; both share one TimeoutState, and
 * whichever calls wake() first resumes the waiting coroutine. That state has no lock, so task,
 * timer and waiter must run on one thread.
 */
#include "core/src/util/async.h"

#include <cstdio>
#include <utility>

namespace tobrix::core {
namespace {

UnhandledErrorSink& sink() {
    static UnhandledErrorSink instance;
    return instance;
}

// Rethrowing is how the type behind an exception_ptr is examined; error must not be null.
QString messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

}  // namespace

void setUnhandledErrorSink(UnhandledErrorSink newSink) {
    sink() = std::move(newSink);
}

void reportUnhandledError(const QString& what, std::exception_ptr error) {
    const QString message = messageOf(error);
    if (sink()) {
        try {
            sink()(what, message);
        } catch (...) {
        }
        return;
    }
    std::fprintf(stderr, "tobrix: unhandled error in %s: %s\n",
                 qUtf8Printable(what.isEmpty() ? "task" : what), qUtf8Printable(message));
}

QCoro::Task<> ready() {
    co_return;
}

namespace {

// The meeting point of a task and its time limit: whichever comes first resumes the waiter.
struct TimeoutState {
    bool woken = false;
    bool finished = false;
    std::exception_ptr error;
    std::coroutine_handle<> handle;
    std::unique_ptr<Timer> timer;
};

// Trivially destructible on purpose (g++ 12 destroys a temporary awaiter twice on a throw).
struct TimeoutAwaiter {
    TimeoutState* state;
    bool await_ready() const noexcept { return state->woken; }
    void await_suspend(std::coroutine_handle<> handle) { state->handle = handle; }
    void await_resume() const noexcept {}
};

void wake(const std::shared_ptr<TimeoutState>& state) {
    if (state->woken) {
        return;
    }
    // Set before resuming, because the waiter may run to its end inside resume() and the losing
    // side must then return at once. The handle is still empty when the task finishes before
    // withTimeout() suspends.
    state->woken = true;
    if (state->handle) {
        std::exchange(state->handle, {}).resume();
    }
}

QCoro::Task<> watchForTimeout(SharedTask<void> task, std::shared_ptr<TimeoutState> state) {
    try {
        co_await task;
    } catch (...) {
        state->error = std::current_exception();
    }
    // Written before wake(), since the resumed withTimeout() reads it immediately. With a 100 ms
    // limit, a task ending at 40 ms yields true; one still running at 100 ms yields false.
    state->finished = true;
    const auto timer = std::move(state->timer);  // cancelled when this ends
    wake(state);
}

void arm(const std::shared_ptr<TimeoutState>& state, TimerFactory& timers, qint64 ms) {
    // The state owns the timer, so a shared pointer in its callback would form a cycle.
    std::weak_ptr<TimeoutState> weak = state;
    state->timer = timers.start(ms, [weak] {
        if (auto alive = weak.lock()) {
            wake(alive);
        }
    });
}

}  // namespace

QCoro::Task<bool> withTimeout(SharedTask<void> task, TimerFactory& timers, qint64 ms) {
    auto state = std::make_shared<TimeoutState>();
    // QCoro tasks start eagerly, so an already completed task sets woken here and no timer is
    // started.
    watchForTimeout(std::move(task), state);
    if (!state->woken) {
        arm(state, timers, ms);
        TimeoutAwaiter awaiter{state.get()};
        co_await awaiter;
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    co_return state->finished;
}

namespace detail {

QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnhandledError(what, std::current_exception());
    }
}

}  // namespace detail
}  // namespace tobrix::core
