#include "platform/updater/update_installer.h"

#include <QCoroProcess>
#include <QDesktopServices>
#include <QProcess>
#include <stdexcept>

namespace tobrix::updater {

QCoro::Task<std::optional<UpdateIssue>> UpdateInstaller::readiness() {
    co_return std::nullopt;
}

platform::Subscription UpdateInstaller::lateOutcomes(QObject*, std::function<void(const InstallOutcome&)>) {
    return {};
}

QCoro::Task<bool> UnavailablePlayUpdates::isAvailable() {
    co_return false;
}

QCoro::Task<PlayUpdateResult> UnavailablePlayUpdates::update() {
    co_return PlayUpdateResult::unavailable;
}

SystemStoreOpener::SystemStoreOpener(Open open) : open_(std::move(open)) {
    if (!open_) {
        open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
}

QCoro::Task<bool> SystemStoreOpener::open(QString url) {
    bool opened = false;
    try {
        opened = open_(QUrl(url, QUrl::StrictMode));
    } catch (...) {
        opened = false;
    }
    co_return opened;
}

QString joinPath(const QString& directory, const QString& name) {
    return directory.endsWith(QLatin1Char('/')) ? directory + name : directory + QLatin1Char('/') + name;
}

QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    auto started = qCoro(process).start();
    const bool ok = co_await std::move(started);
    if (!ok) {
        co_return ProcessResult{-1, process.errorString()};
    }
    auto finished = qCoro(process).waitForFinished(-1);
    co_await std::move(finished);
    ProcessResult result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.errorOutput = QString::fromUtf8(process.readAllStandardError());
    co_return result;
}

QCoro::Task<> startDetached(QString program, QStringList arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw std::runtime_error(("cannot start " + program + ": " + process.errorString()).toStdString());
    }
    co_return;
}

}  // namespace tobrix::updater
