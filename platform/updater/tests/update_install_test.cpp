/*
 * Drives UpdateService::install() from an offer on screen to its end, with fakes for HTTP,
 * installer, store and Play, and with virtual time. The fixture signs a manifest with its own key;
 * make() builds a service, runs a user check, expects the offer and then clears the recorded
 * states, so a test sees just what install() publishes. Fixture and service share the fakes, so
 * tests steer a run by setting fake fields first and read the recorded calls afterwards. Table
 * tests reuse one fixture for all rows and reset what the row before left behind. The tests after
 * the fixture cover file names, hashing and a real process exit.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "core/src/util/async.h"
#include "platform/updater/tests/release_keys.h"
#include "platform/updater/update_files.h"
#include "platform/updater/update_http.h"
#include "platform/updater/update_service.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

namespace tobrix::updater {
namespace {

using tobrix::test::runTask;
using tobrix::test::VirtualTime;

// The length matters to the progress test: 3000 bytes reported in steps of 100 give 30 steps of
// about 0.033 each.
const QByteArray kRelease = QByteArray(3000, 'r');

QString sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Returns void because ASSERT_TRUE needs it. A failed open ends this helper only, not the test
// that called it.
void writeInstallFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Serves the manifest; downloads write the next body in steps of 100 bytes, or fail.
class InstallFakeHttp final : public UpdateHttp {
  public:
    // Returns a copy, so one manifest can answer the checks of several services in a row.
    QCoro::Task<QString> getText(QUrl) override { co_return QString(manifest); }

    // Runs through without suspending, so the progress reports and the file are complete when the
    // awaiting service goes on. The URL is noted before anything can fail, so failed downloads
    // count as well.
    QCoro::Task<QString> download(QUrl url, QString file, Progress onProgress) override {
        urls.push_back(url);
        // With no queued body the good release is served, so tests that set nothing get a file
        // that matches the manifest. A queued body is used once, and it is used up even when the
        // error below is thrown.
        const QByteArray body = bodies.empty() ? kRelease : bodies.front();
        if (!bodies.empty()) {
            bodies.erase(bodies.begin());
        }
        if (error) {
            throw DownloadException(*error);
        }
        // The bound is inclusive so that the end is reported too: for 3000 bytes the values run 0,
        // 100, ... 3000, which is 31 calls. Use body lengths that are multiples of 100; 250 bytes
        // would end with a report of 200.
        for (qint64 at = 0; at <= body.size(); at += 100) {
            if (onProgress) {
                onProgress(qMin<qint64>(at, body.size()), total);
            }
        }
        writeBytes(file, body);
        co_return file;
    }

    static void writeBytes(const QString& path, const QByteArray& bytes) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(bytes);
        }
    }

    QString manifest;
    std::vector<QByteArray> bodies;
    // Stays in force for every download until a test resets it, and does not touch getText(), so
    // the check in make() still finds its offer.
    std::optional<QString> error;
    // Set apart from the body that is served; nullopt plays a server that gives no length.
    std::optional<qint64> total = kRelease.size();
    std::vector<QUrl> urls;
};

// Answers readiness and install from fields the test sets, and keeps what it was handed. The late
// listeners let a test send an outcome after install() has already returned.
class FakeInstaller final : public UpdateInstaller {
  public:
    QCoro::Task<std::optional<UpdateIssue>> readiness() override {
        co_return std::optional<UpdateIssue>(notReady);
    }
    QCoro::Task<InstallOutcome> install(QString file, QString version) override {
        installed.push_back({file, version});
        QFile in(file);
        // Read during the call, so the test compares what the installer really got, not what lies
        // on disk later. A file that cannot be opened gives empty bytes, which never equal the
        // release.
        installedBytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        co_return InstallOutcome(outcome);
    }
    platform::Subscription lateOutcomes(QObject* context,
                                        std::function<void(const InstallOutcome&)> cb) override {
        return late.subscribe(context, std::move(cb));
    }

    std::optional<UpdateIssue> notReady;
    InstallOutcome outcome = InstallHandedOver{false};
    std::vector<std::pair<QString, QString>> installed;
    QByteArray installedBytes;
    platform::Listeners<InstallOutcome> late;
};

// Notes the URL before answering, so a refused page still shows which address was tried.
class FakeStore final : public StoreOpener {
  public:
    QCoro::Task<bool> open(QString url) override {
        opened.push_back(url);
        co_return answer;
    }
    bool answer = true;
    std::vector<QString> opened;
};

// Always reports an update as available, because otherwise the check in make() would not end in an
// offer for androidPlay. The test picks how the update flow itself ends.
class InstallFakePlay final : public PlayUpdates {
  public:
    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<PlayUpdateResult> update() override { co_return result; }
    PlayUpdateResult result = PlayUpdateResult::started;
};

// A free function taking the target by value: the parameter is copied into the coroutine frame. A
// coroutine lambda would keep its captures in the closure instead and depend on that closure
// living long enough.
QCoro::Task<UpdateTarget> installTargetOf(UpdateTarget target) {
    co_return target;
}

class UpdateInstall : public ::testing::Test {
  public:
    void SetUp() override {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without
        // a folder.
        ASSERT_TRUE(updates.isValid());
        serve(sha256Of(kRelease), key);
    }

    // Takes part of its trust from two keys: the given signer signs the checksum text, while the
    // manifest is always signed by the fixture's key. With a foreign signer the manifest is
    // therefore accepted and only the file signature fails.
    void serve(const QString& sum, const test::KeyPair& signer) {
        core::Json raw = *core::parseJson(R"({"app_name":"tobrix-wallet","latest_version":"1.5.0",
            "release_notes":{"en":"Faster sync"},
            "download_urls":{"windows_exe":"https://dl.example.com/TobrixWallet-1.5.0-windows.exe"},
            "store_urls":{"ios":"itms-apps://apps.apple.com/app/id1","android_play":"https://play.google.com/x"}})");
        // The checksum and its signature go in before signManifest(), so that they are part of the
        // fields being signed.
        raw["sha256_checksum"] = {{"windows", sum.toStdString()}};
        const QByteArray sig = signer.sign(sum.toUtf8());
        raw["signatures"] = {{"windows", signatureText(sig).toStdString()}};
        http->manifest = QString::fromStdString(key.signManifest(raw).dump());
    }

    std::unique_ptr<UpdateService> make(UpdatePlatform platform = UpdatePlatform::windows) {
        UpdateService::Deps deps;
        deps.origin = QStringLiteral("https://tobrix.example");
        deps.http = http;
        deps.keys = key.trusted();
        // The subfolder is not created here. Tests that need a file in it make it themselves;
        // otherwise that is left to the service.
        deps.updatesDirectory = [this] { return updates.filePath(QStringLiteral("updates")); };
        UpdateTarget target;
        target.platform = platform;
        target.version = QStringLiteral("1.4.0");
        deps.loadTarget = [target] { return installTargetOf(target); };
        // iOS gets no installer, so its row in StoreAndPlayRoutes has to work through the store
        // alone.
        if (platform != UpdatePlatform::ios) {
            deps.installer = installer;
        }
        deps.play = play;
        deps.store = store;
        deps.beforeExit = [this] { return beforeExit(); };
        // Records the code instead of ending the process, which would take the whole test run with
        // it.
        deps.exit = [this](int code) { exits.push_back(code); };
        // Clock and timers are the same object, so time.advance() moves the time of day and the
        // due timers together.
        deps.clock = &time;
        deps.timers = &time;
        deps.log = [this](const QString& line) { logs.push_back(line); };
        auto service = std::make_unique<UpdateService>(std::move(deps));
        // Assigning replaces the subscription to the service of the row before, so the recorded
        // states come from the newest service.
        watch = service->state().changes(&context, [this](const UpdateState& s) { states.push_back(s); });
        // A user check, not a silent one, so that a failure shows in the phase that is expected
        // next. EXPECT is used there because ASSERT cannot return from a function with a result.
        runTask(service->check(false));
        EXPECT_EQ(service->state().value().phase, UpdatePhase::available)
            << (logs.empty() ? "" : logs.back().toStdString());
        states.clear();
        return service;
    }

    // Counts the call before it hangs or throws, so the tests see it in every case. A hang lasts
    // until the gate is notified.
    QCoro::Task<> beforeExit() {
        ++closes;
        if (closeHangs) {
            co_await gate.wait();
        }
        if (closeFails) {
            throw std::runtime_error("database is locked");
        }
    }

    QString releasePath() const {
        return updates.filePath(QStringLiteral("updates/TobrixWallet-1.5.0-windows.exe"));
    }

    // Merges neighbouring states of the same phase, as each progress report publishes another
    // downloading state. The 31 reports of a full download become one entry, while a phase that is
    // left and entered again appears twice.
    std::vector<UpdatePhase> phases() const {
        std::vector<UpdatePhase> out;
        for (const auto& s : states) {
            if (out.empty() || out.back() != s.phase) {
                out.push_back(s.phase);
            }
        }
        return out;
    }

    // Compares whole lines, so the expected text must match to the last character.
    bool logged(const QString& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }

    // The service holds pointers to this clock and callbacks that capture the fixture. Tests keep
    // the service in a local variable, so it is gone before these members are.
    VirtualTime time;
    test::KeyPair key;
    QTemporaryDir updates;
    std::shared_ptr<InstallFakeHttp> http = std::make_shared<InstallFakeHttp>();
    std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<InstallFakePlay> play = std::make_shared<InstallFakePlay>();
    QObject context;
    platform::Subscription watch;
    std::vector<UpdateState> states;
    std::vector<QString> logs;
    std::vector<int> exits;
    int closes = 0;
    bool closeHangs = false;
    bool closeFails = false;
    core::Wakeup gate;
};

using P = UpdatePhase;

TEST_F(UpdateInstall, DownloadsVerifiesAndHandsOver) {
    auto service = make();
    runTask(service->install());
    // The order is the point: verifying comes between download and installer, so no file is handed
    // on before its checks.
    EXPECT_EQ(phases(), (std::vector<P>{P::downloading, P::verifying, P::installing, P::handedOver}));
    ASSERT_EQ(installer->installed.size(), 1u);
    EXPECT_EQ(installer->installed[0].first, releasePath());
    EXPECT_EQ(installer->installed[0].second, QStringLiteral("1.5.0"));
    const UpdateState& s = service->state().value();
    EXPECT_FALSE(s.issue);
    EXPECT_FALSE(s.progress);
    EXPECT_FALSE(s.restarting);
    EXPECT_EQ(s.latestVersion, QStringLiteral("1.5.0"));
    // The updates folder is the user's alone.
    EXPECT_EQ(QFileInfo(updates.filePath(QStringLiteral("updates"))).permissions().toInt() & 0x0077, 0);
}

TEST_F(UpdateInstall, ProgressMovesInSteps) {
    http->bodies = {kRelease};
    auto service = make();
    runTask(service->install());
    std::vector<double> seen;
    for (const auto& s : states) {
        if (s.phase == P::downloading && s.progress) {
            seen.push_back(*s.progress);
        }
    }
    // Has to be fatal, because front() and back() below are undefined on an empty vector.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
    // Each report must move by at least 0.01, except the last one, which may be a smaller step to
    // reach exactly 1.0.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i] - seen[i - 1] >= 0.01 || seen[i] == 1.0) << seen[i - 1] << " -> " << seen[i];
    }
    // 3000 bytes in steps of 100: every step is at least 0.01, so 30 steps plus the start.
    EXPECT_EQ(seen.size(), 31u);
}

// Without a total no share can be computed, so a downloading state must appear that carries no
// progress, rather than one with an invented number.
TEST_F(UpdateInstall, WithoutATotalTheProgressIsDropped) {
    http->total = std::nullopt;
    auto service = make();
    runTask(service->install());
    bool sawNoProgress = false;
    for (const auto& s : states) {
        sawNoProgress |= s.phase == P::downloading && !s.progress;
    }
    EXPECT_TRUE(sawNoProgress);
}

TEST_F(UpdateInstall, APresentGoodFileIsNotDownloadedAgain) {
    QDir().mkpath(updates.filePath(QStringLiteral("updates")));
    // Put in place before make(), so the file also has to survive the check that make() runs. The
    // folder must exist first, since QFile does not create it.
    writeInstallFile(releasePath(), kRelease);
    auto service = make();
    runTask(service->install());
    EXPECT_TRUE(http->urls.empty());
    // Reuse skips the download but not the verification: a file found on disk goes through the
    // verifying phase like a fresh one.
    EXPECT_EQ(phases(), (std::vector<P>{P::verifying, P::installing, P::handedOver}));
}

// One row of the damage table: what lies on disk, what the server sends and how install() must
// end. The log line is read only for rows with an issue, so it may be null in the others.
struct DamageCase {
    const char* name;
    bool presentBad;                 // a wrong file is already there
    std::vector<QByteArray> bodies;  // what the downloads give
    bool badSignature;
    int downloads;
    std::optional<UpdateIssue> issue;
    const char* logLine;
};

TEST_F(UpdateInstall, ChecksumAndSignature) {
    const QByteArray bad(3000, 'x');
    // A bad file found on disk costs one download, not a failure. If the replacement is bad too,
    // the update stops after that one download instead of trying again.
    const std::vector<DamageCase> cases{
        {"present_bad_then_good", true, {kRelease}, false, 1, std::nullopt, nullptr},
        {"present_bad_then_bad",
         true,
         {bad},
         false,
         1,
         UpdateIssue::damaged,
         "update stopped (damaged): SHA-256 does not match"},
        {"fresh_bad",
         false,
         {bad},
         false,
         1,
         UpdateIssue::damaged,
         "update stopped (damaged): SHA-256 does not match"},
        {"bad_signature",
         false,
         {kRelease},
         true,
         1,
         UpdateIssue::damaged,
         "update stopped (damaged): file signature not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the leftovers of the row before. A good file left in place would be reused, and
        // the download count would be 0 instead of 1.
        QDir(updates.filePath(QStringLiteral("updates"))).removeRecursively();
        logs.clear();
        http->urls.clear();
        http->bodies = c.bodies;
        installer->installed.clear();
        const test::KeyPair stranger;
        // The manifest always names the checksum of the good release, so a body of 'x' bytes fails
        // at the checksum. The row with the foreign key passes that step and fails at the
        // signature.
        serve(sha256Of(kRelease), c.badSignature ? stranger : key);
        if (c.presentBad) {
            QDir().mkpath(updates.filePath(QStringLiteral("updates")));
            writeInstallFile(releasePath(), bad);
        }
        auto service = make();
        runTask(service->install());
        EXPECT_EQ(static_cast<int>(http->urls.size()), c.downloads);
        if (c.issue) {
            EXPECT_EQ(service->state().value().phase, P::failed);
            EXPECT_EQ(service->state().value().issue, c.issue);
            EXPECT_TRUE(logged(QString::fromLatin1(c.logLine)));
            EXPECT_TRUE(installer->installed.empty()) << "an unverified file reached the installer";
            // A rejected file must not stay under the release name, even when only its signature
            // was wrong.
            EXPECT_FALSE(QFile::exists(releasePath()));
        } else {
            EXPECT_EQ(service->state().value().phase, P::handedOver);
            ASSERT_EQ(installer->installed.size(), 1u);
            EXPECT_EQ(installer->installedBytes, kRelease);
        }
    }
}

// Separates failing from waiting: a failed download or installer ends in the failed phase, while
// an installer that is not ready leaves the offer up and attaches the reason to it.
TEST_F(UpdateInstall, FailuresAndRefusals) {
    struct Case {
        const char* name;
        std::function<void(UpdateInstall&)> arrange;
        UpdatePhase phase;
        UpdateIssue issue;
        const char* logLine;
    };
    const std::vector<Case> cases{
        {"download_fails", [](UpdateInstall& t) { t.http->error = QStringLiteral("connection stalled"); },
         P::failed, UpdateIssue::download,
         "update stopped (download): DownloadException: connection stalled"},
        {"not_ready", [](UpdateInstall& t) { t.installer->notReady = UpdateIssue::notInApplications; },
         P::available, UpdateIssue::notInApplications, "update waits (notInApplications)"},
        {"installer_fails",
         [](UpdateInstall& t) {
             t.installer->outcome = InstallFailed{UpdateIssue::install, QStringLiteral("ditto: no")};
         },
         P::failed, UpdateIssue::install, "update stopped (install): ditto: no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets come before arrange(), which sets only the one fault its row is about; otherwise
        // the fault of an earlier row would decide the result.
        http->error.reset();
        installer->notReady.reset();
        installer->outcome = InstallHandedOver{false};
        logs.clear();
        c.arrange(*this);
        auto service = make();
        runTask(service->install());
        EXPECT_EQ(service->state().value().phase, c.phase);
        EXPECT_EQ(service->state().value().issue, c.issue);
        EXPECT_FALSE(service->state().value().progress);
        EXPECT_TRUE(logged(QString::fromLatin1(c.logLine)))
            << (logs.empty() ? "" : logs.back().toStdString());
    }
}

TEST_F(UpdateInstall, AFailedDownloadCanBeRetried) {
    http->error = QStringLiteral("HTTP 503");
    auto service = make();
    runTask(service->install());
    ASSERT_EQ(service->state().value().phase, P::failed);
    http->error.reset();
    // Runs on the same service without a new check, so the failed phase must have kept the offer
    // and must accept install() again.
    runTask(service->install());
    EXPECT_EQ(service->state().value().phase, P::handedOver);
}

TEST_F(UpdateInstall, TheOfferReturnsWhenTheHandOverTimesOut) {
    auto service = make();
    runTask(service->install());
    ASSERT_EQ(service->state().value().phase, P::handedOver);
    // Stops one millisecond before the limit: 179'999 ms still shows the hand-over, and the next
    // millisecond makes 180'000 and brings the offer back.
    time.advance(179'999);
    EXPECT_EQ(service->state().value().phase, P::handedOver);
    time.advance(1);
    EXPECT_EQ(service->state().value().phase, P::available);
    EXPECT_FALSE(service->state().value().issue);
    // Checks run again once the offer is back.
    runTask(service->check(false));
    EXPECT_EQ(service->state().value().phase, P::available);
}

// An outcome may arrive after install() has returned. It counts only while the hand-over stands,
// and it then ends it: a cancelled install returns to the offer, a failed one ends in failed.
TEST_F(UpdateInstall, LateOutcomesAfterAHandOver) {
    struct Case {
        const char* name;
        InstallOutcome outcome;
        UpdatePhase phase;
        std::optional<UpdateIssue> issue;
    };
    const std::vector<Case> cases{
        {"cancelled", InstallFailed{UpdateIssue::cancelled, QString()}, P::available, UpdateIssue::cancelled},
        {"failed", InstallFailed{UpdateIssue::install, QStringLiteral("status 1: boom")}, P::failed,
         UpdateIssue::install},
        {"handed_over_again_is_ignored", InstallHandedOver{false}, P::handedOver, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = make();
        installer->late.notify(c.outcome);  // before the hand-over: ignored
        EXPECT_EQ(service->state().value().phase, P::available);
        runTask(service->install());
        installer->late.notify(c.outcome);
        EXPECT_EQ(service->state().value().phase, c.phase);
        EXPECT_EQ(service->state().value().issue, c.issue);
        time.advance(UpdateService::kHandoverTimeoutMs);  // a cancelled timer does not reset it
        // In the ignored row the hand-over still stands, so its timer does run out and the offer
        // returns. Only rows that the outcome has settled must keep their phase.
        if (c.phase != P::handedOver) {
            EXPECT_EQ(service->state().value().phase, c.phase);
        }
    }
}

// The exit comes 1'500 ms after the hand-over, plus at most 3'000 ms for closing the database,
// which gives 4'500 ms for a close that hangs. A close that throws costs no extra time, and all
// rows exit with code 0.
TEST_F(UpdateInstall, ARestartingHandOverExitsAfterClosingTheDatabase) {
    struct Case {
        const char* name;
        bool hangs;
        bool fails;
        qint64 exitAfterMs;
        const char* logLine;
    };
    const std::vector<Case> cases{
        {"closes", false, false, 1'500, nullptr},
        {"close_fails", false, true, 1'500, "before exit: database is locked"},
        {"close_hangs", true, false, 4'500, "before exit: timed out after 3 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeHangs = c.hangs;
        closeFails = c.fails;
        closes = 0;
        exits.clear();
        logs.clear();
        installer->outcome = InstallHandedOver{true};
        auto service = make();
        runTask(service->install());
        EXPECT_TRUE(service->state().value().restarting);
        time.advance(1'499);
        EXPECT_EQ(closes, 0);
        // Moves to one millisecond before the expected exit. For 1'500 that is a step of 0 after
        // the 1'499 above; for 4'500 it is a step of 3'000 and ends at 4'499.
        time.advance(c.exitAfterMs - 1'499 - 1);
        EXPECT_TRUE(exits.empty());
        time.advance(1);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(exits, std::vector<int>{0});
        if (c.logLine) {
            EXPECT_TRUE(logged(QString::fromLatin1(c.logLine)));
        }
        // Lets the coroutine held by the hanging row run on while the service and the fixture
        // still exist.
        gate.notify();
    }
}

// Opening a store page leaves the offer up, while a started Play update counts as handed over.
// When Play's own flow is unavailable, the page from the manifest's android_play entry is opened
// instead.
TEST_F(UpdateInstall, StoreAndPlayRoutes) {
    struct Case {
        const char* name;
        UpdatePlatform platform;
        PlayUpdateResult play;
        bool storeOpens;
        UpdatePhase phase;
        std::optional<UpdateIssue> issue;
        std::vector<QString> opened;
    };
    const QString ios = QStringLiteral("itms-apps://apps.apple.com/app/id1");
    const QString android = QStringLiteral("https://play.google.com/x");
    const std::vector<Case> cases{
        {"store_opens",
         UpdatePlatform::ios,
         PlayUpdateResult::started,
         true,
         P::available,
         std::nullopt,
         {ios}},
        {"store_fails",
         UpdatePlatform::ios,
         PlayUpdateResult::started,
         false,
         P::failed,
         UpdateIssue::store,
         {ios}},
        {"play_started",
         UpdatePlatform::androidPlay,
         PlayUpdateResult::started,
         true,
         P::handedOver,
         std::nullopt,
         {}},
        {"play_declined",
         UpdatePlatform::androidPlay,
         PlayUpdateResult::declined,
         true,
         P::available,
         UpdateIssue::cancelled,
         {}},
        {"play_unavailable_opens_the_page",
         UpdatePlatform::androidPlay,
         PlayUpdateResult::unavailable,
         true,
         P::available,
         std::nullopt,
         {android}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play->result = c.play;
        store->answer = c.storeOpens;
        store->opened.clear();
        auto service = make(c.platform);
        runTask(service->install());
        EXPECT_EQ(service->state().value().phase, c.phase);
        EXPECT_EQ(service->state().value().issue, c.issue);
        EXPECT_EQ(store->opened, c.opened);
    }
    // The logs are not cleared between the rows, so the line written by store_fails can still be
    // found after the loop.
    EXPECT_TRUE(logged(QStringLiteral("update stopped (store): store page not opened: ") + ios));
}

// The virtual time stands still here, so the hand-over has not timed out. The second call must
// publish no state and reach no installer.
TEST_F(UpdateInstall, NothingHappensWithoutAnOffer) {
    auto service = make();
    runTask(service->install());
    ASSERT_EQ(service->state().value().phase, P::handedOver);
    const auto before = states.size();
    runTask(service->install());  // handed over: no offer on screen
    EXPECT_EQ(states.size(), before);
    EXPECT_EQ(installer->installed.size(), 1u);
}

TEST(UpdateFileName, NamesTheFileByVersionPlatformAndExtension) {
    struct Case {
        const char* platform;
        const char* url;
        const char* version;
        const char* name;
    };
    // The extension comes from the URL's path, in lower case and without the query, and only its
    // last part counts: a.tar.gz gives gz. Without a usable one the platform decides: exe, zip or
    // apk. A space or slash in the version becomes an underscore, so the version cannot add a
    // folder to the path.
    const std::vector<Case> cases{
        {"macos", "https://x.example/TobrixWallet-1.4.0-macos.zip", "1.4.0", "TobrixWallet-1.4.0-macos.zip"},
        {"windows", "https://x.example/download/setup", "1.5.0", "TobrixWallet-1.5.0-windows.exe"},
        {"windows", "https://x.example/setup.EXE?sig=1", "1.5.0", "TobrixWallet-1.5.0-windows.exe"},
        {"android", "https://x.example/app.sixsix", "2.0.0", "TobrixWallet-2.0.0-android.apk"},
        {"macos", "https://x.example/", "1.0.0", "TobrixWallet-1.0.0-macos.zip"},
        {"macos", "https://x.example/a.tar.gz", "1.0.0-beta 1/x", "TobrixWallet-1.0.0-beta_1_x-macos.gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        UpdateFile file;
        file.platform = QString::fromLatin1(c.platform);
        file.url = QString::fromLatin1(c.url);
        EXPECT_EQ(updateFileName(file, QString::fromLatin1(c.version)), QString::fromLatin1(c.name));
    }
}

TEST(Sha256OfFile, HashesInAWorker) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    const QByteArray bytes(200'000, 'q');
    writeInstallFile(path, bytes);
    EXPECT_EQ(runTask(sha256OfFile(path)), sha256Of(bytes));
    // An unreadable path must throw out of the task, not return the hash of nothing.
    EXPECT_THROW(runTask(sha256OfFile(dir.filePath(QStringLiteral("missing")))), std::runtime_error);
}

// The real exit path in a process of its own: the delay, the limit on closing the database, and
// exit code 0 whatever the close did.
TEST(UpdateExit, TheApplicationEndsWithCodeZero) {
    struct Case {
        const char* mode;
        // The least time before the exit: 1'500 ms of delay, and 3'000 ms more when the close runs
        // into its limit.
        qint64 atLeastMs;
        const char* logLine;
    };
    const std::vector<Case> cases{
        {"closes", 1'500, nullptr},
        {"fails", 1'500, "[update] before exit: database is locked"},
        {"hangs", 4'500, "[update] before exit: timed out after 3 s"},
    };
    // The children wait out their delays side by side: each measures its own.
    std::vector<std::unique_ptr<QProcess>> children;
    for (const auto& c : cases) {
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        children.push_back(std::make_unique<QProcess>());
        // The program's path comes in as a macro that has to be a string literal, since
        // QStringLiteral takes nothing else.
        children.back()->start(QStringLiteral(TOBRIX_EXIT_CHILD), {QString::fromLatin1(c.mode)});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        QProcess& child = *children[i];
        SCOPED_TRACE(c.mode);
        // Fails as well when the child could not be started, so the reads below have real output
        // to work on.
        ASSERT_TRUE(child.waitForFinished(120'000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
        // The child must have reached its close step before anything else was printed.
        EXPECT_TRUE(out.startsWith(QStringLiteral("closing\n"))) << out.toStdString();
        const auto elapsed = QRegularExpression(QStringLiteral("exited after (\\d+) ms")).match(out);
        ASSERT_TRUE(elapsed.hasMatch()) << out.toStdString();
        EXPECT_GE(elapsed.captured(1).toLongLong(), c.atLeastMs);
        // Ends rather than hangs: the bound is far above the delay, as a busy machine may be slow to
        // run the child at all; the hang's own limit is proven by its log line.
        EXPECT_LT(elapsed.captured(1).toLongLong(), c.atLeastMs + 30'000);
        if (c.logLine) {
            EXPECT_TRUE(err.contains(QString::fromLatin1(c.logLine))) << err.toStdString();
        } else {
            EXPECT_FALSE(err.contains(QStringLiteral("before exit"))) << err.toStdString();
        }
    }
}

}  // namespace
}  // namespace tobrix::updater
