#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "platform/providers/subscription.h"
#include "platform/voice/voice_recorder.h"

namespace tobrix::assistant {

enum class VoicePhase { idle, holding, locked };
enum class VoiceEvent { started, locked, cancelled, tooShort, sent };

// What the composer hands to the controller, fixed for its life.
struct VoiceTakeInputs {
    std::shared_ptr<platform::VoiceRecorder> recorder;
    std::function<bool()> mayRecord;       // the online flag
    std::function<bool()> needsExplainer;  // the microphone explainer comes before the first prompt
    std::function<QCoro::Task<bool>()> explain;
    std::function<void()> onBlocked;  // the user refused the microphone when asked
    std::function<void(VoiceEvent)> onEvent;
    std::function<void(const platform::VoiceTake&)> onTake;  // a clip long enough to send
    core::TimerFactory* timers = nullptr;                    // the event loop's when none
};

// Turns the presses, drags, clicks and key activations on the microphone into at most one
// running take: held (released to send, slid up to lock, slid toward the reading start to
// cancel) or locked (sent by a second activation, or by itself after speech and then 2 s of
// silence). Every take ends within 30 s; clips under 400 ms are not sent. UI thread only.
class VoiceTakeController : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 kTickMs = 100;
    static constexpr double kSpeechLevel = 0.35;
    static constexpr qint64 kMinSpeechMs = 400;
    static constexpr qint64 kSilenceMs = 2000;
    static constexpr qint64 kMaxTakeMs = 30'000;
    static constexpr qint64 kMinClipMs = 400;
    static constexpr qint64 kHoldMs = 250;
    static constexpr double kLockRisePx = 70;
    static constexpr double kCancelSlidePx = 90;

    explicit VoiceTakeController(VoiceTakeInputs inputs, QObject* parent = nullptr);
    ~VoiceTakeController() override;

    // Every change, while not disposed.
    [[nodiscard]] platform::Subscription changes(QObject* context, std::function<void()> onChange) const {
        return listeners_.subscribe(context, std::move(onChange));
    }

    VoicePhase phase() const { return phase_; }
    double level() const { return level_; }
    qint64 elapsedMs() const { return elapsedMs_; }
    bool tooShort() const { return tooShort_; }
    std::optional<platform::MicPermission> permission() const { return permission_; }
    qint64 speechMs() const { return speechMs_; }
    qint64 silenceMs() const { return silenceMs_; }
    bool recording() const { return recording_; }
    bool starting() const { return starting_; }

    bool micUsable() const;
    bool recorderUsable() const;

    // Reads the permission without asking.
    QCoro::Task<> probe();
    // Touch press and release with the events' time stamps in microseconds.
    QCoro::Task<> pressDown(qint64 stampUs);
    void pressUp(qint64 stampUs);
    void touchEnded() { slideCancelled_ = false; }
    void touchCancelled();
    // Movement of the held pointer from the press position: toward the reading start, and up.
    void dragged(double sideways, double upward);
    // Click, key or accessibility activation.
    QCoro::Task<> toggle();
    QCoro::Task<> discard();
    QCoro::Task<> finish(bool send);
    void clearHint();
    void dispose();

  private:
    bool gone(const core::LifetimeGuard::Token& token) const { return !token.isAlive() || disposed_; }
    void notify();
    void report(VoiceEvent event);
    void setPermission(platform::MicPermission permission);
    void lock();
    QCoro::Task<> begin(int pressId, bool locked);
    QCoro::Task<> attempt(int pressId, bool locked);
    void startTake(bool locked);
    void scheduleTick();
    void cancelTicker();
    void tick();
    void endTake();
    void deliver(const std::optional<platform::VoiceTake>& take);

    VoiceTakeInputs inputs_;
    core::TimerFactory& timers_;
    VoicePhase phase_ = VoicePhase::idle;
    double level_ = 0;
    qint64 elapsedMs_ = 0;
    bool tooShort_ = false;
    std::optional<platform::MicPermission> permission_;
    qint64 speechMs_ = 0;
    qint64 silenceMs_ = 0;
    int pressSeq_ = 0;
    int startPressId_ = -1;
    bool lockRequested_ = false;
    bool starting_ = false;
    bool slideCancelled_ = false;
    std::optional<qint64> downStampUs_;
    bool recording_ = false;
    bool disposed_ = false;
    // Two slots for the tick timer, taken in turn: the one firing is never replaced in its
    // own callback.
    std::unique_ptr<core::Timer> ticks_[2];
    int firing_ = 0;
    platform::Listeners<> listeners_;
    core::LifetimeGuard guard_;
};

// Whole seconds left of the 30 s, rounded up: 29,001 ms elapsed gives 1, 30,000 or more 0.
int voiceSecondsLeft(qint64 elapsedMs);

// Elapsed time as "m:ss", minutes not padded: 65,432 ms shows "1:05".
QString voiceClock(qint64 elapsedMs);

}  // namespace tobrix::assistant
