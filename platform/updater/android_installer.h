#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "platform/providers/subscription.h"
#include "platform/updater/update_installer.h"

namespace tobrix::platform {
class HostChannels;
}

namespace tobrix::updater {

inline const QString kUpdaterChannel = QStringLiteral("com.tobrix.wallet/updater");

// The outcome of an "installStatus" report: none for success (0), cancelled for an abort by the
// user (3), a failure for anything else.
std::optional<InstallOutcome> androidStatusOutcome(qint64 status, const std::optional<QString>& message);

// Hands the package to the system installer over the host channel. Channel values carry no maps,
// so the map arguments travel as the text of a JSON object.
class AndroidApkInstaller final : public UpdateInstaller {
  public:
    explicit AndroidApkInstaller(platform::HostChannels& channels);
    ~AndroidApkInstaller() override;

    QCoro::Task<std::optional<UpdateIssue>> readiness() override;
    QCoro::Task<InstallOutcome> install(QString file, QString version) override;
    platform::Subscription lateOutcomes(QObject* context,
                                        std::function<void(const InstallOutcome&)> onOutcome) override;

  private:
    platform::HostChannels& channels_;
    platform::Listeners<InstallOutcome> late_;
};

}  // namespace tobrix::updater
