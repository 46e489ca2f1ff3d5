#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/util/async.h"
#include "platform/providers/watched.h"
#include "platform/updater/manifest_trust.h"
#include "platform/updater/release_manifest.h"
#include "platform/updater/update_state.h"

namespace tobrix::core {
class Clock;
class Timer;
class TimerFactory;
}  // namespace tobrix::core

namespace tobrix::updater {

class UpdateHttp;

// Google Play's in-app update, as the check needs it.
class PlayUpdates {
  public:
    virtual ~PlayUpdates() = default;
    virtual QCoro::Task<bool> isAvailable() = 0;
};

// The self-updater as the rest of the application sees it.
class Updater {
  public:
    virtual ~Updater() = default;
    virtual const platform::Watched<UpdateState>& state() const = 0;
    // Completes when the check it started or joined ends; never fails.
    virtual QCoro::Task<> check(bool silent = true) = 0;
    virtual void onResumed() = 0;
};

// "<origin>/v1/version.json?platform=..&channel=stable&current=..[&build=..]".
QUrl versionCheckUri(const QString& origin, const UpdateTarget& target);

// Checks for a release at start, every 6 hours and on resume, and keeps the offer it found.
class UpdateService final : public Updater {
  public:
    static constexpr qint64 kCheckIntervalMs = 21'600'000;
    static constexpr qint64 kCheckTimeoutMs = 20'000;

    struct Deps {
        QString origin;
        std::shared_ptr<UpdateHttp> http;
        TrustedKeys keys;
        std::function<QString()> updatesDirectory;
        std::function<QCoro::Task<UpdateTarget>()> loadTarget;
        std::shared_ptr<PlayUpdates> play;  // the play route only
        std::function<QCoro::Task<>()> beforeExit;
        const core::Clock* clock = nullptr;       // the system clock when none
        core::TimerFactory* timers = nullptr;     // Qt timers when none
        std::function<void(const QString&)> log;  // "[update] " lines on stderr when none
    };

    explicit UpdateService(Deps deps);
    ~UpdateService() override;

    const platform::Watched<UpdateState>& state() const override { return state_; }
    QCoro::Task<> check(bool silent = true) override;
    void onResumed() override;

    // Arms the 6-hour check (once) and checks now; returns at once.
    void start();

    // Deletes downloaded release files ("TobrixWallet-*") and staging folders ("macos-*") in the
    // updates folder, except `keep` and its ".part"; links and everything else stay. Never fails.
    void cleanUpdates(const QString& keep = QString());

  private:
    struct Offer {
        UpdateState state;
        std::optional<UpdateFile> file;
        std::optional<QString> storeUrl;
    };

    QCoro::Task<> runAndRelease();
    QCoro::Task<> runCheck(UpdateState base);
    QCoro::Task<> evaluate(UpdateTarget target, ReleaseManifest manifest);
    QCoro::Task<UpdateTarget> releaseTarget();
    QCoro::Task<UpdateTarget> loadTargetOnce();
    void failCheck(const UpdateState& base, const QString& text, bool invalid);
    void emitState(UpdateState next);
    void emitCheck(UpdateState next);
    void clearOffer();
    void armPeriodic();
    void log(const QString& line) const;
    QDateTime now() const;

    Deps deps_;
    platform::Watched<UpdateState> state_;
    std::optional<Offer> offer_;
    std::optional<QString> offerKid_;
    core::SharedTask<void> running_;
    UpdateState base_;
    bool userAsked_ = false;
    bool installing_ = false;  // set while an install runs
    core::SharedTask<UpdateTarget> target_;
    std::unique_ptr<core::Timer> periodic_;
};

}  // namespace tobrix::updater
