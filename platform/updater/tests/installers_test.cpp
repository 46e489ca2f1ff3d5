/*
 * Checks how a downloaded update is passed on to macOS, Windows and Android, with fakes standing
 * in for the system. The macOS swap script is first compared as text, then run under bash with
 * fake tools in a temporary folder; the installer that writes it gets fake functions for running
 * and starting processes. Windows gets a fake launcher, and Android a fake host that answers
 * channel calls. Coroutines are driven to their end by runTask, so results compare as plain
 * values. The last test runs the real process helpers.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "core/src/util/json.h"
#include "platform/channel/method_channel.h"
#include "platform/updater/android_installer.h"
#include "platform/updater/macos_installer.h"
#include "platform/updater/windows_installer.h"
#include "testing/run_task.h"

namespace tobrix::updater {
namespace {

using tobrix::test::runTask;

// A file that is missing or cannot be opened reads as empty. GivesUpWhenTheAppDoesNotQuit leans on
// this when it expects that no fake tool was called.
QByteArray readInstallerFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first and replaces what the file held before. ASSERT_TRUE leaves only
// this helper, so after a failed open the test is marked as failed but goes on.
void writeInstallerFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable) {
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
}

// A null second member means that no bundle may be found. The refused paths are a mounted volume,
// the AppTranslocation folder from which macOS runs quarantined apps, a relative path, a bundle
// with no name before .app, and a program outside a bundle. With one bundle nested in another, the
// inner one, which holds the executable directly, is the answer.
TEST(MacosBundlePath, FindsAReplaceableBundle) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"/Applications/Tobrix Wallet.app/Contents/MacOS/Tobrix Wallet", "/Applications/Tobrix Wallet.app"},
        {"/Users/a/Apps/X.app/Contents/MacOS/Y.app/Contents/MacOS/Y",
         "/Users/a/Apps/X.app/Contents/MacOS/Y.app"},
        {"/Volumes/Tobrix/Tobrix.app/Contents/MacOS/Tobrix", nullptr},
        {"/private/var/folders/x/AppTranslocation/1/d/Tobrix.app/Contents/MacOS/Tobrix", nullptr},
        {"Tobrix.app/Contents/MacOS/Tobrix", nullptr},
        {".app/Contents/MacOS/Tobrix", nullptr},
        {"/usr/bin/tobrix-wallet", nullptr},
    };
    for (const auto& [path, bundle] : cases) {
        SCOPED_TRACE(path);
        const auto found = macosBundlePath(QString::fromUtf8(path));
        if (bundle) {
            EXPECT_EQ(found, QString::fromUtf8(bundle));
        } else {
            EXPECT_FALSE(found);
        }
    }
}

// Single quotes switch off expansion in the shell, so only a quote inside the value needs care:
// close the string, add an escaped quote, open it again. That turns it's into 'it'\''s'.
TEST(ShellQuote, TheShellReadsTheValueBackUnchanged) {
    EXPECT_EQ(shellQuote(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    for (const QString& value :
         {QStringLiteral("/Applications/Tobrix Wallet.app"), QStringLiteral("O'Brien's \"app\""),
          QStringLiteral("$(touch /tmp/x) `id` $HOME ; rm -rf /"), QStringLiteral("''"), QString()}) {
        SCOPED_TRACE(value.toStdString());
        QProcess bash;
        bash.start(QStringLiteral("/bin/bash"),
                   {QStringLiteral("-c"), QStringLiteral("printf %s ") + shellQuote(value)});
        ASSERT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(bash.readAllStandardOutput()), value);
    }
}

SwapScriptInput sampleInput() {
    return {QStringLiteral("/u/updates/macos-update.log"),
            QStringLiteral("/u/updates/macos-1.5.0/Tobrix.app"), 4242,
            QStringLiteral("/u/updates/macos-1.5.0"), QStringLiteral("/Applications/Tobrix's.app")};
}

TEST(MacosSwapScript, ExactText) {
    // The order of steps keeps a usable app on disk. The script waits for the process to end, at
    // most 600 sleeps of 0.2 s or about 120 s, renames the old bundle, and deletes it only after
    // ditto succeeded; after a failed copy it is renamed back. Staging is removed after the copy
    // because ditto reads from it. runScript replaces the tool paths and the text "-gt 600", so a
    // change to those needs the same change there.
    const QString expected = QStringLiteral(
        "#!/bin/bash\n"
        "# Tobrix Wallet self-update on the Mac (written by the app).\n"
        "# Waits for the old app to quit, swaps the .app, opens the new one.\n"
        "set -u\n"
        "PID=4242\n"
        "NEW='/u/updates/macos-1.5.0/Tobrix.app'\n"
        "TARGET='/Applications/Tobrix'\\''s.app'\n"
        "STAGING='/u/updates/macos-1.5.0'\n"
        "LOG='/u/updates/macos-update.log'\n"
        "OLD=\"$TARGET.before-update\"\n"
        "exec >>\"$LOG\" 2>&1\n"
        "echo \"$(date '+%F %T') update: waiting for PID $PID\"\n"
        "i=0\n"
        "while kill -0 \"$PID\" 2>/dev/null; do\n"
        "  i=$((i + 1))\n"
        "  if [ \"$i\" -gt 600 ]; then\n"
        "    echo \"the app did not quit - nothing swapped\"\n"
        "    exit 1\n"
        "  fi\n"
        "  sleep 0.2\n"
        "done\n"
        "rm -rf \"$OLD\"\n"
        "if ! mv \"$TARGET\" \"$OLD\"; then\n"
        "  echo \"old app cannot be moved - nothing swapped\"\n"
        "  /usr/bin/open -n \"$TARGET\"\n"
        "  exit 1\n"
        "fi\n"
        "if /usr/bin/ditto \"$NEW\" \"$TARGET\"; then\n"
        "  rm -rf \"$OLD\"\n"
        "  echo \"new app in place\"\n"
        "else\n"
        "  echo \"copy failed - old app restored\"\n"
        "  rm -rf \"$TARGET\"\n"
        "  mv \"$OLD\" \"$TARGET\"\n"
        "fi\n"
        "/usr/bin/xattr -dr com.apple.quarantine \"$TARGET\" 2>/dev/null || true\n"
        "rm -rf \"$STAGING\"\n"
        "/usr/bin/open -n \"$TARGET\"\n"
        "echo \"$(date '+%F %T') done\"\n");
    const QString script = buildMacosSwapScript(sampleInput());
    EXPECT_EQ(script, expected);
    EXPECT_EQ(script.count(QLatin1Char('\n')), 39);
}

// The script run under bash in a copy whose three macOS tools are fakes: ditto copies (or fails
// when told to), open and xattr write what they were asked into a file.
class SwapScriptRun : public ::testing::Test {
  protected:
    // Lays out an installed app and an unpacked update under one temporary folder. Both have the
    // same inner file, whose content, old or new, later tells which bundle stands at the target.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        tools = root + QStringLiteral("/tools");
        // The fake looks for ditto-fails beside it at run time, so a test can make the copy fail
        // after SetUp. cp -R gives the right layout only because the script has moved the old
        // bundle away: copying onto an existing folder would nest the new one inside it.
        writeInstallerFile(
            tools + QStringLiteral("/ditto"),
            "#!/bin/bash\n[ -e \"" + tools.toUtf8() + "/ditto-fails\" ] && exit 1\ncp -R \"$1\" \"$2\"\n",
            true);
        writeInstallerFile(tools + QStringLiteral("/open"),
                           "#!/bin/bash\necho \"open $*\" >> \"" + root.toUtf8() + "/calls\"\n", true);
        writeInstallerFile(tools + QStringLiteral("/xattr"),
                           "#!/bin/bash\necho \"xattr $*\" >> \"" + root.toUtf8() + "/calls\"\n", true);
        bundle = root + QStringLiteral("/Apps/Tobrix's Wallet.app");
        staging = root + QStringLiteral("/updates/macos-1.5.0");
        writeInstallerFile(bundle + QStringLiteral("/Contents/MacOS/Tobrix"), "old");
        writeInstallerFile(staging + QStringLiteral("/Tobrix.app/Contents/MacOS/Tobrix"), "new");
    }

    // Runs the test copy of the script while `pid` is the app's process; gives bash's exit code.
    int runScript(qint64 pid, int tries = 600) {
        SwapScriptInput input{root + QStringLiteral("/updates/macos-update.log"),
                              staging + QStringLiteral("/Tobrix.app"), pid, staging, bundle};
        QString script = buildMacosSwapScript(input);
        // The script names these tools by absolute path, so changing PATH would not redirect them.
        // The replacement is put in unquoted, which needs a temporary folder whose path has no
        // blanks.
        script.replace(QStringLiteral("/usr/bin/ditto"), tools + QStringLiteral("/ditto"));
        script.replace(QStringLiteral("/usr/bin/open"), tools + QStringLiteral("/open"));
        script.replace(QStringLiteral("/usr/bin/xattr"), tools + QStringLiteral("/xattr"));
        // With 3 tries the counter reaches 4 on the fourth pass, and the script gives up after
        // three sleeps, about 0.6 s. The default of 600 would outlast the 30 s wait below, so a
        // test with a live process has to pass a small number.
        script.replace(QStringLiteral("-gt 600"), QStringLiteral("-gt ") + QString::number(tries));
        const QString path = root + QStringLiteral("/updates/tobrix-update.sh");
        writeInstallerFile(path, script.toUtf8());
        QProcess bash;
        bash.start(QStringLiteral("/bin/bash"), {path});
        EXPECT_TRUE(bash.waitForFinished(30000));
        return bash.exitCode();
    }

    // A process id that no longer exists.
    static qint64 goneProcess() {
        QProcess p;
        p.start(QStringLiteral("/bin/true"));
        p.waitForFinished();
        // QProcess gives 0 when no process is running, and 0 must not reach the script: kill -0 0
        // asks about the caller's own process group, which is alive, so the script would keep
        // waiting.
        return p.processId() > 0 ? p.processId() : 999999;
    }

    QString log() const {
        return QString::fromUtf8(readInstallerFile(root + QStringLiteral("/updates/macos-update.log")));
    }
    QString calls() const { return QString::fromUtf8(readInstallerFile(root + QStringLiteral("/calls"))); }

    QTemporaryDir dir;
    QString root, tools, bundle, staging;
};

TEST_F(SwapScriptRun, SwapsTheBundleAndOpensIt) {
    // The number is above the process ids that Linux and macOS hand out, so kill -0 fails on the
    // first check and the swap starts without a sleep.
    EXPECT_EQ(runScript(999'999'999), 0);
    EXPECT_EQ(readInstallerFile(bundle + QStringLiteral("/Contents/MacOS/Tobrix")), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral(".before-update")));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(log().contains(QStringLiteral("update: waiting for PID 999999999")));
    EXPECT_TRUE(log().contains(QStringLiteral("new app in place")));
    EXPECT_TRUE(log().contains(QStringLiteral(" done")));
    // Comparing the whole text fixes both the number and the order of calls: the quarantine mark
    // has to go before the app is opened.
    EXPECT_EQ(calls(), QStringLiteral("xattr -dr com.apple.quarantine ") + bundle +
                           QStringLiteral("\nopen -n ") + bundle + QLatin1Char('\n'));
}

TEST_F(SwapScriptRun, AFailedCopyRestoresTheOldApp) {
    writeInstallerFile(tools + QStringLiteral("/ditto-fails"), "");
    // The exit code is 0 although the copy failed, because the script runs on to its final echo.
    // Only the log and the files tell the two endings apart.
    EXPECT_EQ(runScript(goneProcess()), 0);
    EXPECT_EQ(readInstallerFile(bundle + QStringLiteral("/Contents/MacOS/Tobrix")), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral(".before-update")));
    EXPECT_TRUE(log().contains(QStringLiteral("copy failed - old app restored")));
    EXPECT_TRUE(calls().contains(QStringLiteral("open -n ") + bundle));
}

TEST_F(SwapScriptRun, GivesUpWhenTheAppDoesNotQuit) {
    QProcess app;  // stands for the running application
    app.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(app.waitForStarted());
    EXPECT_EQ(runScript(app.processId(), 3), 1);
    app.kill();
    app.waitForFinished();
    EXPECT_TRUE(log().contains(QStringLiteral("the app did not quit - nothing swapped")));
    EXPECT_EQ(readInstallerFile(bundle + QStringLiteral("/Contents/MacOS/Tobrix")), QByteArray("old"));
    // Giving up comes before the first change to the bundles, so the update stays unpacked.
    // Nothing is opened either, as the old app is still running.
    EXPECT_TRUE(QFileInfo::exists(staging));
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(SwapScriptRun, AMissingOldAppIsNotReplaced) {
    // With no bundle at the target, mv fails and the script stops with 1 before it reaches ditto.
    QDir(bundle).removeRecursively();
    EXPECT_EQ(runScript(goneProcess()), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("old app cannot be moved - nothing swapped")));
    EXPECT_FALSE(QFileInfo::exists(bundle));
}

// The macOS installer over fake process functions: "ditto" unpacks what the test put aside.
struct MacosBench {
    MacosBench() {
        EXPECT_TRUE(dir.isValid());
        updates = dir.filePath(QStringLiteral("updates"));
        QDir().mkpath(updates);
        zip = updates + QStringLiteral("/TobrixWallet-1.5.0-macos.zip");
        writeInstallerFile(zip, "zip");
        executable = dir.filePath(QStringLiteral("Applications/Tobrix.app/Contents/MacOS/Tobrix"));
        writeInstallerFile(executable, "old");
    }

    // The functions capture this and read the members when they are called, so a flag set later
    // still counts. The bench has to outlive the installer and stay at its address.
    MacosInstaller installer() {
        MacosInstaller::Deps deps;
        deps.executablePath = [this] { return executable; };
        deps.processId = [] { return qint64(777); };
        deps.run = [this](QString program, QStringList args) { return fakeRun(program, args); };
        deps.detach = [this](QString program, QStringList args) { return fakeDetach(program, args); };
        return MacosInstaller(std::move(deps));
    }

    // Both arguments are taken by value so that the coroutine frame owns them. The last argument
    // to ditto is the target folder, where the fake then puts the app.
    QCoro::Task<ProcessResult> fakeRun(QString program, QStringList args) {
        runs.push_back(program + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
        if (unzipFails) {
            co_return ProcessResult{1, QStringLiteral("bad archive")};
        }
        writeInstallerFile(args.last() + unpackedApp + QStringLiteral("/Contents/MacOS/Tobrix"), "new");
        co_return ProcessResult{0, QString()};
    }

    // The exception is kept in the task and comes out when the task is awaited. A failed start is
    // not recorded, so detached stays empty.
    QCoro::Task<> fakeDetach(QString program, QStringList args) {
        if (detachFails) {
            throw std::runtime_error("cannot start /bin/bash");
        }
        detached.push_back(program + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
        co_return;
    }

    QTemporaryDir dir;
    QString updates, zip, executable;
    // Starts with a slash because it is appended to the staging path. The name differs from the
    // installed Tobrix.app, so the tests show that the installer takes it from the unpacked files.
    QString unpackedApp = QStringLiteral("/Tobrix Wallet.app");
    bool unzipFails = false;
    bool detachFails = false;
    std::vector<QString> runs, detached;
};

class MacosInstall : public ::testing::Test, public MacosBench {};

TEST_F(MacosInstall, UnpacksWritesTheScriptAndHandsOver) {
    writeInstallerFile(updates + QStringLiteral("/macos-1.5.0/stale/file"), "left from an earlier try");
    auto mac = installer();
    EXPECT_EQ(runTask(mac.readiness()), std::nullopt);
    const InstallOutcome outcome = runTask(mac.install(zip, QStringLiteral("1.5.0")));
    EXPECT_EQ(outcome, InstallOutcome(InstallHandedOver{true}));
    const QString staging = updates + QStringLiteral("/macos-1.5.0");
    EXPECT_EQ(runs, std::vector<QString>{QStringLiteral("/usr/bin/ditto -x -k ") + zip + QLatin1Char(' ') +
                                         staging});
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("/stale")));
    const QString script = updates + QStringLiteral("/tobrix-update.sh");
    EXPECT_EQ(detached, std::vector<QString>{QStringLiteral("/bin/bash ") + script});
    // The expected text comes from the same builder, so this checks the values the installer
    // passes in: process id 777, the app found in staging, and the bundle worked out from the
    // executable path. ExactText holds the wording itself.
    SwapScriptInput input{updates + QStringLiteral("/macos-update.log"), staging + unpackedApp, 777, staging,
                          dir.filePath(QStringLiteral("Applications/Tobrix.app"))};
    EXPECT_EQ(QString::fromUtf8(readInstallerFile(script)), buildMacosSwapScript(input));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Applications/.tobrix-update-probe"))));
}

TEST_F(MacosInstall, Failures) {
    struct Case {
        const char* name;
        std::function<void(MacosBench&)> arrange;
        InstallOutcome outcome;
    };
    // app_one_folder_deeper shows that an app below the top level of the staging folder does not
    // count. Errors from the tools end up in the outcome's text, with "ditto: " in front when
    // unpacking fails.
    const std::vector<Case> cases{
        {"unzip_fails", [](MacosBench& t) { t.unzipFails = true; },
         InstallFailed{UpdateIssue::install, QStringLiteral("ditto: bad archive")}},
        {"app_one_folder_deeper", [](MacosBench& t) { t.unpackedApp = QStringLiteral("/inner/Tobrix.app"); },
         InstallFailed{UpdateIssue::install, QStringLiteral("no .app in the zip")}},
        {"detach_fails", [](MacosBench& t) { t.detachFails = true; },
         InstallFailed{UpdateIssue::install, QStringLiteral("cannot start /bin/bash")}},
        {"no_bundle",
         [](MacosBench& t) {
             t.executable = QStringLiteral("/Volumes/Tobrix/Tobrix.app/Contents/MacOS/Tobrix");
         },
         InstallFailed{UpdateIssue::notInApplications, QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacosBench fresh;
        c.arrange(fresh);
        auto mac = fresh.installer();
        EXPECT_EQ(runTask(mac.install(fresh.zip, QStringLiteral("1.5.0"))), c.outcome);
        // A failed install may not leave a script running. For detach_fails the list is empty
        // because the fake throws before it records.
        EXPECT_TRUE(fresh.detached.empty());
    }
}

TEST_F(MacosInstall, ReadinessNeedsAWritableFolderBesideTheBundle) {
    // The second path has the form of a bundle, but its parent folder was never created, so
    // nothing can be written beside it.
    for (const QString& path : {QStringLiteral("/Volumes/T/Tobrix.app/Contents/MacOS/Tobrix"),
                                dir.filePath(QStringLiteral("missing/Tobrix.app/Contents/MacOS/Tobrix"))}) {
        SCOPED_TRACE(path.toStdString());
        executable = path;
        auto mac = installer();
        EXPECT_EQ(runTask(mac.readiness()), UpdateIssue::notInApplications);
    }
}

QCoro::Task<> started() {
    co_return;
}

TEST(WindowsInstall, StartsTheSetupSilently) {
    std::vector<QStringList> launched;
    bool fails = false;
    WindowsInstaller windows([&](QString program, QStringList args) -> QCoro::Task<> {
        if (fails) {
            // This launcher is not a coroutine, so the exception leaves the call itself and not an
            // awaited task. The installer has to turn that into a failed outcome too.
            throw std::runtime_error("cannot start setup");
        }
        launched.push_back(QStringList{program} + args);
        return started();
    });
    EXPECT_EQ(runTask(windows.readiness()), std::nullopt);
    EXPECT_EQ(runTask(windows.install(QStringLiteral("C:/u/updates/TobrixWallet-1.5.0-windows.exe"),
                                      QStringLiteral("1.5.0"))),
              InstallOutcome(InstallHandedOver{true}));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (QStringList{QStringLiteral("C:/u/updates/TobrixWallet-1.5.0-windows.exe"),
                                        QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                        QStringLiteral("/NORESTART"), QStringLiteral("/CLOSEAPPLICATIONS"),
                                        QStringLiteral("/LOG=C:/u/updates/setup.log")}));
    fails = true;
    EXPECT_EQ(runTask(windows.install(QStringLiteral("/u/setup.exe"), QStringLiteral("1.5.0"))),
              InstallOutcome(InstallFailed{UpdateIssue::install, QStringLiteral("cannot start setup")}));
}

// The host side of the installer channel, answering from a script.
class FakeHost final : public platform::HostChannels {
  public:
    // The call is recorded before the reply is looked up, so its argument can be checked even when
    // the method ends in an error.
    QCoro::Task<platform::ChannelValue> invoke(QString channel, QString method,
                                               platform::ChannelValue argument) override {
        calls.push_back(channel + QLatin1Char(' ') + method);
        arguments.push_back(argument);
        const auto it = replies.find(method);
        if (it == replies.end()) {
            throw platform::ChannelError::notImplemented(channel, method);
        }
        if (const auto* error = std::get_if<platform::ChannelError>(&it->second)) {
            throw *error;
        }
        co_return std::get<platform::ChannelValue>(it->second);
    }
    std::map<QString, std::variant<platform::ChannelValue, platform::ChannelError>> replies;
    std::vector<QString> calls;
    std::vector<platform::ChannelValue> arguments;
};

TEST(AndroidInstall, ReadinessAndInstallOverTheChannel) {
    using V = platform::ChannelValue;
    const platform::ChannelError refused(QStringLiteral("DENIED"), QStringLiteral("not allowed"));
    struct Case {
        const char* name;
        std::map<QString, std::variant<V, platform::ChannelError>> replies;
        std::optional<UpdateIssue> readiness;
        InstallOutcome outcome;
    };
    // Both a "false" and a platform error from canInstall mean that permission is needed, but a
    // method that is not implemented is an install issue. installApk has to answer true to count
    // as handed over: false gives a failure with its own text, and an error is shown as code and
    // message, "DENIED: not allowed".
    const std::vector<Case> cases{
        {"allowed",
         {{"canInstall", V(true)}, {"installApk", V(true)}},
         std::nullopt,
         InstallHandedOver{false}},
        {"asks_for_permission",
         {{"canInstall", V(false)}, {"openInstallSettings", V()}, {"installApk", V(false)}},
         UpdateIssue::needsPermission,
         InstallFailed{UpdateIssue::install, QStringLiteral("installApk: false")}},
        {"platform_errors",
         {{"canInstall", refused}, {"installApk", refused}},
         UpdateIssue::needsPermission,
         InstallFailed{UpdateIssue::install, QStringLiteral("DENIED: not allowed")}},
        {"no_handler",
         {},
         UpdateIssue::install,
         InstallFailed{
             UpdateIssue::install,
             QStringLiteral("com.tobrix.wallet/updater.installApk is not implemented on this platform")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.replies = c.replies;
        AndroidApkInstaller android(host);
        EXPECT_EQ(runTask(android.readiness()), c.readiness);
        // The file name has a blank and quotes, so it survives only if the path is escaped when
        // the JSON is built.
        EXPECT_EQ(runTask(android.install(QStringLiteral("/data/u/a \"b\".apk"), QStringLiteral("1.5.0"))),
                  c.outcome);
        ASSERT_FALSE(host.arguments.empty());
        const auto* json = std::get_if<QString>(&host.arguments.back());
        ASSERT_TRUE(json);
        EXPECT_EQ(core::parseJson(json->toUtf8())->at("path").get<std::string>(), "/data/u/a \"b\".apk");
    }
}

TEST(AndroidInstall, LateStatusReports) {
    struct Case {
        const char* name;
        platform::ChannelValue argument;
        std::optional<InstallOutcome> outcome;
    };
    // Status 0 reports nothing, 3 becomes a cancellation without its message, and 1 becomes a
    // failure with the text "status 1: conflict". A status that is not a number counts as -99, so
    // the text "3" is no cancellation. A bare 3 is not an object and is ignored.
    const std::vector<Case> cases{
        {"success", QStringLiteral(R"({"status":0})"), std::nullopt},
        {"aborted_by_the_user", QStringLiteral(R"({"status":3,"message":"x"})"),
         InstallFailed{UpdateIssue::cancelled, QString()}},
        {"failure", QStringLiteral(R"({"status":1,"message":"conflict"})"),
         InstallFailed{UpdateIssue::install, QStringLiteral("status 1: conflict")}},
        {"status_as_text", QStringLiteral(R"({"status":"3"})"),
         InstallFailed{UpdateIssue::install, QStringLiteral("status -99: ")}},
        {"not_a_map", QStringLiteral("3"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        AndroidApkInstaller android(host);
        QObject context;
        std::vector<InstallOutcome> seen;
        auto subscription =
            android.lateOutcomes(&context, [&](const InstallOutcome& o) { seen.push_back(o); });
        EXPECT_EQ(host.deliverIncoming(kUpdaterChannel, QStringLiteral("installStatus"), c.argument),
                  platform::ChannelValue());
        // Sends the same argument under another method name. If that were taken for a status, the
        // failure cases would end with two outcomes.
        host.deliverIncoming(kUpdaterChannel, QStringLiteral("somethingElse"), c.argument);
        if (c.outcome) {
            EXPECT_EQ(seen, std::vector<InstallOutcome>{*c.outcome});
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
}

TEST(JoinPath, AddsOneSlash) {
    EXPECT_EQ(joinPath(QStringLiteral("/a"), QStringLiteral("b")), QStringLiteral("/a/b"));
    EXPECT_EQ(joinPath(QStringLiteral("/a/"), QStringLiteral("b")), QStringLiteral("/a/b"));
}

TEST(RunProcess, GivesTheExitCodeAndTheErrorOutput) {
    const ProcessResult ok = runTask(runProcess(
        QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("echo oops >&2; exit 3")}));
    EXPECT_EQ(ok.exitCode, 3);
    EXPECT_EQ(ok.errorOutput, QStringLiteral("oops\n"));
    // A program that cannot start gives -1 from runProcess, while startDetached throws. Callers
    // therefore have to check the exit code of one and catch the exception of the other.
    EXPECT_EQ(runTask(runProcess(QStringLiteral("/nonexistent/tool"), {})).exitCode, -1);
    EXPECT_THROW(runTask(startDetached(QStringLiteral("/nonexistent/tool"), {})), std::runtime_error);
}

}  // namespace
}  // namespace tobrix::updater
