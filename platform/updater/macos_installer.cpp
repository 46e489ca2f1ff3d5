/*
 * Updates the Mac app by unpacking the new version beside the downloaded zip and leaving the swap
 * to a shell script that outlives this process. readiness() tells whether the running bundle can
 * be replaced where it is. install() finds the bundle again, and unpackAndHandOver() then fills a
 * staging folder, locates the .app in it, writes the script and starts it detached. The script
 * waits for the app to quit before it moves anything, so a handed-over outcome means that the swap
 * is prepared, not done. Failures before that point come back as InstallFailed.
 */
#include "platform/updater/macos_installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace tobrix::updater {
namespace {

const QString kProbeName = QStringLiteral(".tobrix-update-probe");

// Tries a real write in the folder that holds the bundle, since the swap renames and creates
// entries there. For /Applications/X.app the probe goes into /Applications; failing to remove it
// also counts as not writable.
bool canWriteNextTo(const QString& bundle) {
    const QString probe = joinPath(QFileInfo(bundle).path(), kProbeName);
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.close();
    return QFile::remove(probe);
}

// The first top-level folder "*.app" that holds "Contents/MacOS"; links are not followed.
std::optional<QString> findApp(const QString& staging) {
    const QFileInfoList entries = QDir(staging).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.filePath().endsWith(QStringLiteral(".app")) &&
            QFileInfo(joinPath(entry.filePath(), QStringLiteral("Contents/MacOS"))).isDir()) {
            return entry.filePath();
        }
    }
    return std::nullopt;
}

// QSaveFile puts the text in place on commit(), so a failed write does not leave half a script at
// the path.
void writeScript(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
    }
}

// Leftovers of an earlier attempt at the same version must go, or findApp() could pick a stale
// bundle.
void freshFolder(const QString& path) {
    if (QFileInfo::exists(path) && !QDir(path).removeRecursively()) {
        throw std::runtime_error(("cannot remove " + path).toStdString());
    }
    if (!QDir().mkpath(path)) {
        throw std::runtime_error(("cannot create " + path).toStdString());
    }
}

QString thisExecutable() {
    return QCoreApplication::applicationFilePath();
}

qint64 thisProcess() {
    return QCoreApplication::applicationPid();
}

}  // namespace

std::optional<QString> macosBundlePath(const QString& executablePath) {
    const QString marker = QStringLiteral(".app/Contents/MacOS/");
    // The last match picks the innermost bundle when one app is nested in another. For
    // /Applications/Tobrix.app/Contents/MacOS/x, at is 20 and the first 24 characters are
    // /Applications/Tobrix.app.
    const qsizetype at = executablePath.lastIndexOf(marker);
    if (at <= 0) {
        return std::nullopt;
    }
    const QString bundle = executablePath.left(at + 4);  // up to and including ".app"
    // macOS may run a quarantined app from a temporary translocated path, and /Volumes holds
    // mounted disks and images; in neither place is the bundle taken as the installed copy to
    // replace.
    if (!bundle.startsWith(QLatin1Char('/')) || bundle.contains(QStringLiteral("/AppTranslocation/")) ||
        bundle.startsWith(QStringLiteral("/Volumes/"))) {
        return std::nullopt;
    }
    return bundle;
}

