/*
 * Covers the checking half of UpdateService: how a signed manifest, the running version and the
 * platform become a published state. Most tests set the fixture's target and manifest, build a
 * service with make() and run check() against a fake HTTP client that answers at once or holds
 * each request. Virtual time drives the timeout, the periodic check and the pause between checks
 * on resume. CheckOutcome runs one table of manifests twice, as a silent and as a user check,
 * because the two differ in what a failure may show. The last tests look at the helpers around the
 * service: URL building, state copies, the factory and the dismissed version.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>

#include "core/src/util/async.h"
#include "platform/preferences/preferences_store.h"
#include "platform/updater/tests/release_keys.h"
#include "platform/updater/update_http.h"
#include "platform/updater/update_service.h"
#include "platform/updater/updater_factory.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

namespace tobrix::updater {
namespace {

using tobrix::test::runTask;
using tobrix::test::VirtualTime;

// Only the form matters, 64 hex digits: no test below installs anything, so no file is hashed
// against it.
const QString kServiceSum =
    QStringLiteral("ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12");

// Answers at once with the next body, or holds each request until the test answers it.
class FakeHttp final : public UpdateHttp {
  public:
    // Shared between the queue and the suspended getText(), so it outlives its removal from the
    // queue until the coroutine has read the answer.
    struct Pending {
        bool done = false;
        std::optional<QString> body;
        std::optional<QString> error;
        core::Wakeup wake;
    };

    QCoro::Task<QString> getText(QUrl url) override {
        // Noted before any wait or error, so tests can count the requests that hang or fail too.
        urls.push_back(url);
        auto p = std::make_shared<Pending>();
        if (hold) {
            pending.push_back(p);
            co_await p->wake.wait();
        } else {
            // Takes the answer as it is at the time of the request; a later change to the fields
            // affects the next request only.
            p->body = body;
            p->error = error;
        }
        if (p->error) {
            throw DownloadException(*p->error);
        }
        co_return *p->body;
    }

    QCoro::Task<QString> download(QUrl, QString file, Progress) override { co_return file; }

    // Answers the oldest held request; there must be one, as front() on an empty queue is
    // undefined. The body is set before the wake-up because the coroutine may run on inside
    // notify() and read it at once.
    void answer(const QString& text) {
        auto p = pending.front();
        pending.pop_front();
        p->body = text;
        p->wake.notify();
    }

    // Read at each request, so a test can let the first check pass and hold the second.
    bool hold = false;
    QString body;
    std::optional<QString> error;
    std::vector<QUrl> urls;
    std::deque<std::shared_ptr<Pending>> pending;
};

// Has no update by default, so a Play target ends up to date unless the release is required.
class FakePlay final : public PlayUpdates {
  public:
    QCoro::Task<bool> isAvailable() override { co_return available; }
    QCoro::Task<PlayUpdateResult> update() override { co_return PlayUpdateResult::unavailable; }
    bool available = false;
};

QCoro::Task<UpdateTarget> targetOf(UpdateTarget target) {
    co_return target;
}

// Throws only once the task is awaited, as a real lookup would, and not while the service is
// calling loadTarget.
QCoro::Task<UpdateTarget> failingTarget() {
    throw std::runtime_error("no package information");
    // Never reached, but it is what makes the function a coroutine. Without it the exception would
    // leave the call itself instead of the task.
    co_return UpdateTarget();
}

// Builds a fresh, unsigned copy on each call, so tests may change or erase fields before signing.
// The spaces around the English notes are there for the test that expects them trimmed.
core::Json releaseFields() {
    return *core::parseJson(
        QByteArray(R"({"app_name":"tobrix-wallet","channel":"stable","latest_version":"1.5.0",
        "build_number":60,"release_notes":{"en":" Faster sync ","de":"Schneller"},
        "download_urls":{"windows_exe":"https://dl.example.com/TobrixWallet-1.5.0-windows.exe",
                         "macos_zip":"https://dl.example.com/TobrixWallet-1.5.0-macos.zip"},
        "sha256_checksum":{"windows":")" +
                   kServiceSum.toUtf8() + R"(","macos":")" + kServiceSum.toUtf8() + R"("},
        "store_urls":{"ios":"itms-apps://apps.apple.com/app/id1","android_play":"https://play.google.com/x"}})"));
}

// Holds the default situation: Windows, running 1.4.0, with a correctly signed 1.5.0 on offer.
// Tests change the target or the manifest and then build their own service.
class UpdateServiceTest : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(updates.isValid());
        target.platform = UpdatePlatform::windows;
        target.version = QStringLiteral("1.4.0");
        target.buildNumber = 57;
        serve(key.signManifest(releaseFields()));
    }

    std::unique_ptr<UpdateService> make() {
        UpdateService::Deps deps;
        // Ends in a slash on purpose: the request URL must still have a single slash before v1.
        deps.origin = QStringLiteral("https://tobrix.example/");
        deps.http = http;
        deps.keys = key.trusted();
        deps.updatesDirectory = [this] { return updates.path(); };
        deps.loadTarget = [this] {
            // Counts the loads to show when the service asks again. Only the first load can fail,
            // and the target is read at the time of the call, so changes made before the first
            // check take effect.
            ++targetLoads;
            return failTargetOnce && targetLoads == 1 ? failingTarget() : targetOf(target);
        };
        deps.play = play;
        deps.clock = &time;
        deps.timers = &time;
        deps.log = [this](const QString& line) { logs.push_back(line); };
        return std::make_unique<UpdateService>(std::move(deps));
    }

    void serve(const core::Json& manifest) { http->body = QString::fromStdString(manifest.dump()); }

    // Looks for a part of a line, so the table can leave out the rest of the message.
    bool logged(const QString& text) const {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const QString& line) { return line.contains(text); });
    }

    VirtualTime time;
    test::KeyPair key;
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    std::shared_ptr<FakePlay> play = std::make_shared<FakePlay>();
    QTemporaryDir updates;
    UpdateTarget target;
    int targetLoads = 0;
    bool failTargetOnce = false;
    std::vector<QString> logs;
};

TEST_F(UpdateServiceTest, ANewerSignedReleaseIsOfferedWithItsNotes) {
    auto service = make();
    EXPECT_EQ(service->state().value().phase, UpdatePhase::idle);
    // Called without an argument, check() is the silent kind; AFailedTargetIsAskedForAgain relies
    // on this when it expects idle after a failure.
    runTask(service->check());
    const UpdateState& s = service->state().value();
    EXPECT_EQ(s.phase, UpdatePhase::available);
    EXPECT_EQ(s.currentVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(s.latestVersion, QStringLiteral("1.5.0"));
    EXPECT_FALSE(s.required);
    EXPECT_EQ(s.route, UpdateRoute::file);
    // There are no French notes, so the English ones are used, with the surrounding spaces
    // removed.
    EXPECT_EQ(s.notesFor(QStringLiteral("fr")), QStringLiteral("Faster sync"));
    EXPECT_EQ(s.notesFor(QStringLiteral("de")), QStringLiteral("Schneller"));
    // The time comes from the injected clock, so it can be compared exactly.
    EXPECT_EQ(s.lastCheckAt, QDateTime::fromMSecsSinceEpoch(time.nowMs()));
    ASSERT_EQ(http->urls.size(), 1u);
    EXPECT_EQ(
        http->urls[0].toString(),
        QStringLiteral(
            "https://tobrix.example/v1/version.json?platform=windows&channel=stable&current=1.4.0&build=57"));
}

// How one check ends, from idle, for a silent and for a user check.
struct CheckCase {
    const char* name;
    std::function<void(UpdateServiceTest&)> arrange;
    UpdatePhase silentPhase;
    UpdatePhase userPhase;
    // Compared only when a user check fails; for the other endings the test demands that no issue
    // is set.
    std::optional<UpdateIssue> userIssue;
    bool required;
    const char* logLine;  // empty: nothing logged
};

// The parameter is a pair of a table row and a flag, where true means a silent check.
class CheckOutcome : public UpdateServiceTest,
                     public ::testing::WithParamInterface<std::tuple<CheckCase, bool>> {};

TEST_P(CheckOutcome, EndsAsTheTableSays) {
    const auto& [c, silent] = GetParam();
    // Has to come before the check, since it changes the manifest, the error or the target that
    // the check will read.
    c.arrange(*this);
    auto service = make();
    runTask(service->check(silent));
    const UpdateState& s = service->state().value();
    EXPECT_EQ(s.phase, silent ? c.silentPhase : c.userPhase);
    // With a failed target load there is no running version to show, so that row is left out.
    if (!failTargetOnce) {
        EXPECT_EQ(s.currentVersion, target.version) << "the running version is known after any check";
    }
    // A silent check must not show an issue however it ends. A failing user check reports one and
    // leaves both the offer and the check time empty.
    if (silent || c.userPhase != UpdatePhase::failed) {
        EXPECT_FALSE(s.issue.has_value());
    } else {
        EXPECT_EQ(s.issue, c.userIssue);
        EXPECT_FALSE(s.latestVersion.has_value());
        EXPECT_FALSE(s.lastCheckAt.has_value()) << "a failed check does not count as evaluated";
    }
    EXPECT_EQ(s.required, c.required);
    // Tests the first character: an empty string means that the run must log nothing at all, not
    // merely that no line is expected.
    if (*c.logLine) {
        EXPECT_TRUE(logged(QString::fromUtf8(c.logLine))) << (logs.empty() ? "" : logs.back().toStdString());
    } else {
        EXPECT_TRUE(logs.empty()) << logs.front().toStdString();
    }
}

// Takes the fields by value, so the caller's copy is left alone. The key's whole value is
// replaced, or added if it was not there.
core::Json with(core::Json fields, const char* key, core::Json value) {
    fields[key] = std::move(value);
    return fields;
}

using enum UpdatePhase;
using Issue = UpdateIssue;

// Three kinds of ending. A manifest that is trusted but offers nothing usable is up to date. One
// that is unsigned, signed by a foreign key or made for another product is checkInvalid. A failed
// request, a body that is no JSON or an unknown target is checkFailed. Rows change the fields
// before signing, as a later change would break the signature and test something else.
const CheckCase kCheckCases[] = {
    {"newer_release", [](auto&) {}, available, available, std::nullopt, false, ""},
    {"same_version",
     [](auto& t) { t.serve(t.key.signManifest(with(releaseFields(), "latest_version", "1.4.0"))); }, upToDate,
     upToDate, std::nullopt, false, ""},
    {"older_version",
     [](auto& t) { t.serve(t.key.signManifest(with(releaseFields(), "latest_version", "1.3.9"))); }, upToDate,
     upToDate, std::nullopt, false, ""},
    {"no_latest_version",
     [](auto& t) {
         auto f = releaseFields();
         // A trusted manifest without a version counts as nothing new, not as a failed check.
         f.erase("latest_version");
         t.serve(t.key.signManifest(f));
     },
     upToDate, upToDate, std::nullopt, false, ""},
    {"malformed_latest_version",
     [](auto& t) { t.serve(t.key.signManifest(with(releaseFields(), "latest_version", "1.5"))); }, upToDate,
     upToDate, std::nullopt, false, ""},
    {"running_version_not_a_release",
     [](auto& t) {
         // Two parts do not make a release version. A build that cannot be compared gets no offer,
         // even against 99.0.0.
         t.target.version = QStringLiteral("1.4");
         t.serve(t.key.signManifest(with(releaseFields(), "latest_version", "99.0.0")));
     },
     upToDate, upToDate, std::nullopt, false, ""},
    {"no_file_for_the_platform",
     [](auto& t) {
         auto f = releaseFields();
         // The same address over plain http is not accepted as a file. The release is newer, yet
         // without a usable file the check ends up to date and logs why.
         f["download_urls"]["windows_exe"] = "http://dl.example.com/TobrixWallet-1.5.0-windows.exe";
         t.serve(t.key.signManifest(f));
     },
     upToDate, upToDate, std::nullopt, false, "no file for windows in 1.5.0"},
    {"minimum_newer_than_running",
     [](auto& t) { t.serve(t.key.signManifest(with(releaseFields(), "min_required_version", "1.4.1"))); },
     available, available, std::nullopt, true, ""},
    {"minimum_malformed",
     [](auto& t) { t.serve(t.key.signManifest(with(releaseFields(), "min_required_version", "2.0"))); },
     available, available, std::nullopt, false, ""},
    {"unsigned", [](auto& t) { t.serve(with(releaseFields(), "unsigned_reason", "local build")); }, idle,
     failed, Issue::checkInvalid, false, "check failed: manifest not trusted (unsigned): local build"},
    {"signed_by_another_key", [](auto& t) { t.serve(test::KeyPair().signManifest(releaseFields())); }, idle,
     failed, Issue::checkInvalid, false, "check failed: manifest not trusted (invalid)"},
    {"another_product",
     [](auto& t) { t.serve(t.key.signManifest(with(releaseFields(), "app_name", "other-app"))); }, idle,
     failed, Issue::checkInvalid, false, "check failed: manifest for other-app"},
    {"not_json", [](auto& t) { t.http->body = QStringLiteral("<html>"); }, idle, failed, Issue::checkFailed,
     false, "check failed: no manifest"},
    {"http_error", [](auto& t) { t.http->error = QStringLiteral("HTTP 500"); }, idle, failed,
     Issue::checkFailed, false, "check failed: DownloadException: HTTP 500"},
    {"release_target_unknown", [](auto& t) { t.failTargetOnce = true; }, idle, failed, Issue::checkFailed,
     false, "check failed: no package information"},
};

// Runs each row with both values of the flag, so a new row is tested as a silent and as a user
// check without further code.
INSTANTIATE_TEST_SUITE_P(Table, CheckOutcome,
                         ::testing::Combine(::testing::ValuesIn(kCheckCases), ::testing::Bool()),
                         [](const auto& info) {
                             // Gives names such as http_error_silent. They must be unique and
                             // consist of letters, digits and underscores, which also binds the
                             // row names.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_silent" : "_user");
                         });

TEST_F(UpdateServiceTest, AFailedTargetIsAskedForAgain) {
    failTargetOnce = true;
    auto service = make();
    runTask(service->check());
    EXPECT_EQ(service->state().value().phase, UpdatePhase::idle);
    EXPECT_FALSE(service->state().value().currentVersion.has_value());
    // A failed load is not remembered, so this check asks again and goes on to the offer. A
    // successful one is kept, as the third check shows with the count still at 2.
    runTask(service->check());
    EXPECT_EQ(targetLoads, 2);
    EXPECT_EQ(service->state().value().phase, UpdatePhase::available);
    runTask(service->check());
    EXPECT_EQ(targetLoads, 2) << "a known target is not asked for again";
}

TEST_F(UpdateServiceTest, LaterChecksJoinTheRunningOne) {
    http->hold = true;
    auto service = make();
    bool silentDone = false;
    bool userDone = false;
    bool secondUserDone = false;
    // The coroutine reaches the locals through the lambda's captures, so the lambda has to be a
    // named variable that lives until the check is done.
    auto silent = [&]() -> QCoro::Task<> {
        co_await service->check(true);
        silentDone = true;
    };
    auto user = [&](bool& done) -> QCoro::Task<> {
        co_await service->check(false);
        done = true;
    };
    // Runs up to the held request before it returns, so the expectations below see the check under
    // way.
    core::spawn(silent());
    EXPECT_EQ(service->state().value().phase, UpdatePhase::idle) << "a silent check shows nothing";
    core::spawn(user(userDone));
    EXPECT_EQ(service->state().value().phase, UpdatePhase::checking);
    core::spawn(user(secondUserDone));
    ASSERT_EQ(http->urls.size(), 1u) << "one request for all three";
    // One answer ends the shared check and resumes all three callers before answer() returns.
    http->answer(QStringLiteral("not json"));
    EXPECT_TRUE(silentDone && userDone && secondUserDone);
    // The user joined, so the failure is reported even though a silent check started it.
    EXPECT_EQ(service->state().value().phase, UpdatePhase::failed);
    EXPECT_EQ(service->state().value().issue, UpdateIssue::checkFailed);
}

TEST_F(UpdateServiceTest, AUserCheckKeepsTheOfferOnScreenAndReportsOnIt) {
    auto service = make();
    runTask(service->check());
    ASSERT_EQ(service->state().value().phase, UpdatePhase::available);
    // A copy, not a reference, because the service's state is about to change.
    const UpdateState offer = service->state().value();
    http->hold = true;
    bool done = false;
    auto user = [&]() -> QCoro::Task<> {
        co_await service->check(false);
        done = true;
    };
    core::spawn(user());
    // With an offer on screen even a user check works unseen until it ends.
    EXPECT_EQ(service->state().value(), offer) << "no checking over an offer";
    time.advance(UpdateService::kCheckTimeoutMs);
    EXPECT_TRUE(done);
    // Compares the whole state: a timed-out check adds the issue and changes nothing else, not
    // even the time of the last check.
    UpdateState expected = offer;
    expected.issue = UpdateIssue::checkFailed;
    EXPECT_EQ(service->state().value(), expected);
    EXPECT_TRUE(logged(QStringLiteral("check failed: timed out")));
}

TEST_F(UpdateServiceTest, ASilentFailureReturnsToTheBase) {
    auto service = make();
    runTask(service->check());
    const UpdateState offer = service->state().value();
    http->error = QStringLiteral("HTTP 503");
    runTask(service->check(true));
    // The error is only logged, if at all, while the offer stays exactly as it was, with no issue
    // on it.
    EXPECT_EQ(service->state().value(), offer);
}

TEST_F(UpdateServiceTest, TheCheckTimesOutAfterTwentySeconds) {
    http->hold = true;
    auto service = make();
    bool done = false;
    auto user = [&]() -> QCoro::Task<> {
        co_await service->check(false);
        done = true;
    };
    core::spawn(user());
    // One millisecond short of the limit the check must still be waiting; the next one ends it.
    time.advance(UpdateService::kCheckTimeoutMs - 1);
    EXPECT_FALSE(done);
    time.advance(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(service->state().value().phase, UpdatePhase::failed);
    // The late answer changes nothing.
    http->answer(QString::fromStdString(key.signManifest(releaseFields()).dump()));
    EXPECT_EQ(service->state().value().phase, UpdatePhase::failed);
}

TEST_F(UpdateServiceTest, ResumeChecksOnlyAfterSixHours) {
    auto service = make();
    service->onResumed();
    EXPECT_EQ(http->urls.size(), 1u) << "before any evaluation every resume checks";
    // Makes 21'540'000 ms, one minute short of six hours. The 60'000 ms further down complete
    // 21'600'000, and at exactly that point a resume checks again.
    time.advance(5 * 3600'000LL + 59 * 60'000LL);
    service->onResumed();
    EXPECT_EQ(http->urls.size(), 1u);
    time.advance(60'000);
    service->onResumed();
    EXPECT_EQ(http->urls.size(), 2u);

    // A failing check leaves the time of the last good one six hours back, so the very next resume
    // is allowed to check again.
    http->error = QStringLiteral("HTTP 500");
    time.advance(6 * 3600'000LL);
    service->onResumed();
    EXPECT_EQ(http->urls.size(), 3u);
    service->onResumed();
    EXPECT_EQ(http->urls.size(), 4u) << "a failed check does not move the last check";
}

TEST_F(UpdateServiceTest, StartChecksNowAndEverySixHours) {
    auto service = make();
    service->start();
    // The second call checks once more but must not arm a second timer: after one interval the
    // count is 3, and two timers would make it 4.
    service->start();
    EXPECT_EQ(http->urls.size(), 2u) << "each start checks";
    time.advance(UpdateService::kCheckIntervalMs);
    EXPECT_EQ(http->urls.size(), 3u) << "one periodic timer, armed once";
    time.advance(UpdateService::kCheckIntervalMs);
    EXPECT_EQ(http->urls.size(), 4u);
}

TEST_F(UpdateServiceTest, StoreAndPlayRoutes) {
    // A service keeps the target it has loaded, so each platform below needs a service of its own.
    target.platform = UpdatePlatform::ios;
    auto ios = make();
    runTask(ios->check());
    EXPECT_EQ(ios->state().value().phase, UpdatePhase::available);
    EXPECT_EQ(ios->state().value().route, UpdateRoute::store);
    EXPECT_EQ(http->urls.back().query(),
              QStringLiteral("platform=ios&channel=stable&current=1.4.0&build=57"));

    auto noStore = releaseFields();
    // Without a store link there is no way to get the newer release on iOS, so it is not offered.
    noStore["store_urls"].erase("ios");
    serve(key.signManifest(noStore));
    auto iosWithout = make();
    runTask(iosWithout->check());
    EXPECT_EQ(iosWithout->state().value().phase, UpdatePhase::upToDate);

    target.platform = UpdatePlatform::androidPlay;
    serve(key.signManifest(releaseFields()));
    play->available = false;
    auto quiet = make();
    runTask(quiet->check());
    EXPECT_EQ(quiet->state().value().phase, UpdatePhase::upToDate) << "Play has nothing, nothing required";

    // The minimum is above the running 1.4.0, which makes the release required. It is then offered
    // although Play still reports no update.
    serve(key.signManifest(with(releaseFields(), "min_required_version", "1.5.0")));
    auto required = make();
    runTask(required->check());
    EXPECT_EQ(required->state().value().phase, UpdatePhase::available)
        << "required even without Play's update";
    EXPECT_EQ(required->state().value().route, UpdateRoute::play);
    EXPECT_TRUE(required->state().value().required);
}

// Cleaning removes release files, partial downloads and unpacked macos folders, and leaves
// scripts, logs and unknown files. Links stay even when their name fits, and what they point to is
// not touched.
TEST_F(UpdateServiceTest, UpToDateCleansTheUpdatesFolder) {
    QDir dir(updates.path());
    QTemporaryDir outside;
    // The assertion leaves only this lambda; the test itself goes on after a failed open.
    auto touch = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    touch(dir.filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe")));
    touch(dir.filePath(QStringLiteral("TobrixWallet-1.5.0-windows.exe.part")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("macos-1.5.0/TobrixWallet.app")));
    touch(dir.filePath(QStringLiteral("macos-1.5.0/TobrixWallet.app/binary")));
    for (const char* kept : {"tobrix-update.sh", "macos-update.log", "setup.log", "notes.txt"}) {
        touch(dir.filePath(QString::fromLatin1(kept)));
    }
    touch(outside.filePath(QStringLiteral("precious")));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("precious")),
                            dir.filePath(QStringLiteral("TobrixWallet-link"))));
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath(QStringLiteral("macos-link"))));

    // Serves the running version, because reaching up to date is what sets off the cleaning.
    serve(key.signManifest(with(releaseFields(), "latest_version", "1.4.0")));
    auto service = make();
    runTask(service->check());
    ASSERT_EQ(service->state().value().phase, UpdatePhase::upToDate);
    // QDir::System keeps a link in the list even if its target is gone. Sorting by name respects
    // case, which puts the capital T before the small m.
    QStringList left = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("TobrixWallet-link"), QStringLiteral("macos-link"),
                                 QStringLiteral("macos-update.log"), QStringLiteral("notes.txt"),
                                 QStringLiteral("setup.log"), QStringLiteral("tobrix-update.sh")}));
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("precious"))));
}

TEST_F(UpdateServiceTest, CleaningKeepsTheNamedFileAndItsPart) {
    QDir dir(updates.path());
    for (const char* name : {"TobrixWallet-1.5.0-windows.exe", "TobrixWallet-1.5.0-windows.exe.part",
                             "TobrixWallet-1.4.0-windows.exe"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        // Opening for writing is enough to create the file; its content plays no part.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto service = make();
    // The named file and its .part stay, while the release of another version goes.
    service->cleanUpdates(QStringLiteral("TobrixWallet-1.5.0-windows.exe"));
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("TobrixWallet-1.5.0-windows.exe"),
                           QStringLiteral("TobrixWallet-1.5.0-windows.exe.part")}));
    updates.remove();
    service->cleanUpdates();  // a missing folder is no error
    EXPECT_TRUE(logs.empty());
}

TEST(VersionCheckUri, JoinsTheOriginAndEncodesTheQuery) {
    UpdateTarget target;
    target.platform = UpdatePlatform::macos;
    target.version = QStringLiteral("1.4.0");
    target.buildNumber = 57;
    EXPECT_EQ(
        versionCheckUri(QStringLiteral("https://tobrix.example/"), target).toString(),
        QStringLiteral(
            "https://tobrix.example/v1/version.json?platform=macos&channel=stable&current=1.4.0&build=57"));
    // Without a build number the query has no build entry at all, rather than an empty one.
    target.buildNumber.reset();
    target.version = QStringLiteral("1.4.0-rc+1 x");
    // Asks for the fully encoded form to make the escapes visible: the plus sign becomes %2B and
    // the space becomes a plus, so the two stay apart.
    EXPECT_EQ(
        versionCheckUri(QStringLiteral("http://127.0.0.1:8787"), target).toString(QUrl::FullyEncoded),
        QStringLiteral(
            "http://127.0.0.1:8787/v1/version.json?platform=macos&channel=stable&current=1.4.0-rc%2B1+x"));
}

TEST(UpdateState, CopyWithLeavesTheOfferAlone) {
    UpdateState offer;
    offer.phase = UpdatePhase::available;
    offer.latestVersion = QStringLiteral("1.5.0");
    offer.required = true;
    offer.route = UpdateRoute::play;
    offer.progress = 0.5;
    offer.issue = UpdateIssue::download;
    // Sets both a new value and the clear flag for issue and progress, to fix which one wins.
    // Fields that Changes does not set must come over from the offer.
    UpdateState::Changes changes;
    changes.phase = UpdatePhase::failed;
    changes.issue = UpdateIssue::damaged;
    changes.clearIssue = true;
    changes.progress = 0.7;
    changes.clearProgress = true;
    changes.restarting = true;
    const UpdateState next = offer.copyWith(changes);
    EXPECT_EQ(next.phase, UpdatePhase::failed);
    EXPECT_FALSE(next.issue.has_value()) << "a clear flag wins";
    EXPECT_FALSE(next.progress.has_value());
    EXPECT_TRUE(next.restarting);
    EXPECT_EQ(next.latestVersion, offer.latestVersion);
    EXPECT_TRUE(next.required);
    EXPECT_EQ(next.route, UpdateRoute::play);
    // A failed state that still carries its release counts as showing an offer and is not busy, so
    // the user can try again.
    EXPECT_TRUE(next.showsOffer());
    EXPECT_FALSE(next.isBusy());

    UpdateState blank;
    // Notes made of spaces alone are empty once trimmed, so they count as no notes.
    blank.releaseNotes.insert(QStringLiteral("en"), QStringLiteral("  "));
    EXPECT_FALSE(blank.notesFor(QStringLiteral("en")).has_value());
}

TEST(UpdaterFactory, OnlyPlatformsWithAWayToUpdateGetAnUpdater) {
    EXPECT_EQ(updatePlatformFor(HostOs::android), UpdatePlatform::androidPlay);
    EXPECT_EQ(updatePlatformFor(HostOs::iOS), UpdatePlatform::ios);
    EXPECT_EQ(updatePlatformFor(HostOs::macOS), UpdatePlatform::macos);
    EXPECT_EQ(updatePlatformFor(HostOs::windows), UpdatePlatform::windows);
    EXPECT_FALSE(updatePlatformFor(HostOs::linuxOs).has_value());
    EXPECT_FALSE(updatePlatformFor(HostOs::other).has_value());
    // A host without an update platform gets a null updater, so callers have to test the result.
    EXPECT_EQ(createUpdater(HostOs::linuxOs, QStringLiteral("http://127.0.0.1:1"), nullptr), nullptr);
    EXPECT_NE(createUpdater(HostOs::windows, QStringLiteral("http://127.0.0.1:1"), nullptr), nullptr);

    // The package version is split at the plus sign: 2.0.0+57 gives version 2.0.0 and build 57. A
    // build part that is not a number, such as x, leaves the build number unset.
    const UpdateTarget t = packageTarget(UpdatePlatform::macos, QStringLiteral("2.0.0+57"));
    EXPECT_EQ(t.version, QStringLiteral("2.0.0"));
    EXPECT_EQ(t.buildNumber, 57);
    EXPECT_EQ(t.channel, QStringLiteral("stable"));
    EXPECT_FALSE(packageTarget(UpdatePlatform::macos, QStringLiteral("2.0.0+x")).buildNumber.has_value());
}

TEST(DismissedUpdate, RemembersTheDismissedVersion) {
    auto preferences = std::make_shared<platform::MemoryPreferencesStore>();
    {
        // Lives in a block of its own, so that the second object can know the version only from
        // the preferences.
        DismissedUpdate dismissed(*preferences);
        EXPECT_FALSE(dismissed.state().value().has_value());
        runTask(dismissed.dismiss(QStringLiteral("1.5.0")));
        EXPECT_EQ(dismissed.state().value(), QStringLiteral("1.5.0"));
    }
    DismissedUpdate again(*preferences);
    EXPECT_EQ(again.state().value(), QStringLiteral("1.5.0"));
    // Pins the stored key: under another name, versions dismissed earlier would no longer be
    // found.
    EXPECT_EQ(preferences->getString(QStringLiteral("update.dismissedVersion")), QStringLiteral("1.5.0"));
}

}  // namespace
}  // namespace tobrix::updater
