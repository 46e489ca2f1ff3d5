#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/updater/update_installer.h"

namespace tobrix::updater {

// The .app bundle around a running executable ("/Applications/X.app/Contents/MacOS/X" gives
// "/Applications/X.app"); none where the bundle cannot be replaced (a relative path, a translocated
// copy, a mounted volume).
std::optional<QString> macosBundlePath(const QString& executablePath);

// The value between single quotes, so that the shell reads it back unchanged.
QString shellQuote(const QString& value);

struct SwapScriptInput {
    QString logPath;
    QString newApp;
    qint64 pid = 0;
    QString staging;
    QString bundle;
};
// The script that waits for the app to quit, swaps the bundle and opens the new one.
QString buildMacosSwapScript(const SwapScriptInput& input);

// Unpacks the release ZIP next to the updates and leaves the swap to a detached script.
class MacosInstaller final : public UpdateInstaller {
  public:
    struct Deps {
        std::function<QString()> executablePath;
        std::function<qint64()> processId;
        RunProcess run;
        StartDetached detach;
    };
    // Without arguments: this process, runProcess and startDetached.
    MacosInstaller();
    explicit MacosInstaller(Deps deps);

    QCoro::Task<std::optional<UpdateIssue>> readiness() override;
    QCoro::Task<InstallOutcome> install(QString file, QString version) override;

  private:
    QCoro::Task<InstallOutcome> unpackAndHandOver(QString file, QString version, QString bundle);
    Deps deps_;
};

}  // namespace tobrix::updater
