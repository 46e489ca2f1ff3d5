/*
 * Announces the outcome of a save after a delay, and only for the newest save. savedAfter wraps
 * the save so that a failure becomes a value, then starts a timer; when it fires, the outcome is
 * awaited and handed to the success or the error callback. A newer save or dispose makes an older
 * announcement end silently.
 */
#include "features/statement/public/saved_toast_rhythm.h"

namespace tobrix::statement {
namespace {

QCoro::Task<SavedToastRhythm::Outcome> track(QCoro::Task<> save) {
    SavedToastRhythm::Outcome outcome;
    try {
        co_await std::move(save);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

}  // namespace

SavedToastRhythm::SavedToastRhythm(OnSaved onSaved, OnError onError, core::TimerFactory& timers,
                                   qint64 delayMs)
    : onSaved_(std::move(onSaved)), onError_(std::move(onError)), timers_(timers), delayMs_(delayMs) {}

SavedToastRhythm::~SavedToastRhythm() {
    dispose();
}

void SavedToastRhythm::savedAfter(QCoro::Task<> save) {
    Tracked tracked(track(std::move(save)));
    // The timer keeps the id of its own save: a second call moves latest_ from 1 to 2, and the
    // callback holding 1 then does nothing.
    const quint64 id = ++latest_;
    // A timer is never destroyed from its own callback: the callback only leaves it inactive.
    timer_ = timers_.start(delayMs_, [this, id, tracked] {
        if (alive_ && latest_ == id) {
            announceWhenDone(tracked);
        }
    });
}

void SavedToastRhythm::announceWhenDone(Tracked tracked) {
    const quint64 id = latest_;
    auto wait = [](SavedToastRhythm* self, quint64 id, Tracked tracked,
                   core::LifetimeGuard::Token token) -> QCoro::Task<> {
        const SavedToastRhythm::Outcome outcome = co_await tracked;
        // The token is tested first: the object may be gone after the await, and its fields can be
        // read only while it lives.
        if (!token.isAlive() || !self->alive_ || self->latest_ != id) {
            co_return;
        }
        if (outcome.failure) {
            self->onError_(outcome.failure);
        } else {
            self->onSaved_();
        }
    };
    core::spawn(wait(this, id, std::move(tracked), guard_.token()), QStringLiteral("saved message"));
}

void SavedToastRhythm::saved() {
    if (alive_) {
        onSaved_();
    }
}

void SavedToastRhythm::dispose() {
    alive_ = false;
    if (timer_) {
        timer_->cancel();
    }
}

}  // namespace tobrix::statement
