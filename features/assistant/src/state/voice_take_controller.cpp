/*
 * Runs one microphone take from press to finished clip. A press or activation goes through begin()
 * and attempt(), which wait for the permission, a possible explainer and the recorder before
 * startTake() opens the take; a ticker then samples the recorder until finish() closes the take
 * and deliver() passes the clip on or deletes it. Pointer events go on arriving during those
 * waits, so pressSeq_ goes up as presses begin and end, and a pending start compares it with its
 * own id to see whether its press is over. Code that resumes after a wait checks the lifetime
 * token before it uses members.
 */
#include "features/assistant/src/state/voice_take_controller.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tobrix::assistant {

using platform::MicPermission;

VoiceTakeController::VoiceTakeController(VoiceTakeInputs inputs, QObject* parent)
    : QObject(parent),
      inputs_(std::move(inputs)),
      timers_(inputs_.timers != nullptr ? *inputs_.timers : core::QtTimerFactory::instance()) {}

VoiceTakeController::~VoiceTakeController() {
    dispose();
}

bool VoiceTakeController::micUsable() const {
    return (!inputs_.mayRecord || inputs_.mayRecord()) && recorderUsable();
}

// permission_ is empty until a first answer arrives, and empty differs from unavailable, so an
// unasked or refused microphone still counts as usable and a press can bring up the prompt.
bool VoiceTakeController::recorderUsable() const {
    return inputs_.recorder && inputs_.recorder->available() && permission_ != MicPermission::unavailable;
}

void VoiceTakeController::notify() {
    if (!disposed_) {
        listeners_.notify();
    }
}

void VoiceTakeController::report(VoiceEvent event) {
    if (!disposed_ && inputs_.onEvent) {
        inputs_.onEvent(event);
    }
}

void VoiceTakeController::setPermission(MicPermission permission) {
    if (permission_ != permission) {
        permission_ = permission;
        notify();
    }
}

void VoiceTakeController::lock() {
    if (recording_ && phase_ != VoicePhase::locked) {
        phase_ = VoicePhase::locked;
        report(VoiceEvent::locked);
        notify();
    }
}

QCoro::Task<> VoiceTakeController::probe() {
    const core::LifetimeGuard::Token token = guard_.token();
    if (!inputs_.recorder) {
        co_return;
    }
    auto call = inputs_.recorder->permission();
    const MicPermission permission = co_await std::move(call);
    if (!gone(token)) {
        setPermission(permission);
    }
}

// Lets one start run at a time. starting_ stays set through the waits of attempt(), so a second
// press meanwhile returns here without touching startPressId_ or lockRequested_, which belong to
// the pending start.
QCoro::Task<> VoiceTakeController::begin(int pressId, bool locked) {
    if ((inputs_.mayRecord && !inputs_.mayRecord()) || recording_ || starting_ || !inputs_.recorder) {
        co_return;
    }
    starting_ = true;
    startPressId_ = pressId;
    lockRequested_ = locked;
    const core::LifetimeGuard::Token token = guard_.token();
    try {
        auto steps = attempt(pressId, locked);
        co_await std::move(steps);
    } catch (...) {
        if (token.isAlive()) {
            starting_ = false;
        }
        throw;
    }
    if (token.isAlive()) {
        starting_ = false;
    }
}

// The steps of one start attempt; returning is "stop", begin() clears `starting` afterwards.
QCoro::Task<> VoiceTakeController::attempt(int pressId, bool locked) {
    const core::LifetimeGuard::Token token = guard_.token();
    // The recorder outlives the controller's own waits, also when the controller goes.
    const std::shared_ptr<platform::VoiceRecorder> recorder = inputs_.recorder;
    auto check = recorder->permission();
    const MicPermission permission = co_await std::move(check);
    if (gone(token)) {
        co_return;
    }
    if (permission == MicPermission::unavailable) {
        setPermission(permission);
        co_return;
    }
    if (permission == MicPermission::granted) {
        setPermission(permission);
        // Example: press 1 is released after 400 ms while the permission check is pending.
        // pressSeq_ is then 2 and lockRequested_ still false, so the start stops here; after 120
        // ms pressUp() would have set lockRequested_ and the start would go on.
        if (pressId != pressSeq_ && !lockRequested_ && !locked) {
            co_return;  // the press ended, and it was not a quick tap
        }
    } else {
        // The recorder does not tell "never asked" from "refused": ask, after the explainer.
        if (inputs_.needsExplainer && inputs_.needsExplainer() && inputs_.explain) {
            auto explainer = inputs_.explain();
            const bool agreed = co_await std::move(explainer);
            if (!token.isAlive()) {
                co_return;
            }
            if (!agreed) {
                lockRequested_ = false;
                co_return;
            }
            if (disposed_) {
                co_return;
            }
        }
        auto prompt = recorder->request();
        const MicPermission answer = co_await std::move(prompt);
        if (gone(token)) {
            co_return;
        }
        setPermission(answer);
        if (answer != MicPermission::granted) {
            lockRequested_ = false;
            if (answer == MicPermission::denied && inputs_.onBlocked) {
                inputs_.onBlocked();
            }
            co_return;
        }
        if (!locked && pressId != pressSeq_) {
            // The finger was lifted while the prompt was up: the next press records.
            lockRequested_ = false;
            co_return;
        }
    }
    // Asked again because the waits above can last as long as the user takes to answer, and
    // recording may have been ruled out since begin().
    if (inputs_.mayRecord && !inputs_.mayRecord()) {
        lockRequested_ = false;
        co_return;
    }
    auto start = recorder->start();
    const bool started = co_await std::move(start);
    if (gone(token)) {
        if (started) {
            core::spawn(recorder->cancel(), QStringLiteral("voice take after dispose"));
        }
        co_return;
    }
    if (!started) {
        lockRequested_ = false;
        co_return;
    }
    // A long press that ended while the recorder was starting leaves it running with no finger
    // down. starting_ stays set until the cancel is answered, so no new start overlaps it.
    if (pressId != pressSeq_ && !locked && !lockRequested_) {
        lockRequested_ = false;
        auto cancel = recorder->cancel();
        co_await std::move(cancel);
        co_return;
    }
    startTake(locked || lockRequested_);
}