// The shell expands nothing inside single quotes, so just the quote itself needs care: it closes
// the string, adds an escaped quote and reopens it. it's becomes 'it'\''s'.
QString shellQuote(const QString& value) {
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString buildMacosSwapScript(const SwapScriptInput& in) {
    // The wait allows 600 sleeps of 0.2 s, about two minutes, then gives up with nothing moved.
    // $OLD is cleared first because mv into an existing folder would nest the bundle inside it.
    // The old app is deleted only after the copy succeeded; otherwise the partial copy is removed
    // and the old one moved back, and the last line opens whichever is in place. $STAGING goes
    // after the copy, since $NEW lies inside it.
    const QStringList lines{
        QStringLiteral("#!/bin/bash"),
        QStringLiteral("# Tobrix Wallet self-update on the Mac (written by the app)."),
        QStringLiteral("# Waits for the old app to quit, swaps the .app, opens the new one."),
        QStringLiteral("set -u"),
        QStringLiteral("PID=") + QString::number(in.pid),
        QStringLiteral("NEW=") + shellQuote(in.newApp),
        QStringLiteral("TARGET=") + shellQuote(in.bundle),
        QStringLiteral("STAGING=") + shellQuote(in.staging),
        QStringLiteral("LOG=") + shellQuote(in.logPath),
        QStringLiteral("OLD=\"$TARGET.before-update\""),
        QStringLiteral("exec >>\"$LOG\" 2>&1"),
        QStringLiteral("echo \"$(date '+%F %T') update: waiting for PID $PID\""),
        QStringLiteral("i=0"),
        QStringLiteral("while kill -0 \"$PID\" 2>/dev/null; do"),
        QStringLiteral("  i=$((i + 1))"),
        QStringLiteral("  if [ \"$i\" -gt 600 ]; then"),
        QStringLiteral("    echo \"the app did not quit - nothing swapped\""),
        QStringLiteral("    exit 1"),
        QStringLiteral("  fi"),
        QStringLiteral("  sleep 0.2"),
        QStringLiteral("done"),
        QStringLiteral("rm -rf \"$OLD\""),
        QStringLiteral("if ! mv \"$TARGET\" \"$OLD\"; then"),
        QStringLiteral("  echo \"old app cannot be moved - nothing swapped\""),
        QStringLiteral("  /usr/bin/open -n \"$TARGET\""),
        QStringLiteral("  exit 1"),
        QStringLiteral("fi"),
        QStringLiteral("if /usr/bin/ditto \"$NEW\" \"$TARGET\"; then"),
        QStringLiteral("  rm -rf \"$OLD\""),
        QStringLiteral("  echo \"new app in place\""),
        QStringLiteral("else"),
        QStringLiteral("  echo \"copy failed - old app restored\""),
        QStringLiteral("  rm -rf \"$TARGET\""),
        QStringLiteral("  mv \"$OLD\" \"$TARGET\""),
        QStringLiteral("fi"),
        QStringLiteral("/usr/bin/xattr -dr com.apple.quarantine \"$TARGET\" 2>/dev/null || true"),
        QStringLiteral("rm -rf \"$STAGING\""),
        QStringLiteral("/usr/bin/open -n \"$TARGET\""),
        QStringLiteral("echo \"$(date '+%F %T') done\""),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

MacosInstaller::MacosInstaller()
    : MacosInstaller(Deps{&thisExecutable, &thisProcess, &runProcess, &startDetached}) {}

// Process start, process id and executable path are reached through deps_, so a caller can replace
// them.
MacosInstaller::MacosInstaller(Deps deps) : deps_(std::move(deps)) {}

QCoro::Task<std::optional<UpdateIssue>> MacosInstaller::readiness() {
    const auto bundle = macosBundlePath(deps_.executablePath());
    if (!bundle || !canWriteNextTo(*bundle)) {
        co_return UpdateIssue::notInApplications;
    }
    co_return std::nullopt;
}

QCoro::Task<InstallOutcome> MacosInstaller::install(QString file, QString version) {
    // Worked out again, so install() does not depend on an earlier readiness() call.
    const auto bundle = macosBundlePath(deps_.executablePath());
    if (!bundle) {
        co_return InstallOutcome(InstallFailed{UpdateIssue::notInApplications, QString()});
    }
    QString failure;
    try {
        auto unpacking = unpackAndHandOver(file, version, *bundle);
        InstallOutcome outcome = co_await std::move(unpacking);
        co_return outcome;
    } catch (const std::exception& error) {
        // freshFolder() and writeScript() report trouble by throwing; the text ends up in the
        // outcome.
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    co_return InstallOutcome(InstallFailed{UpdateIssue::install, failure});
}

// The strings are taken by value so that they stay alive in the coroutine frame across the awaits.
QCoro::Task<InstallOutcome> MacosInstaller::unpackAndHandOver(QString file, QString version, QString bundle) {
    const QString updates = QFileInfo(file).path();
    // Version 1.2.0 unpacks into macos-1.2.0 in the zip's folder. The log and the script go beside
    // that folder, not inside it, because the script deletes it while running.
    const QString staging = joinPath(updates, QStringLiteral("macos-") + version);
    freshFolder(staging);

    auto unzip = deps_.run(QStringLiteral("/usr/bin/ditto"),
                           QStringList{QStringLiteral("-x"), QStringLiteral("-k"), file, staging});
    const ProcessResult unpacked = co_await std::move(unzip);
    if (unpacked.exitCode != 0) {
        co_return InstallOutcome(
            InstallFailed{UpdateIssue::install, QStringLiteral("ditto: ") + unpacked.errorOutput});
    }
    const auto app = findApp(staging);
    if (!app) {
        co_return InstallOutcome(InstallFailed{UpdateIssue::install, QStringLiteral("no .app in the zip")});
    }
    SwapScriptInput input;
    input.logPath = joinPath(updates, QStringLiteral("macos-update.log"));
    input.newApp = *app;
    input.pid = deps_.processId();
    input.staging = staging;
    input.bundle = bundle;
    const QString script = joinPath(updates, QStringLiteral("tobrix-update.sh"));
    writeScript(script, buildMacosSwapScript(input));

    // Passing the script to bash as an argument means the file needs no execute permission.
    auto starting = deps_.detach(QStringLiteral("/bin/bash"), QStringList{script});
    co_await std::move(starting);
    co_return InstallOutcome(InstallHandedOver{true});
}

}  // namespace tobrix::updater
