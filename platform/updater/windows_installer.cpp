/*
 * Starts a downloaded Windows setup program with silent switches and reports the result as an
 * install outcome. A start that completes counts as handed over, not as installed, and an
 * exception from it becomes a failed outcome with its text.
 */
#include "platform/updater/windows_installer.h"

#include <QFileInfo>

namespace tobrix::updater {

QStringList windowsSetupArguments(const QString& updatesDirectory) {
    return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
            QStringLiteral("/CLOSEAPPLICATIONS"),
            QStringLiteral("/LOG=") + joinPath(updatesDirectory, QStringLiteral("setup.log"))};
}

WindowsInstaller::WindowsInstaller(StartDetached detach) : detach_(std::move(detach)) {}

QCoro::Task<InstallOutcome> WindowsInstaller::install(QString file, QString version) {
    Q_UNUSED(version);
    QString failure;
    try {
        // The updates folder is taken from the file's own path, so setup.log lands beside the
        // setup program.
        auto starting = detach_(file, windowsSetupArguments(QFileInfo(file).path()));
        co_await std::move(starting);
        co_return InstallOutcome(InstallHandedOver{true});
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    co_return InstallOutcome(InstallFailed{UpdateIssue::install, failure});
}

}  // namespace tobrix::updater