void VoiceTakeController::startTake(bool locked) {
    lockRequested_ = false;
    recording_ = true;
    tooShort_ = false;
    speechMs_ = 0;
    silenceMs_ = 0;
    level_ = 0;
    elapsedMs_ = 0;
    phase_ = locked ? VoicePhase::locked : VoicePhase::holding;
    report(VoiceEvent::started);
    if (locked) {
        report(VoiceEvent::locked);
    }
    cancelTicker();
    scheduleTick();
    notify();
}

// Arms the slot that is not firing: with firing_ at 0 it fills slot 1, whose callback sets firing_
// to 1 and arms slot 0.
void VoiceTakeController::scheduleTick() {
    const int next = 1 - firing_;
    ticks_[next] = timers_.start(kTickMs, [this, next] {
        firing_ = next;
        if (!recording_) {
            return;
        }
        // Rearmed before tick(), because tick() may end the take, and cancelTicker() then reaches
        // the new timer as well.
        scheduleTick();
        tick();
    });
}

void VoiceTakeController::cancelTicker() {
    for (auto& timer : ticks_) {
        if (timer) {
            timer->cancel();
        }
    }
}

void VoiceTakeController::tick() {
    if (!recording_) {
        return;
    }
    const double sampled = inputs_.recorder->level();
    const qint64 elapsed = inputs_.recorder->elapsedMs();
    // Each tick counts 100 ms, whatever time really passed.
    if (sampled >= kSpeechLevel) {
        // speechMs_ adds up over the whole take and pauses do not reset it, while one loud sample
        // restarts silenceMs_. In a locked take, four loud ticks give 400 ms of speech and twenty
        // quiet ones after them 2000 ms of silence, which ends it.
        speechMs_ += kTickMs;
        silenceMs_ = 0;
    } else {
        silenceMs_ += kTickMs;
    }
    level_ = std::isfinite(sampled) ? std::clamp(sampled, 0.0, 1.0) : 0.0;
    elapsedMs_ = elapsed;
    notify();
    const bool quietAfterSpeech =
        phase_ == VoicePhase::locked && speechMs_ >= kMinSpeechMs && silenceMs_ >= kSilenceMs;
    if (quietAfterSpeech || elapsed >= kMaxTakeMs) {
        core::spawn(finish(true), QStringLiteral("voice take"));
    }
}

void VoiceTakeController::endTake() {
    recording_ = false;
    cancelTicker();
    phase_ = VoicePhase::idle;
    level_ = 0;
    elapsedMs_ = 0;
    notify();
}

// Works once per take: endTake() drops recording_ before the first wait, so a second finish(),
// from a tick or a release, returns at once.
QCoro::Task<> VoiceTakeController::finish(bool send) {
    if (!recording_) {
        co_return;
    }
    const core::LifetimeGuard::Token token = guard_.token();
    const std::shared_ptr<platform::VoiceRecorder> recorder = inputs_.recorder;
    // The composer returns to its idle look at once, before the recorder answers.
    endTake();
    if (!send) {
        auto cancel = recorder->cancel();
        co_await std::move(cancel);
        co_return;
    }
    auto stop = recorder->stop();
    const std::optional<platform::VoiceTake> take = co_await std::move(stop);
    if (gone(token)) {
        // Nobody will send it: the clip does not stay on disk.
        if (take) {
            QFile::remove(take->path);
        }
        co_return;
    }
    deliver(take);
}

