#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

#include "platform/providers/subscription.h"
#include "platform/updater/update_state.h"

namespace tobrix::updater {

struct InstallFailed {
    UpdateIssue issue = UpdateIssue::install;
    QString message;
    bool operator==(const InstallFailed&) const = default;
};
struct InstallHandedOver {
    // True when what was started closes and restarts the application.
    bool restarting = false;
    bool operator==(const InstallHandedOver&) const = default;
};
using InstallOutcome = std::variant<InstallFailed, InstallHandedOver>;

// Installs a verified release file on one platform.
class UpdateInstaller {
  public:
    virtual ~UpdateInstaller() = default;
    // None when it can install now, else what prevents it.
    virtual QCoro::Task<std::optional<UpdateIssue>> readiness();
    // Platform failures come back as InstallFailed.
    virtual QCoro::Task<InstallOutcome> install(QString file, QString version) = 0;
    // Outcomes that arrive after a hand-over; none for most installers.
    virtual platform::Subscription lateOutcomes(QObject* context,
                                                std::function<void(const InstallOutcome&)> onOutcome);
};

enum class PlayUpdateResult { started, declined, unavailable };

// Google Play's in-app update.
class PlayUpdates {
  public:
    virtual ~PlayUpdates() = default;
    virtual QCoro::Task<bool> isAvailable() = 0;
    virtual QCoro::Task<PlayUpdateResult> update() = 0;
};

// Where Google Play's in-app update service cannot be reached (every build made here).
class UnavailablePlayUpdates final : public PlayUpdates {
  public:
    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<PlayUpdateResult> update() override;
};

// Opens a store page in the application that handles such links.
class StoreOpener {
  public:
    virtual ~StoreOpener() = default;
    virtual QCoro::Task<bool> open(QString url) = 0;
};

class SystemStoreOpener final : public StoreOpener {
  public:
    using Open = std::function<bool(const QUrl&)>;
    // By default QDesktopServices::openUrl.
    explicit SystemStoreOpener(Open open = {});
    QCoro::Task<bool> open(QString url) override;

  private:
    Open open_;
};

// "dir/name", with one "/" unless the directory already ends with one.
QString joinPath(const QString& directory, const QString& name);

struct ProcessResult {
    int exitCode = 0;
    QString errorOutput;
};
using RunProcess = std::function<QCoro::Task<ProcessResult>(QString program, QStringList arguments)>;
using StartDetached = std::function<QCoro::Task<>(QString program, QStringList arguments)>;

// Runs the program and waits for it. A program that cannot start gives exit code -1 and the reason.
QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments);
// Starts the program so that it outlives the application; fails when it cannot start.
QCoro::Task<> startDetached(QString program, QStringList arguments);

}  // namespace tobrix::updater
