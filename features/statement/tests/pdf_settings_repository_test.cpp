/*
 * Tests how the repository keeps three places in step: the settings shown in memory, the device
 * copy in preferences and letterhead store, and the service behind a fake API. Margin changes
 * appear and are stored at once and are rolled back if refused, whereas a letterhead is changed
 * only after the service has accepted it. Requests finish when virtual time advances, so a test
 * can look at the state while one is still under way. The last tests cover the session hooks and
 * the notifier built on top of the repository.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "features/statement/public/pdf_settings_repository.h"
#include "features/statement/tests/statement_fakes.h"
#include "platform/preferences/preferences_store.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::statement;
using namespace tobrix::statement::testing;
using platform::MemoryPreferencesStore;

namespace {

// The bytes are plain text and no real picture; the repository accepts them because the form of
// the URI is what counts. They are read as a C string and so end at the first zero byte.
QString dataUriOf(const char* bytes, const char* type = "png") {
    return QStringLiteral("data:image/%1;base64,").arg(QLatin1String(type)) +
           QString::fromLatin1(QByteArray(bytes).toBase64());
}

// Only the letterhead key and the two margins matter to these tests; the other fields are fixed
// fillers. The margins are passed on unclamped, so a test can send values outside 6 to 80.
api::AuthUser userWith(std::optional<QString> key, qint64 top, qint64 bottom) {
    api::AuthUser user({.id = QStringLiteral("u1"),
                        .name = std::nullopt,
                        .email = QStringLiteral("ana@example.org"),
                        .image = std::nullopt,
                        .role = QStringLiteral("user"),
                        .locale = QStringLiteral("en"),
                        .currencies = QStringLiteral("EUR"),
                        .theme = QStringLiteral("system"),
                        .hiddenNavItems = QString(),
                        .pdfBgKey = key,
                        .pdfPadTop = top,
                        .pdfPadBottom = bottom,
                        .hasPassword = true,
                        .googleLinked = false,
                        .appleLinked = std::nullopt,
                        .deletionScheduledAt = std::nullopt,
                        .aiConsentAt = std::nullopt,
                        .onboardedAt = std::nullopt});
    return user;
}

class RepositoryTest : public ::testing::Test {
  protected:
    void SetUp() override { makeRepository(); }
    // A repository keeps the fakes it was built with, so call this again after replacing api_,
    // store_ or prefs_. The old repository is dropped, and the new one starts unloaded.
    void makeRepository() { repo_ = std::make_unique<PdfSettingsRepository>(api_, store_, prefs_); }
    std::optional<qint64> pref(const char* key) const { return prefs_->getInt(QString::fromLatin1(key)); }
    std::pair<int, int> shown() const { return {repo_->current().padTop, repo_->current().padBottom}; }
    std::pair<std::optional<qint64>, std::optional<qint64>> storedPads() const {
        return {pref(kPadTopKey), pref(kPadBottomKey)};
    }
    // Passes only if the load completes without any virtual time passing. The assertion ends this
    // helper alone, not the test.
    void loadNow() {
        auto loading = follow(repo_->load());
        ASSERT_TRUE(loading->succeeded());
    }

    // The fake service below is built on this clock, so it must be declared first.
    test::VirtualTime time_;
    std::shared_ptr<FakePdfApi> api_ = std::make_shared<FakePdfApi>(time_);
    std::shared_ptr<MemoryLetterheadStore> store_ = std::make_shared<MemoryLetterheadStore>();
    std::shared_ptr<MemoryPreferencesStore> prefs_ = std::make_shared<MemoryPreferencesStore>();
    std::unique_ptr<PdfSettingsRepository> repo_;
};

// Covers a missing value, which becomes 22, and values out of range: a stored 100 becomes 80 and a
// stored 3 becomes 6. A letterhead that cannot be decoded counts as none and does not make the
// load fail.
TEST_F(RepositoryTest, LoadReadsTheDeviceCopyOnceAndClampsTheMargins) {
    struct Case {
        const char* name;
        std::optional<qint64> top;
        std::optional<qint64> bottom;
        std::optional<QString> file;
        PdfSettings expected;
    };
    const QString png = dataUriOf("png-bytes");
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, PdfSettings::defaults()},
        {"out of range", 100, 3, std::nullopt, PdfSettings{80, 6, std::nullopt}},
        {"letterhead", 30, std::nullopt, png, PdfSettings{30, 22, LetterheadImage::fromDataUri(png)}},
        {"damaged file", std::nullopt, std::nullopt, QStringLiteral("data:image/png;base64,%%"),
         PdfSettings::defaults()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes per case, filled before the repository is made, so that neither values nor
        // the read counter carry over.
        prefs_ = std::make_shared<MemoryPreferencesStore>();
        store_ = std::make_shared<MemoryLetterheadStore>();
        if (c.top) {
            runTaskNow(prefs_->setInt(kPadTopKey, *c.top));
        }
        if (c.bottom) {
            runTaskNow(prefs_->setInt(kPadBottomKey, *c.bottom));
        }
        store_->text = c.file;
        makeRepository();
        QObject context;
        int notified = 0;
        auto watching = repo_->changes(&context, [&](const PdfSettings&) { ++notified; });
        loadNow();
        // The second load must neither read the store nor notify again, which the two counts of 1
        // below confirm.
        loadNow();
        EXPECT_TRUE(repo_->loaded());
        EXPECT_EQ(repo_->current(), c.expected);
        EXPECT_EQ(store_->reads, 1);
        // Watchers hear of the load even when it changed nothing.
        EXPECT_EQ(notified, 1);
    }
}

// Three changes lead to two requests. 30/20 leaves at once; 31/20 waits and is overwritten by
// 32.4/19.5, which rounds to 32/20 and goes out when the first answer arrives. 31/20 is never
// sent.
TEST_F(RepositoryTest, ABurstOfMarginChangesSendsThePairInFlightAndThenOnlyTheNewest) {
    loadNow();
    // Set after loading, so that each request now stays open for 100 ms and later changes meet one
    // under way.
    api_->latencyMs = 100;
    auto first = follow(repo_->setPadding(30, 20));
    auto second = follow(repo_->setPadding(31, 20));
    auto third = follow(repo_->setPadding(32.4, 19.5));  // clamped to whole millimetres
    // Shown and stored at once.
    EXPECT_EQ(shown(), std::make_pair(32, 20));
    // The device copy already holds the newest pair although the service has not yet answered the
    // first.
    EXPECT_EQ(storedPads(), std::make_pair(std::optional<qint64>(32), std::optional<qint64>(20)));
    EXPECT_EQ(api_->calls, QStringList{"PATCH 30/20"});

    // The first answer arrives at 100 ms and the second request starts then, so the burst ends at
    // 200 ms.
    time_.advance(100);
    EXPECT_EQ(api_->calls, (QStringList{"PATCH 30/20", "PATCH 32/20"}));
    EXPECT_FALSE(first->done);  // every caller waits for the whole burst
    time_.advance(100);
    EXPECT_TRUE(first->succeeded());
    EXPECT_TRUE(second->succeeded());
    EXPECT_TRUE(third->succeeded());
    EXPECT_EQ(api_->calls, (QStringList{"PATCH 30/20", "PATCH 32/20"}));
    EXPECT_EQ(std::make_pair(api_->top, api_->bottom), std::make_pair(32, 20));
    EXPECT_EQ(shown(), std::make_pair(32, 20));
}

TEST_F(RepositoryTest, ARefusedChangeReturnsToThePairTheServiceLastAcceptedAndEveryWaiterFails) {
    // Only the top margin is stored, so the load shows 26 with the default 22, and that is the
    // pair to fall back on.
    runTaskNow(prefs_->setInt(kPadTopKey, 26));
    loadNow();
    api_->latencyMs = 100;

    // Before any success the pair shown before the first change is the one to return to.
    api_->failPatch = true;
    auto first = follow(repo_->setPadding(30, 20));
    // Joins the loop already running for the first change, and so shares its failure although its
    // own pair is never sent.
    auto second = follow(repo_->setPadding(40, 40));
    time_.advance(100);
    EXPECT_TRUE(first->failed());
    EXPECT_TRUE(second->failed());
    EXPECT_EQ(api_->calls, QStringList{"PATCH 30/20"});  // the queued pair is dropped
    EXPECT_EQ(shown(), std::make_pair(26, 22));
    EXPECT_EQ(storedPads(), std::make_pair(std::optional<qint64>(26), std::optional<qint64>(22)));

    // After a success, that pair.
    api_->failPatch = false;
    auto accepted = follow(repo_->setPadding(30, 20));
    time_.advance(100);
    ASSERT_TRUE(accepted->succeeded());
    api_->failPatch = true;
    // The fallback is now the accepted 30/20, no longer the 26/22 that was loaded.
    auto refused = follow(repo_->setPadding(50, 50));
    time_.advance(100);
    EXPECT_TRUE(refused->failed());
    EXPECT_EQ(shown(), std::make_pair(30, 20));
    EXPECT_EQ(storedPads(), std::make_pair(std::optional<qint64>(30), std::optional<qint64>(20)));
    // Rethrowing is the way to get at the type and code of the stored exception. One of another
    // type would escape and fail the test.
    try {
        std::rethrow_exception(refused->failure);
    } catch (const api::ApiError& error) {
        EXPECT_EQ(error.code(), "invalid");
    }

    // The next change starts a new loop.
    api_->failPatch = false;
    auto again = follow(repo_->setPadding(12, 14));
    time_.advance(100);
    EXPECT_TRUE(again->succeeded());
    EXPECT_EQ(api_->calls.last(), "PATCH 12/14");
}

// Walks one repository through refusal, upload, a failing device write and removal. Each step
// starts from the state the previous one left, so the order matters.
TEST_F(RepositoryTest, BackgroundChangesReachTheDeviceOnlyAfterTheService) {
    loadNow();
    const QString png = dataUriOf("png-bytes");

    // A text that is no letterhead is refused before anything is sent.
    auto refused = follow(repo_->setBackground("data:image/gif;base64,R0lG"));
    ASSERT_TRUE(refused->failed());
    try {
        std::rethrow_exception(refused->failure);
    } catch (const DataUriFormatError& error) {
        EXPECT_STREQ(error.what(), "not a PNG or JPEG data URI");
    }
    EXPECT_TRUE(api_->calls.isEmpty());

    // A failed PUT changes nothing.
    api_->failPut = true;
    EXPECT_TRUE(follow(repo_->setBackground(png))->failed());
    EXPECT_FALSE(repo_->current().background);
    EXPECT_FALSE(store_->text);

    api_->failPut = false;
    EXPECT_TRUE(follow(repo_->setBackground(png))->succeeded());
    EXPECT_EQ(repo_->current().background, LetterheadImage::fromDataUri(png));
    EXPECT_EQ(store_->text, png);
    // The key comes from the service's answer to the upload and is kept beside the file; a later
    // sync compares it with the user's key.
    EXPECT_EQ(prefs_->getString(kBgKeyKey), "k-up");

    // The device copy failing is not reported: shown, but without a key, so a sync fetches it.
    const QString jpeg = dataUriOf("jpeg-bytes", "jpeg");
    store_->failWrites = true;
    // The upload itself worked, so the caller sees success. Keeping the old key would wrongly
    // vouch for a file that does not hold the new picture.
    EXPECT_TRUE(follow(repo_->setBackground(jpeg))->succeeded());
    EXPECT_EQ(repo_->current().background, LetterheadImage::fromDataUri(jpeg));
    EXPECT_FALSE(prefs_->containsKey(kBgKeyKey));
    store_->failWrites = false;

    // Removing: a failed DELETE changes nothing, a successful one forgets it.
    api_->failDelete = true;
    EXPECT_TRUE(follow(repo_->removeBackground())->failed());
    // The JPEG from the previous step is still shown after the refused removal.
    EXPECT_TRUE(repo_->current().background);
    api_->failDelete = false;
    EXPECT_TRUE(follow(repo_->removeBackground())->succeeded());
    EXPECT_FALSE(repo_->current().background);
    EXPECT_FALSE(store_->text);
    EXPECT_FALSE(prefs_->containsKey(kBgKeyKey));
}

TEST_F(RepositoryTest, ClearForgetsEverythingAndIsNotUndoneByWorkStillRunning) {
    const QString png = dataUriOf("png-bytes");
    store_->text = png;
    runTaskNow(prefs_->setInt(kPadTopKey, 30));
    runTaskNow(prefs_->setInt(kPadBottomKey, 20));
    runTaskNow(prefs_->setString(kBgKeyKey, "k1"));
    runTaskNow(prefs_->setBool(kSyncedKey, true));
    loadNow();
    api_->latencyMs = 100;
    // Gives the download a valid result, so if it were applied after clearing, the letterhead
    // would visibly come back.
    api_->stored = dataUriOf("other");

    // A margin change and a letterhead download are under way when the user signs out.
    auto margins = follow(repo_->setPadding(40, 40));
    // The stored key is k1 and the user's is k2, so the sync starts a download while the margin
    // request is still open.
    auto sync = follow(repo_->syncFromServer(userWith("k2", 30, 20)));
    ASSERT_EQ(api_->calls, (QStringList{"PATCH 40/40", "GET"}));
    // Finishes without time advancing, so clearing does not wait for the two open requests.
    auto clearing = follow(repo_->clear());
    EXPECT_TRUE(clearing->succeeded());
    EXPECT_EQ(repo_->current(), PdfSettings::defaults());
    EXPECT_FALSE(store_->text);
    for (const char* key : {kPadTopKey, kPadBottomKey, kBgKeyKey, kSyncedKey}) {
        EXPECT_FALSE(prefs_->containsKey(key)) << key;
    }

    api_->failPatch = true;  // a refusal would otherwise restore the signed-out user's margins
    time_.advance(100);
    EXPECT_TRUE(margins->failed());
    // The download ends normally for its caller, but its result is thrown away because the
    // settings were cleared in the meantime.
    EXPECT_TRUE(sync->succeeded());
    EXPECT_EQ(repo_->current(), PdfSettings::defaults());
    EXPECT_FALSE(store_->text);
    EXPECT_FALSE(prefs_->containsKey(kPadTopKey));
    EXPECT_FALSE(prefs_->containsKey(kBgKeyKey));

    // Loaded: a later load reads nothing back.
    const int reads = store_->reads;
    loadNow();
    EXPECT_EQ(store_->reads, reads);

    // And the next user's changes are sent as usual.
    api_->failPatch = false;
    // Clearing must not leave the sending loop blocked by the request that was open at the time.
    auto next = follow(repo_->setPadding(12, 12));
    time_.advance(100);
    EXPECT_TRUE(next->succeeded());
    EXPECT_EQ(api_->calls.last(), "PATCH 12/12");
}

// The synced flag decides who wins. While it is unset and the service has no letterhead and
// default margins, the device's settings are uploaded; if the service has settings, they are
// taken. Once it is set, the service's margins are adopted and the letterhead is downloaded only
// if the key differs or the device has no file.
TEST_F(RepositoryTest, SyncReconcilesOnceThenTheServiceWins) {
    const QString mine = dataUriOf("device letterhead");
    const QString theirs = dataUriOf("server letterhead", "jpeg");
    struct Case {
        const char* name;
        // this device
        std::optional<QString> file;
        std::optional<qint64> top, bottom;
        // The key under which the device's file was last stored. In the failed download case it
        // stays at k1, so it still differs from the service's k2 afterwards.
        std::optional<QString> bgKey;
        bool synced;
        // the service
        std::optional<QString> key;
        qint64 serverTop, serverBottom;
        std::optional<QString> serverBackground;
        // Make the upload or the download fail. The sync is expected to succeed even so.
        bool failPut, failGet;
        // afterwards
        QStringList calls;
        int top2, bottom2;
        std::optional<QString> bgKey2;
        // Stays false after a failed upload, and the margins are not sent in that case either: the
        // list of calls ends with PUT.
        bool synced2;
        std::optional<QString> file2;
    };
    // clang-format off
    const Case cases[] = {
        {"first sign-in uploads the device's letterhead and margins",
         mine, 30, 20, std::nullopt, false,  std::nullopt, 22, 22, std::nullopt, false, false,
         {"PUT", "PATCH 30/20"}, 30, 20, "k-up", true, mine},
        {"first sign-in to an account with settings takes them",
         mine, 30, 20, std::nullopt, false,  "k1", 30, 24, theirs, false, false,
         {"GET"}, 30, 24, "k1", true, theirs},
        {"first sign-in with default margins stored sends none",
         std::nullopt, 22, 22, std::nullopt, false,  std::nullopt, 22, 22, std::nullopt, false, false,
         {}, 22, 22, std::nullopt, true, std::nullopt},
        {"first sign-in with nothing stored",
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,  std::nullopt, 22, 22, std::nullopt,
         false, false, {}, 22, 22, std::nullopt, true, std::nullopt},
        {"a failed upload ends the sync and leaves the device as it was",
         mine, 30, 20, std::nullopt, false,  std::nullopt, 22, 22, std::nullopt, true, false,
         {"PUT"}, 30, 20, std::nullopt, false, mine},
        {"later, the service's margins win and are clamped",
         std::nullopt, 30, 20, std::nullopt, true,  std::nullopt, 100, 3, std::nullopt, false, false,
         {}, 80, 6, std::nullopt, true, std::nullopt},
        {"later, an unchanged key downloads nothing",
         mine, 30, 20, "k1", true,  "k1", 30, 20, theirs, false, false,
         {}, 30, 20, "k1", true, mine},
        {"later, a changed key downloads the letterhead",
         mine, 30, 20, "k1", true,  "k2", 30, 20, theirs, false, false,
         {"GET"}, 30, 20, "k2", true, theirs},
        {"later, a key without a letterhead on the device downloads it",
         std::nullopt, 30, 20, "k1", true,  "k1", 30, 20, theirs, false, false,
         {"GET"}, 30, 20, "k1", true, theirs},
        {"later, a failed download leaves the device as it was",
         mine, 30, 20, "k1", true,  "k2", 30, 20, theirs, false, true,
         {"GET"}, 30, 20, "k1", true, mine},
        {"later, a download that is no letterhead forgets it",
         mine, 30, 20, "k1", true,  "k2", 30, 20, QStringLiteral("not an image"), false, false,
         {"GET"}, 30, 20, std::nullopt, true, std::nullopt},
        {"later, no key on the service forgets the device's letterhead",
         mine, 30, 20, "k1", true,  std::nullopt, 30, 20, std::nullopt, false, false,
         {}, 30, 20, std::nullopt, true, std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three fakes have to be replaced and filled before makeRepository(), which hands them
        // over.
        prefs_ = std::make_shared<MemoryPreferencesStore>();
        store_ = std::make_shared<MemoryLetterheadStore>();
        api_ = std::make_shared<FakePdfApi>(time_);
        store_->text = c.file;
        if (c.top) {
            runTaskNow(prefs_->setInt(kPadTopKey, *c.top));
        }
        if (c.bottom) {
            runTaskNow(prefs_->setInt(kPadBottomKey, *c.bottom));
        }
        if (c.bgKey) {
            runTaskNow(prefs_->setString(kBgKeyKey, *c.bgKey));
        }
        if (c.synced) {
            runTaskNow(prefs_->setBool(kSyncedKey, true));
        }
        api_->stored = c.serverBackground;
        api_->failPut = c.failPut;
        api_->failGet = c.failGet;
        makeRepository();

        // No load comes first, so the sync has to read the device copy itself. The case with an
        // unchanged key shows this: nothing is downloaded, yet the device's letterhead is shown.
        EXPECT_TRUE(follow(repo_->syncFromServer(userWith(c.key, c.serverTop, c.serverBottom)))->succeeded());
        EXPECT_EQ(api_->calls, c.calls);
        EXPECT_EQ(shown(), std::make_pair(c.top2, c.bottom2));
        // Both margins are on the device after each case, even the one that began with nothing
        // stored and ends with 22/22.
        EXPECT_EQ(storedPads().first, c.top2);
        EXPECT_EQ(storedPads().second, c.bottom2);
        EXPECT_EQ(prefs_->getString(kBgKeyKey), c.bgKey2);
        EXPECT_EQ(prefs_->getBool(kSyncedKey).value_or(false), c.synced2);
        EXPECT_EQ(store_->text, c.file2);
        EXPECT_EQ(repo_->current().background, LetterheadImage::fromDataUri(c.file2));
    }
}

TEST_F(RepositoryTest, TheHooksClearAndSyncAndPassEverythingElseOn) {
    // The inner link notes what reaches it.
    struct Recording final : data::SessionHooks {
        QStringList calls;
        // Records the call when it is made, not when the returned task is awaited, so the list
        // shows the order of calls.
        QCoro::Task<> note(const char* what) {
            calls.append(QString::fromLatin1(what));
            return core::ready();
        }
        QCoro::Task<> pauseSync() override { return note("pauseSync"); }
        QCoro::Task<> resumeSync() override { return note("resumeSync"); }
        QCoro::Task<> clearQueryCache() override { return note("clearQueryCache"); }
        QCoro::Task<> clearOutbox() override { return note("clearOutbox"); }
        QCoro::Task<> clearPdfCache() override { return note("clearPdfCache"); }
        QCoro::Task<> unregisterPush() override { return note("unregisterPush"); }
        QCoro::Task<> syncPdfSettings(api::AuthUser) override { return note("syncPdfSettings"); }
    } inner;
    PdfSessionHooks hooks(inner, *repo_);
    // Calls through pointers to the base class's methods, which still dispatch to the overrides.
    // clearPdfCache comes last, so that the sync below starts from a cleared repository.
    for (auto step : {&data::SessionHooks::pauseSync, &data::SessionHooks::resumeSync,
                      &data::SessionHooks::clearQueryCache, &data::SessionHooks::clearOutbox,
                      &data::SessionHooks::unregisterPush, &data::SessionHooks::clearPdfCache}) {
        EXPECT_TRUE(follow((hooks.*step)())->succeeded());
    }
    // 30/24 differs from the default margins, so this first sync takes the service's pair and
    // uploads nothing. Neither this call nor clearPdfCache may appear in the inner list.
    EXPECT_TRUE(follow(hooks.syncPdfSettings(userWith(std::nullopt, 30, 24)))->succeeded());
    EXPECT_EQ(inner.calls,
              (QStringList{"pauseSync", "resumeSync", "clearQueryCache", "clearOutbox", "unregisterPush"}));
    // Cleared, then synced: the service's margins.
    EXPECT_EQ(shown(), std::make_pair(30, 24));
    EXPECT_EQ(prefs_->getBool(kSyncedKey), true);
}

TEST_F(RepositoryTest, TheNotifierMirrorsTheRepositoryAndStartsItsLoad) {
    runTaskNow(prefs_->setInt(kPadTopKey, 40));
    // The notifier takes shared ownership, which repo_ as a unique_ptr cannot give, so this test
    // builds its own repository on the same fakes.
    auto shared = std::make_shared<PdfSettingsRepository>(api_, store_, prefs_);
    PdfSettingsNotifier notifier(shared);
    // Nobody called load() here: constructing the notifier started it, and with the fakes it
    // finishes at once.
    EXPECT_TRUE(shared->loaded());
    EXPECT_EQ(notifier.settings().value().padTop, 40);
    EXPECT_TRUE(follow(shared->setPadding(50, 22))->succeeded());
    // The change arrives through the repository's notifications, without asking the notifier to
    // refresh.
    EXPECT_EQ(notifier.settings().value().padTop, 50);
}

}  // namespace
