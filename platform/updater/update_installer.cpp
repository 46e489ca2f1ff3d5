/*
 * Gives the default answers of the installer interfaces and the helpers that platform installers
 * use to open links and run programs. The defaults report "ready", "no late outcomes" and "Play
 * unavailable", so an installer overrides only what differs. runProcess turns QProcess signals
 * into one awaited result through a shared ProcessWait, while startDetached launches a program
 * without waiting for its end.
 */
#include "platform/updater/update_installer.h"

#include <QDesktopServices>
#include <QProcess>
#include <memory>
#include <stdexcept>

#include "core/src/util/async.h"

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

// An empty function is replaced here, so open() can call open_ without a test.
SystemStoreOpener::SystemStoreOpener(Open open) : open_(std::move(open)) {
    if (!open_) {
        open_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
}

// An exception from the opener counts as "not opened", so callers have one failure path.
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

namespace {

// Ends when the process has finished or could not start at all.
struct ProcessWait {
    // Set by whichever signal ends the wait; runProcess reads it before it suspends.
    bool done = false;
    bool failedToStart = false;
    core::Wakeup wake;
};

void watchProcess(QProcess& process, const std::shared_ptr<ProcessWait>& wait) {
    QObject::connect(&process, &QProcess::finished, &process, [wait] {
        wait->done = true;
        wait->wake.notify();
    });
    // QProcess does not emit finished when the start fails, so that error must end the wait
    // itself. Other errors, such as a crash, are left to finished.
    QObject::connect(&process, &QProcess::errorOccurred, &process, [wait](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            wait->done = true;
            wait->failedToStart = true;
            wait->wake.notify();
        }
    });
}

}  // namespace

// The waiter resumes inside the process's own signal: the process is deleted after it returns.
struct ProcessLaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments) {
    const std::unique_ptr<QProcess, ProcessLaterDeleter> owned(new QProcess());
    QProcess& process = *owned;
    process.setProgram(program);
    process.setArguments(arguments);
    const auto wait = std::make_shared<ProcessWait>();
    // Must come before start(), which may report a failure at once. For the same reason done is
    // tested before waiting.
    watchProcess(process, wait);
    process.start();
    if (!wait->done) {
        co_await wait->wake.wait();
    }
    if (wait->failedToStart) {
        ProcessResult failed;
        failed.exitCode = -1;
        failed.errorOutput = process.errorString();
        co_return failed;
    }
    ProcessResult result;
    // A crashed program has no meaningful exit code and gets -1, the same value as one that never
    // started.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.errorOutput = QString::fromUtf8(process.readAllStandardError());
    co_return result;
}

QCoro::Task<> startDetached(QString program, QStringList arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The null devices keep the detached program off this application's streams, which end with
    // it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw std::runtime_error(("cannot start " + program + ": " + process.errorString()).toStdString());
    }
    co_return;
}

}  // namespace tobrix::updater
