#pragma once

#include <QCoroTask>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <memory>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"

namespace tobrix::statement {

// Announces saved changes in a calm rhythm: a burst of saves gives one message, no earlier than
// 800 ms after the last change and not before that change's save finished; only the last save's
// outcome is announced.
class SavedToastRhythm {
  public:
    using OnSaved = std::function<void()>;
    using OnError = std::function<void(std::exception_ptr)>;

    static constexpr qint64 kDelayMs = 800;

    SavedToastRhythm(OnSaved onSaved, OnError onError,
                     core::TimerFactory& timers = core::QtTimerFactory::instance(),
                     qint64 delayMs = kDelayMs);
    ~SavedToastRhythm();
    SavedToastRhythm(const SavedToastRhythm&) = delete;
    SavedToastRhythm& operator=(const SavedToastRhythm&) = delete;

    // Tracks the save; its outcome is announced unless a later save comes first.
    void savedAfter(QCoro::Task<> save);
    // Announces success at once.
    void saved();
    // Nothing is announced any more.
    void dispose();

    // How a tracked save ended: its failure, none on success.
    struct Outcome {
        std::exception_ptr failure;
    };

  private:
    // Never fails itself.
    using Tracked = core::SharedTask<Outcome>;

    void announceWhenDone(Tracked tracked);

    OnSaved onSaved_;
    OnError onError_;
    core::TimerFactory& timers_;
    qint64 delayMs_;
    std::unique_ptr<core::Timer> timer_;
    quint64 latest_ = 0;
    bool alive_ = true;
    core::LifetimeGuard guard_;
};

}  // namespace tobrix::statement
