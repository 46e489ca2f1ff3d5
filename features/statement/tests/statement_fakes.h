/*
 * Lets tests run coroutine code step by step without a server, a disk or real time. A test sets a
 * latency and failure flags on the fakes, starts a task through `follow` and lets the timers
 * behind the `TimerFactory` fire until the `Outcome` is done. `runTaskNow` is the short way for
 * tasks that finish without suspending. The fakes keep their state in public fields, so a test can
 * arrange it beforehand and inspect it afterwards.
 */
#pragma once

// Test doubles of the repository's service calls and letterhead file, on a virtual timeline.

#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "features/statement/public/letterhead_store.h"
#include "features/statement/public/pdf_settings_repository.h"

namespace tobrix::statement::testing {

// The service's statement settings; every call is noted and takes `latencyMs` of virtual time
// (none at 0).
class FakePdfApi final : public PdfSettingsApi {
  public:
    explicit FakePdfApi(core::TimerFactory& timers) : timers_(timers) {}

    QCoro::Task<> updateMargins(int padTop, int padBottom) override {
        calls.append(QStringLiteral("PATCH %1/%2").arg(padTop).arg(padBottom));
        auto waiting = wait();
        co_await std::move(waiting);
        // The flag is read after the wait, so a failing call still takes its latency and a test
        // may flip the flag while the call is in flight. On failure `top` and `bottom` keep their
        // old values.
        if (failPatch) {
            throw api::ApiError(QStringLiteral("invalid"), 400);
        }
        top = padTop;
        bottom = padBottom;
    }
    QCoro::Task<std::optional<QString>> background() override {
        calls.append(QStringLiteral("GET"));
        auto waiting = wait();
        co_await std::move(waiting);
        if (failGet) {
            throw api::OfflineError();
        }
        // Reads `stored` at the end of the latency, so a change made during the wait is what the
        // caller gets.
        co_return std::optional<QString>(stored);
    }
    QCoro::Task<QString> setBackground(QString dataUri) override {
        calls.append(QStringLiteral("PUT"));
        auto waiting = wait();
        co_await std::move(waiting);
        if (failPut) {
            throw api::OfflineError();
        }
        stored = dataUri;
        co_return QStringLiteral("k-up");
    }
    QCoro::Task<> removeBackground() override {
        calls.append(QStringLiteral("DELETE"));
        auto waiting = wait();
        co_await std::move(waiting);
        if (failDelete) {
            throw api::OfflineError();
        }
        stored.reset();
    }

    QStringList calls;
    std::optional<QString> stored;
    int top = 22;
    int bottom = 22;
    bool failPatch = false;
    bool failGet = false;
    bool failPut = false;
    bool failDelete = false;
    qint64 latencyMs = 0;

  private:
    // At 0 the task finishes without suspending and no timer has to fire, which is what lets
    // `runTaskNow` drive these calls.
    QCoro::Task<> wait() {
        if (latencyMs > 0) {
            co_await core::delay(timers_, latencyMs);
        }
    }
    core::TimerFactory& timers_;
};

// The letterhead file in memory; writes can be made to fail.
class MemoryLetterheadStore final : public LetterheadFileStore {
  public:
    QCoro::Task<std::optional<QString>> read() override {
        ++reads;
        return core::ready(std::optional<QString>(text));
    }
    QCoro::Task<> write(QString next) override {
        // Thrown inside a coroutine, so the error reaches the caller at the await and not at the
        // call; `text` stays as it was.
        if (failWrites) {
            throw LetterheadStoreError("writes fail in this store");
        }
        text = std::move(next);
        co_return;
    }
    QCoro::Task<> remove() override {
        text.reset();
        return core::ready();
    }

    std::optional<QString> text;
    bool failWrites = false;
    int reads = 0;
};

// The outcome of a task that runs on the virtual timeline.
struct Outcome {
    bool done = false;
    std::exception_ptr failure;
    bool failed() const { return done && failure; }
    bool succeeded() const { return done && !failure; }
};

inline std::shared_ptr<Outcome> follow(QCoro::Task<> task) {
    auto outcome = std::make_shared<Outcome>();
    auto driver = [](QCoro::Task<> t, std::shared_ptr<Outcome> o) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            o->failure = std::current_exception();
        }
        // Set last, so whoever sees `done` also sees the final `failure`.
        o->done = true;
    };
    // The driver's task is dropped; the coroutine's own copy of the pointer keeps the outcome
    // alive. QCoro tasks start at once, so a task that does not wait is done before `follow`
    // returns.
    driver(std::move(task), outcome);
    return outcome;
}

// Runs a task that completes without waiting (memory stores, no latency); rethrows its failure.
inline void runTaskNow(QCoro::Task<> task) {
    const auto outcome = follow(std::move(task));
    if (!outcome->done) {
        throw std::logic_error("the task is still waiting");
    }
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
}

}  // namespace tobrix::statement::testing
