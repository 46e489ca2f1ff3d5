#pragma once

#include <QStringList>

#include "platform/updater/update_installer.h"

namespace tobrix::updater {

// The silent-install switches of the setup program, with its log in the updates folder.
QStringList windowsSetupArguments(const QString& updatesDirectory);

// Starts the downloaded setup program, which closes the running app and installs the release.
class WindowsInstaller final : public UpdateInstaller {
  public:
    explicit WindowsInstaller(StartDetached detach = &startDetached);
    QCoro::Task<InstallOutcome> install(QString file, QString version) override;

  private:
    StartDetached detach_;
};

}  // namespace tobrix::updater
