#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tobrix::test {

struct TaskTimeout : std::runtime_error {
    TaskTimeout() : std::runtime_error("task did not finish within its time limit") {}
};

// Runs the event loop until the task finishes; returns its value or rethrows its exception.
// Throws TaskTimeout when the limit passes first (generous by default: a busy machine is slow).
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        QPointer<QEventLoop> loop;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;

    auto driver = [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                s->value.emplace(true);
            } else {
                s->value.emplace(co_await std::move(t));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->loop) {
            s->loop->quit();
        }
    };
    driver(std::move(task), state);

    if (!state->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(limit);
        loop.exec();
    }
    state->loop = nullptr;
    if (!state->done) {
        throw TaskTimeout();
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}

// Processes events until the predicate holds or the limit passes; returns the predicate's value.
// The default limit only ends a wait for a state that never comes: a busy machine is slow.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace tobrix::test