// No clip and a short clip both raise the hint; 399 ms is too short, 400 ms is sent. The hint
// stays until clearHint() or the next take.
void VoiceTakeController::deliver(const std::optional<platform::VoiceTake>& take) {
    if (!take || take->durationMs < kMinClipMs) {
        if (take) {
            QFile::remove(take->path);  // a clip that is not sent is not kept
        }
        tooShort_ = true;
        report(VoiceEvent::tooShort);
        notify();
        return;
    }
    report(VoiceEvent::sent);
    if (inputs_.onTake) {
        inputs_.onTake(*take);
    }
}

QCoro::Task<> VoiceTakeController::pressDown(qint64 stampUs) {
    if (slideCancelled_) {
        co_return;
    }
    ++pressSeq_;
    downStampUs_ = stampUs;
    if (phase_ != VoicePhase::locked) {
        auto start = begin(pressSeq_, false);
        co_await std::move(start);
    }
}

// Stamps are in microseconds: down at 1,000,000 and up at 1,249,000 is 249 ms, a tap that locks
// the take; up at 1,250,000 is 250 ms, a hold that sends it. Without a down stamp the press counts
// as 0 ms, a tap.
void VoiceTakeController::pressUp(qint64 stampUs) {
    const int press = pressSeq_;
    ++pressSeq_;
    const std::optional<qint64> down = std::exchange(downStampUs_, std::nullopt);
    if (phase_ == VoicePhase::locked) {
        return;
    }
    const qint64 heldMs = down ? (stampUs - *down) / 1000 : 0;
    if (recording_) {
        if (heldMs >= kHoldMs) {
            core::spawn(finish(true), QStringLiteral("voice take"));
        } else {
            lock();  // a quick tap starts a hands-free take
        }
    } else if (!slideCancelled_ && heldMs < kHoldMs && press == startPressId_) {
        lockRequested_ = true;  // the pending start begins locked
    }
}

// Raising pressSeq_ makes the pending start of a held press see that press as over. A locked take
// survives, as it no longer depends on the finger.
void VoiceTakeController::touchCancelled() {
    slideCancelled_ = false;
    ++pressSeq_;
    downStampUs_.reset();
    if (recording_ && phase_ != VoicePhase::locked) {
        core::spawn(finish(false), QStringLiteral("voice take"));
    }
}

void VoiceTakeController::dragged(double sideways, double upward) {
    if (!recording_ || phase_ == VoicePhase::locked) {
        return;
    }
    // Up is tested first, so a diagonal drag past both limits, 75 px up and 95 px sideways, locks.
    if (upward >= kLockRisePx) {
        lock();
    } else if (sideways >= kCancelSlidePx) {
        slideCancelled_ = true;
        report(VoiceEvent::cancelled);
        core::spawn(finish(false), QStringLiteral("voice take"));
    }
}

QCoro::Task<> VoiceTakeController::toggle() {
    switch (phase_) {
        case VoicePhase::locked: {
            auto send = finish(true);
            co_await std::move(send);
            break;
        }
        case VoicePhase::holding:
            lock();
            break;
        case VoicePhase::idle: {
            ++pressSeq_;
            auto start = begin(pressSeq_, true);
            co_await std::move(start);
            break;
        }
    }
}

QCoro::Task<> VoiceTakeController::discard() {
    if (!recording_) {
        co_return;
    }
    report(VoiceEvent::cancelled);
    auto cancel = finish(false);
    co_await std::move(cancel);
}

void VoiceTakeController::clearHint() {
    if (tooShort_) {
        tooShort_ = false;
        notify();
    }
}

// Can be called again, as the destructor does after an explicit call. disposed_ is set first so
// that nothing from here on notifies or reports.
void VoiceTakeController::dispose() {
    if (disposed_) {
        return;
    }
    disposed_ = true;
    cancelTicker();
    if (recording_) {
        recording_ = false;
        phase_ = VoicePhase::idle;
        core::spawn(inputs_.recorder->cancel(), QStringLiteral("voice take on dispose"));
    }
}

// Rounding up pairs with voiceClock() rounding down: at 9,999 ms this gives (20,001 + 999) / 1000
// = 21 while the clock shows 0:09, so the two add up to 30. The clamp keeps an overrun from going
// negative.
int voiceSecondsLeft(qint64 elapsedMs) {
    const qint64 left =
        std::clamp<qint64>(VoiceTakeController::kMaxTakeMs - elapsedMs, 0, VoiceTakeController::kMaxTakeMs);
    return static_cast<int>((left + 999) / 1000);
}

QString voiceClock(qint64 elapsedMs) {
    const qint64 seconds = elapsedMs / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace tobrix::assistant
