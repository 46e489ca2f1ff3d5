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
#include "platform/updater/update_http.h"
#include "platform/updater/update_installer.h"
#include "platform/updater/update_state.h"

namespace tobrix::core {
class Clock;
class Timer;
class TimerFactory;
}  // namespace tobrix::core

namespace tobrix::updater {

// The self-updater as the rest of the application sees it.
class Updater {
  public:
    virtual ~Updater() = default;
    virtual const platform::Watched<UpdateState>& state() const = 0;
    // Completes when the check it started or joined ends; never fails.
    virtual QCoro::Task<> check(bool silent = true) = 0;
    // Installs the offer on screen; never fails (every failure becomes a state).
    virtual QCoro::Task<> install() = 0;
    virtual void onResumed() = 0;
};

// Ends the application's event loop with the code (the process when there is no application).
void endApplication(int code);

// "<origin>/v1/version.json?platform=..&channel=stable&current=..[&build=..]".
QUrl versionCheckUri(const QString& origin, const UpdateTarget& target);

// Checks for a release at start, every 6 hours and on resume, and keeps the offer it found.
class UpdateService final : public Updater {
  public:
    static constexpr qint64 kCheckIntervalMs = 21'600'000;
    static constexpr qint64 kCheckTimeoutMs = 20'000;
    static constexpr qint64 kHandoverTimeoutMs = 180'000;
    static constexpr qint64 kExitDelayMs = 1'500;
    static constexpr qint64 kBeforeExitLimitMs = 3'000;

    struct Deps {
        QString origin;
        std::shared_ptr<UpdateHttp> http;
        TrustedKeys keys;
        std::function<QString()> updatesDirectory;
        std::function<QCoro::Task<UpdateTarget>()> loadTarget;
        std::shared_ptr<UpdateInstaller> installer;  // the file route only
        std::shared_ptr<PlayUpdates> play;           // the play route only
        std::shared_ptr<StoreOpener> store;          // a SystemStoreOpener when none
        std::function<QCoro::Task<>()> beforeExit;
        std::function<QCoro::Task<QString>(QString)> sha256;  // sha256OfFile when none
        std::function<void(int)> exit;                        // ends the application's event loop when none
        const core::Clock* clock = nullptr;                   // the system clock when none
        core::TimerFactory* timers = nullptr;                 // Qt timers when none
        std::function<void(const QString&)> log;              // "[update] " lines on stderr when none
    };

    explicit UpdateService(Deps deps);
    ~UpdateService() override;

    const platform::Watched<UpdateState>& state() const override { return state_; }
    QCoro::Task<> check(bool silent = true) override;
    QCoro::Task<> install() override;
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

    void initInstallSide();
    UpdateHttp::Progress progressReporter();
    QCoro::Task<> runInstall();
    QCoro::Task<> openStore(std::optional<QString> url);
    QCoro::Task<> installFromPlay();
    QCoro::Task<> installFile();
    void fail(UpdateIssue issue, const QString& message);
    void refuse(UpdateIssue issue);
    void emitOffer(const UpdateState::Changes& changes);
    void progress(qint64 received, std::optional<qint64> total);
    void armHandoverTimeout();
    void onLateOutcome(const InstallOutcome& outcome);
    void scheduleExit();
    QCoro::Task<> exitNow();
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
    std::unique_ptr<core::Timer> handover_;
    std::unique_ptr<core::Timer> exit_;
    std::unique_ptr<QObject> context_;  // binds the installer's late outcomes to this service
    platform::Subscription lateSubscription_;
};

}  // namespace tobrix::updater
