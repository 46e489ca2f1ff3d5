/*
 * Exercises the one-time import from end to end and its two parsing functions on their own. The
 * fixture tests build a folder in the earlier layout, or a storage double, run the import over it,
 * and then look at the preferences, the credential store, the letterhead store and the recorded
 * queue calls. Those targets belong to the fixture, so several runs in one test act like
 * successive starts of the application, with the done mark and the attempt counter carried between
 * them in the preferences. Time is virtual, which makes the read limit and the fallback creation
 * time exact. The tests at the end feed hand-built mutation states straight to the parsing
 * functions, without a fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/src/util/async.h"
#include "core/src/util/json.h"
#include "features/migration/src/state/legacy_rn_storage.h"
#include "features/migration/src/state/rn_migration.h"
#include "features/statement/public/letterhead_store.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using migration::DirectoryLegacyRnStorage;
using migration::LegacySnapshot;
using migration::RnMigration;
using migration::RnMigrationOutcome;
using migration::RnMigrationReport;

// Readable failures: texts as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A picture the import accepts. The tests expect to read it back from the letterhead store
// character for character, so it has to be a valid PNG data URL and not just any text.
const QString kPng = QStringLiteral(
    "data:image/"
    "png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
// A user as the service sent it to the earlier app.
const QString kUserJson = QStringLiteral(
    R"({"id":"u1","name":"Ana","email":"ana@example.com","role":"user","locale":"en","currencies":"EUR",)"
    R"("theme":"system","hiddenNavItems":"","pdfBgKey":null,"pdfPadTop":22,"pdfPadBottom":22,)"
    R"("hasPassword":true,"googleLinked":false,"onboardedAt":null})");

// A folder in the earlier generation's layout.
class LegacyFolder {
  public:
    LegacyFolder() { EXPECT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.path(); }

    // A store's file exists only after its writer has been called. A test that skips one of these
    // calls therefore also covers an import that finds that file absent.
    void secure(const core::Json& values) {
        write(DirectoryLegacyRnStorage::kSecureFile, core::writeJson(values));
    }
    void storage(const core::Json& values) {
        write(DirectoryLegacyRnStorage::kStorageFile, core::writeJson(values));
    }
    void letterhead(const QString& text) { write(DirectoryLegacyRnStorage::kLetterheadFile, text.toUtf8()); }
    void raw(const char* name, const QByteArray& bytes) { write(name, bytes); }
    // Reads the file from disk again, so it shows what the import left there and not what the test
    // wrote. Text that does not parse comes back as a null value.
    core::Json secureNow() const {
        QFile file(QDir(dir_.path()).filePath(QLatin1String(DirectoryLegacyRnStorage::kSecureFile)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return core::parseJson(file.readAll()).value_or(core::Json());
    }

  private:
    // Returns void because ASSERT_TRUE leaves the function with a plain return. Opening with
    // WriteOnly truncates, so a second call replaces the earlier content, and the file is flushed
    // and closed when it goes out of scope, before an import can read it.
    void write(const char* name, const QByteArray& bytes) {
        QFile file(QDir(dir_.path()).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir_;
};

// A credential store in memory that can give back something other than it was told to keep.
class TwistedSecureStorage final : public platform::SecureStorage {
  public:
    // A missing key gives none, which stays distinct from a key that holds an empty text.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = items.constFind(key);
        co_return it == items.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    // With twist on, only the refresh token is spoiled: "r1" is kept as "r1x". The other tokens
    // read back exactly as written, so a test can tell whether the good ones are removed together
    // with the bad one.
    QCoro::Task<> write(QString key, QString value) override {
        items.insert(key,
                     twist && key == QLatin1String("tobrix.refresh") ? value + QStringLiteral("x") : value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        items.remove(key);
        co_return;
    }
    QMap<QString, QString> items;
    bool twist = false;
};

// A storage that answers only when told to, and counts its reads.
class SlowStorage final : public migration::LegacyRnStorage {
  public:
    // The read is counted before it suspends, so a read that never gets its answer still shows in
    // the count. It stays suspended until the test notifies wakeup.
    QCoro::Task<LegacySnapshot> read(QStringList, QStringList) override {
        ++reads;
        co_await wakeup.wait();
        co_return LegacySnapshot{};
    }
    QCoro::Task<> forgetSecure(QStringList) override { co_return; }
    core::Wakeup wakeup;
    int reads = 0;
};

// Answers at once with the same prepared snapshot at every read, so the count alone shows whether
// a run consulted the earlier store.
class CountingStorage final : public migration::LegacyRnStorage {
  public:
    explicit CountingStorage(LegacySnapshot snapshot) : snapshot_(std::move(snapshot)) {}
    QCoro::Task<LegacySnapshot> read(QStringList, QStringList) override {
        ++reads;
        co_return snapshot_;
    }
    QCoro::Task<> forgetSecure(QStringList keys) override {
        forgotten += keys;
        co_return;
    }
    int reads = 0;
    QStringList forgotten;

  private:
    LegacySnapshot snapshot_;
};

// One call of the import queue. All creations of a run arrive together in one call, so two paused
// creations give one entry with two creates, not two entries.
struct Queued {
    QString owner;
    migration::ImportedCreates creates;
};

// GoogleTest builds a new fixture for each test, so the done mark of one test cannot turn the
// import of another into alreadyDone. Within a test the members persist from run to run.
class RnMigrationTest : public ::testing::Test {
  protected:
    RnMigrationTest() {
        // The path is copied into the lambda, so the store's folder lookup does not depend on the
        // fixture object whenever it is called.
        const QString documents = documents_.path();
        letterheads_ = std::make_shared<statement::DirectoryLetterheadStore>(
            [documents]() -> QCoro::Task<QString> { return core::ready(documents); });
    }

    // The returned migration holds references to the preferences, the credential store, the
    // letterhead store and the virtual time, so it must not outlive the fixture. One time object
    // serves as clock and as timer source, so "now" and the read limit move together when a test
    // advances it.
    RnMigration migrationOver(std::shared_ptr<migration::LegacyRnStorage> storage) {
        auto queued = queued_;
        return RnMigration(RnMigration::Dependencies{
            .storage = std::move(storage),
            .prefs = prefs_,
            .secureStore = secure_,
            .letterheads = *letterheads_,
            .importQueue = [queued](QString owner, migration::ImportedCreates creates) -> QCoro::Task<> {
                // The lambda is an ordinary function that returns a finished task, not a
                // coroutine. The entry is recorded during the call itself, and no capture has to
                // survive a suspension.
                queued->push_back(Queued{owner, creates});
                return core::ready();
            },
            .clock = time_,
            .timers = time_,
        });
    }
    // Builds a new migration for each run, so nothing held in the object can pass from one run to
    // the next. Only the stores and the folder connect them, as between two starts of the
    // application.
    RnMigrationReport runOver(const LegacyFolder& folder) {
        RnMigration migration = migrationOver(std::make_shared<DirectoryLegacyRnStorage>(folder.path()));
        return test::runTask(migration.run());
    }
    std::optional<QString> letterhead() { return test::runTask(letterheads_->read()); }

    platform::MemoryPreferencesStore prefs_;
    TwistedSecureStorage secure_;
    test::VirtualTime time_;
    QTemporaryDir documents_;
    std::shared_ptr<statement::DirectoryLetterheadStore> letterheads_;
    std::shared_ptr<std::vector<Queued>> queued_ = std::make_shared<std::vector<Queued>>();
};

// Builds one paused mutation in the shape the import reads, with the operation name as the single
// element of mutationKey. Tests that need an unpaused or malformed one change the result
// afterwards.
core::Json mutation(const char* op, core::Json variables, core::Json submittedAt = core::Json()) {
    core::Json state = core::Json::object();
    state["isPaused"] = true;
    state["variables"] = std::move(variables);
    // A missing time is left out instead of being written as null, which gives the case where the
    // import has to use the current time. A time of 0 is not null and is written.
    if (!submittedAt.is_null()) {
        state["submittedAt"] = std::move(submittedAt);
    }
    core::Json m = core::Json::object();
    m["mutationKey"] = core::Json::array({op});
    m["state"] = std::move(state);
    return m;
}

// Wraps the mutations as clientState.mutations and returns text, because the key-value store holds
// the whole cache as one string.
QString rqCache(core::Json mutations) {
    core::Json root = core::Json::object();
    root["clientState"] = core::Json::object();
    root["clientState"]["mutations"] = std::move(mutations);
    return core::toQString(root.dump());
}

// The user is stored as JSON text inside a JSON string, so the import has to parse it a second
// time. The cache key is left out altogether when there is no cache.
core::Json signedInStorage(const QString& rq = QString()) {
    core::Json storage = core::Json::object();
    storage["tobrix.user"] = kUserJson.toStdString();
    if (!rq.isEmpty()) {
        storage["tobrix.rq-cache"] = rq.toStdString();
    }
    return storage;
}

core::Json tokens() {
    return core::Json{{"tobrix.access", "a1"}, {"tobrix.refresh", "r1"}};
}

}  // namespace

TEST_F(RnMigrationTest, WithoutEarlierStoresTheFirstStartFinishesAndLaterStartsReadNothing) {
    auto storage = std::make_shared<CountingStorage>(LegacySnapshot{});
    RnMigration migration = migrationOver(storage);
    EXPECT_EQ(test::runTask(migration.run()).toString(),
              "RnMigrationReport(nothingFound, session: false, queued: 0)");
    EXPECT_EQ(prefs_.getInt(migration::kMigratedKey), 1);
    // The second run on the same object stops at the mark written by the first, so the read count
    // below stays at 1.
    EXPECT_EQ(test::runTask(migration.run()).outcome, RnMigrationOutcome::alreadyDone);
    EXPECT_EQ(storage->reads, 1);

    // The platform's own storage behaves the same.
    platform::MemoryPreferencesStore fresh;
    auto none = std::make_shared<migration::NoLegacyRnStorage>();
    const LegacySnapshot snapshot =
        test::runTask(none->read(migration::rnSecureKeys(), migration::rnStorageKeys()));
    // Empty alone would not be enough. An incomplete snapshot makes the import wait for a later
    // start, while an empty and complete one lets the first start finish.
    EXPECT_TRUE(snapshot.isEmpty());
    EXPECT_TRUE(snapshot.complete);
}

// A refused value is skipped and does not count as a failure: the outcome is migrated in every
// case, and only the key itself stays absent.
TEST_F(RnMigrationTest, DeviceSettingsAreCopiedOnlyWhenTheyLookRight) {
    struct Case {
        const char* key;
        const char* value;
        bool copied;
    };
    // The locale cases bound the language part: "en" and "ckb" pass, while one letter ("e") and
    // four ("engl") do not. Case matters for the theme, and notifications take "1" but not "true".
    const Case cases[] = {
        {"@tobrix:locale", "en_US", true},        {"@tobrix:locale", "ckb", true},
        {"@tobrix:locale", "de-CH-x1", true},     {"@tobrix:locale", "engl_US", false},
        {"@tobrix:locale", "e", false},           {"@tobrix:locale", "en US", false},
        {"@tobrix:theme", "dark", true},          {"@tobrix:theme", "Dark", false},
        {"@tobrix:theme", "system", true},        {"@tobrix:notifications", "1", true},
        {"@tobrix:notifications", "true", false}, {"@tobrix:pushToken", "tok", true},
        {"@tobrix:pushToken", "", false},
    };
    for (const Case& c : cases) {
        // Each case needs its own preferences, since the done mark of the previous case would end
        // the next run before it read anything.
        platform::MemoryPreferencesStore prefs;
        LegacyFolder folder;
        folder.storage(core::Json{{c.key, c.value}});
        // The queue may stay empty here because these folders hold no session, and so there are no
        // creations to hand over. Calling an empty std::function would throw.
        RnMigration migration(RnMigration::Dependencies{
            .storage = std::make_shared<DirectoryLegacyRnStorage>(folder.path()),
            .prefs = prefs,
            .secureStore = secure_,
            .letterheads = *letterheads_,
            .importQueue = {},
            .clock = time_,
            .timers = time_,
        });
        EXPECT_EQ(test::runTask(migration.run()).outcome, RnMigrationOutcome::migrated)
            << c.key << " " << c.value;
        EXPECT_EQ(prefs.getString(QString::fromLatin1(c.key)).has_value(), c.copied)
            << c.key << " " << c.value;
        if (c.copied) {
            EXPECT_EQ(prefs.getString(QString::fromLatin1(c.key)), QString::fromLatin1(c.value));
        }
        // The asked mark accompanies an accepted push token only: "tok" sets it, the empty token
        // and all the other settings leave it unset.
        EXPECT_EQ(prefs.getBool(QStringLiteral("@tobrix:pushAsked")).has_value(),
                  c.copied && QLatin1String(c.key) == QLatin1String("@tobrix:pushToken"));
    }
}

TEST_F(RnMigrationTest, SettingsTheApplicationHoldsAreKept) {
    auto keep = prefs_.setString(QStringLiteral("@tobrix:theme"), QStringLiteral("light"));
    test::runTask(std::move(keep));
    // The margins change both key and type on the way: the text under "@tobrix:pdfPadTop" arrives
    // as a number under "pdf.padTop". What is already held must therefore be looked up under the
    // new key.
    auto keepPad = prefs_.setInt(QStringLiteral("pdf.padTop"), 30);
    test::runTask(std::move(keepPad));
    LegacyFolder folder;
    folder.storage(
        core::Json{{"@tobrix:theme", "dark"}, {"@tobrix:pdfPadTop", "10"}, {"@tobrix:pdfPadBottom", "12"}});
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::migrated);
    EXPECT_EQ(prefs_.getString(QStringLiteral("@tobrix:theme")), "light");
    // The choice is made per key: the top margin keeps its 30 against the earlier 10, while the
    // free bottom margin next to it takes 12.
    EXPECT_EQ(prefs_.getInt(QStringLiteral("pdf.padTop")), 30);
    EXPECT_EQ(prefs_.getInt(QStringLiteral("pdf.padBottom")), 12);
}

TEST_F(RnMigrationTest, MarginsAreReadAsNumbersAndRoundedHalfAwayFromZero) {
    struct Case {
        const char* value;
        std::optional<qint64> stored;
    };
    // Surrounding spaces are ignored, and a half moves away from zero on both sides: 10.5 becomes
    // 11 and -0.5 becomes -1. "inf" and "1e300" have no value in a qint64, so like plain text they
    // leave the key absent, which compares equal to the empty optional.
    const Case cases[] = {{"12", 12},  {" 14 ", 14}, {"10.6", 11}, {"10.5", 11}, {"-0.5", -1},
                          {"abc", {}}, {"", {}},     {"inf", {}},  {"1e300", {}}};
    for (const Case& c : cases) {
        platform::MemoryPreferencesStore prefs;
        LegacyFolder folder;
        folder.storage(core::Json{{"@tobrix:pdfPadTop", c.value}, {"@tobrix:theme", "dark"}});
        RnMigration migration(RnMigration::Dependencies{
            .storage = std::make_shared<DirectoryLegacyRnStorage>(folder.path()),
            .prefs = prefs,
            .secureStore = secure_,
            .letterheads = *letterheads_,
            .importQueue = {},
            .clock = time_,
            .timers = time_,
        });
        test::runTask(migration.run());
        EXPECT_EQ(prefs.getInt(QStringLiteral("pdf.padTop")), c.stored) << c.value;
    }
}

TEST_F(RnMigrationTest, TheLetterheadFileWinsAndItsKeyAndSyncedMarkFollow) {
    LegacyFolder folder;
    folder.letterhead(kPng);
    // The stored picture differs from the one in the file, so the text read back shows which
    // source was used.
    folder.storage(core::Json{{"@tobrix:pdfBg", "data:image/png;base64,AAAA"},
                              {"@tobrix:pdfBgKey", "bg-7"},
                              {"@tobrix:pdfSynced", "1"}});
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::migrated);
    EXPECT_EQ(letterhead(), kPng);
    EXPECT_EQ(prefs_.getString(QStringLiteral("pdf.bgKey")), "bg-7");
    EXPECT_EQ(prefs_.getBool(QStringLiteral("pdf.synced")), true);
}

// Neither the file nor the stored text is an acceptable picture, so falling back from one to the
// other does not help. The key must stay behind too, as it would otherwise name a letterhead that
// this device does not hold.
TEST_F(RnMigrationTest, AnInvalidLetterheadIsNotCopiedNorItsKey) {
    LegacyFolder folder;
    folder.letterhead(QStringLiteral("data:image/gif;base64,R0lGOD=="));
    folder.storage(core::Json{{"@tobrix:pdfBg", "not a picture"}, {"@tobrix:pdfBgKey", "bg-7"}});
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::migrated);
    EXPECT_EQ(letterhead(), std::nullopt);
    EXPECT_FALSE(prefs_.containsKey(QStringLiteral("pdf.bgKey")));
}

// Here the rule covers the group and not the single key. The margin and the picture key are both
// free, yet the synced mark alone keeps the whole earlier letterhead out, picture included.
TEST_F(RnMigrationTest, ASyncedDeviceKeepsItsLetterheadSettings) {
    auto synced = prefs_.setBool(QStringLiteral("pdf.synced"), true);
    test::runTask(std::move(synced));
    LegacyFolder folder;
    folder.letterhead(kPng);
    folder.storage(core::Json{{"@tobrix:pdfPadTop", "40"}, {"@tobrix:pdfBgKey", "bg-7"}});
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::migrated);
    EXPECT_EQ(letterhead(), std::nullopt);
    EXPECT_FALSE(prefs_.containsKey(QStringLiteral("pdf.padTop")));
    EXPECT_FALSE(prefs_.containsKey(QStringLiteral("pdf.bgKey")));
}

TEST_F(RnMigrationTest, TheSessionAndItsPausedCreationsAreImportedOnce) {
    LegacyFolder folder;
    core::Json secure = tokens();
    secure["tobrix.admin.access"] = "aa";
    secure["tobrix.admin.refresh"] = "ar";
    folder.secure(secure);
    // One creation carries its submission time and the other does not, so both sources of the
    // creation time are covered by a single import.
    const core::Json mutations = core::Json::array(
        {mutation("createGroup", core::Json{{"id", "g1"}, {"name", "Trip"}}, 1'690'000'000'000),
         mutation("addFriend", core::Json{{"name", "Bo"}})});
    folder.storage(signedInStorage(rqCache(mutations)));
    // The imported user is already in this list. The check further down expects the same two
    // entries, so the import must not add "u1" a second time.
    auto setupDone = prefs_.setStringList(QStringLiteral("tobrix.setupDone"), QStringList{"u0", "u1"});
    test::runTask(std::move(setupDone));

    const RnMigrationReport report = runOver(folder);
    EXPECT_EQ(report.toString(), "RnMigrationReport(migrated, session: true, queued: 2)");
    EXPECT_EQ(secure_.items.value("tobrix.access"), "a1");
    EXPECT_EQ(secure_.items.value("tobrix.refresh"), "r1");
    EXPECT_EQ(secure_.items.value("tobrix.admin.access"), "aa");
    EXPECT_EQ(prefs_.getString(QStringLiteral("tobrix.user")), kUserJson);
    EXPECT_EQ(prefs_.getStringList(QStringLiteral("tobrix.setupDone")), (QStringList{"u0", "u1"}));
    ASSERT_EQ(queued_->size(), 1u);
    EXPECT_EQ(queued_->at(0).owner, "u1");
    ASSERT_EQ(queued_->at(0).creates.size(), 2u);
    EXPECT_EQ(queued_->at(0).creates[0].second.toMSecsSinceEpoch(), 1'690'000'000'000);
    // Nothing advances the virtual time in this test, so the fallback time can be compared
    // exactly.
    EXPECT_EQ(queued_->at(0).creates[1].second, time_.now());
    // The earlier tokens are gone, the rest of its secure store stays.
    EXPECT_TRUE(folder.secureNow().empty());
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::alreadyDone);
}

// Only the access tokens are equal; the refresh tokens are "ar" and "r1". A matching access token
// is enough to drop the admin pair, and both halves are left out together.
TEST_F(RnMigrationTest, AnAdminPairEqualToTheSessionIsNotWritten) {
    LegacyFolder folder;
    core::Json secure = tokens();
    secure["tobrix.admin.access"] = "a1";
    secure["tobrix.admin.refresh"] = "ar";
    folder.secure(secure);
    folder.storage(signedInStorage());
    EXPECT_TRUE(runOver(folder).session);
    EXPECT_FALSE(secure_.items.contains("tobrix.admin.access"));
    EXPECT_FALSE(secure_.items.contains("tobrix.admin.refresh"));
}

TEST_F(RnMigrationTest, AnOwnSessionLeavesTheEarlierOneAsideButSettingsStillCome) {
    // A session of the application's own takes precedence over a complete and otherwise importable
    // earlier one. The user and the queue stay untouched along with the tokens, since importing
    // them would mix two sessions. Only the device settings still come across.
    secure_.items = {{"tobrix.access", "mine"}, {"tobrix.refresh", "mine-r"}};
    LegacyFolder folder;
    folder.secure(tokens());
    core::Json storage =
        signedInStorage(rqCache(core::Json::array({mutation("createGroup", core::Json{{"id", "g1"}})})));
    storage["@tobrix:theme"] = "dark";
    folder.storage(storage);
    EXPECT_EQ(runOver(folder).toString(), "RnMigrationReport(migrated, session: false, queued: 0)");
    EXPECT_EQ(secure_.items.value("tobrix.access"), "mine");
    EXPECT_TRUE(queued_->empty());
    EXPECT_FALSE(prefs_.containsKey(QStringLiteral("tobrix.user")));
    EXPECT_EQ(prefs_.getString(QStringLiteral("@tobrix:theme")), "dark");
}

TEST_F(RnMigrationTest, AMalformedUserOrMissingTokenImportsNoSession) {
    // In turn: text that does not parse, JSON that is not an object, an empty id and no id at all.
    // Each comes with valid tokens, so the user alone decides that no session is imported.
    const QString users[] = {QStringLiteral("{not json"), QStringLiteral("[1]"),
                             QStringLiteral(R"({"id":""})"), QStringLiteral(R"({"email":"x@y.z"})")};
    for (const QString& user : users) {
        // The credential store is shared by the iterations, so it is emptied first. A token left
        // in it could pass for the application's own session and hide the reason for the refusal.
        secure_.items.clear();
        platform::MemoryPreferencesStore prefs;
        LegacyFolder folder;
        folder.secure(tokens());
        folder.storage(core::Json{{"tobrix.user", user.toStdString()}});
        RnMigration migration(RnMigration::Dependencies{
            .storage = std::make_shared<DirectoryLegacyRnStorage>(folder.path()),
            .prefs = prefs,
            .secureStore = secure_,
            .letterheads = *letterheads_,
            .importQueue = {},
            .clock = time_,
            .timers = time_,
        });
        const RnMigrationReport report = test::runTask(migration.run());
        EXPECT_EQ(report.outcome, RnMigrationOutcome::migrated) << user.toStdString();
        EXPECT_FALSE(report.session) << user.toStdString();
        EXPECT_TRUE(secure_.items.isEmpty()) << user.toStdString();
        EXPECT_FALSE(prefs.containsKey(QStringLiteral("tobrix.user"))) << user.toStdString();
    }
    LegacyFolder noRefresh;
    // An empty refresh token counts as a missing one. This run uses the fixture's preferences,
    // which the loop above never touched, so no done mark stops it early.
    noRefresh.secure(core::Json{{"tobrix.access", "a1"}, {"tobrix.refresh", ""}});
    noRefresh.storage(signedInStorage());
    EXPECT_FALSE(runOver(noRefresh).session);
}

// Shows the order of the session import: the creations and the user are stored before the tokens.
// When the tokens fail, the earlier parts remain and the tokens are removed, including the access
// and admin tokens that read back correctly. The earlier store is left as it was, so the next
// start can try again.
TEST_F(RnMigrationTest, ATokenThatReadsBackDifferentlyRemovesEveryImportedTokenAndCountsAFailure) {
    secure_.twist = true;
    LegacyFolder folder;
    core::Json secure = tokens();
    secure["tobrix.admin.access"] = "aa";
    secure["tobrix.admin.refresh"] = "ar";
    folder.secure(secure);
    folder.storage(
        signedInStorage(rqCache(core::Json::array({mutation("createWallet", core::Json{{"id", "w1"}})}))));

    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::retryLater);
    EXPECT_TRUE(secure_.items.isEmpty());
    EXPECT_EQ(prefs_.getInt(migration::kMigrationAttemptsKey), 1);
    EXPECT_FALSE(prefs_.containsKey(migration::kMigratedKey));
    // What came before the tokens stays; the earlier store still holds its session.
    EXPECT_EQ(queued_->size(), 1u);
    EXPECT_EQ(prefs_.getString(QStringLiteral("tobrix.user")), kUserJson);
    EXPECT_EQ(folder.secureNow()["tobrix.access"], "a1");

    // The next start repeats the import with the same ids, and the third failure gives up.
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::retryLater);
    // The creation reaches the queue once per attempt. Its unchanged id is what shows the second
    // delivery to be the same creation.
    EXPECT_EQ(queued_->at(1).creates[0].first.id(), queued_->at(0).creates[0].first.id());
    // This failure brings the counter to kMaxAttempts, which is 3. The report is still retryLater,
    // but the done mark is written and the counter removed, so the start after it answers
    // alreadyDone.
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::retryLater);
    EXPECT_EQ(prefs_.getInt(migration::kMigratedKey), 1);
    EXPECT_FALSE(prefs_.containsKey(migration::kMigrationAttemptsKey));
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::alreadyDone);
}

TEST_F(RnMigrationTest, AStorageThatDoesNotAnswerInThreeSecondsCostsOneAttempt) {
    auto storage = std::make_shared<SlowStorage>();
    RnMigration migration = migrationOver(storage);
    std::optional<RnMigrationReport> report;
    QObject context;
    core::runFor(
        &context, migration.run(), [&report](RnMigrationReport r) { report = r; }, QStringLiteral("import"));
    // Stops one millisecond short of the 3000 ms limit, so the two steps together pin the exact
    // moment at which the read is given up.
    time_.advance(2999);
    EXPECT_FALSE(report);
    time_.advance(1);
    // The report may need further turns of the event loop after the timer has fired, so the test
    // waits for it instead of checking at once.
    ASSERT_TRUE(test::waitUntil([&] { return report.has_value(); }));
    EXPECT_EQ(report->outcome, RnMigrationOutcome::retryLater);
    EXPECT_EQ(prefs_.getInt(migration::kMigrationAttemptsKey), 1);
    // The abandoned read is still suspended although the migration has already reported. Waking it
    // lets the coroutine run to its end.
    storage->wakeup.notify();
}

// Unlike the token failure, the third try here ends in migrated: it accepts the incomplete
// snapshot and imports the part that could be read. The first two tries copy nothing, not even the
// readable theme.
TEST_F(RnMigrationTest, AnIncompleteSnapshotWaitsTwiceThenImportsWhatItHas) {
    LegacyFolder folder;
    folder.raw(DirectoryLegacyRnStorage::kSecureFile, "{broken");
    folder.storage(core::Json{{"@tobrix:theme", "dark"}});
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::retryLater);
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::retryLater);
    EXPECT_FALSE(prefs_.containsKey(QStringLiteral("@tobrix:theme")));
    EXPECT_EQ(runOver(folder).outcome, RnMigrationOutcome::migrated);
    EXPECT_EQ(prefs_.getString(QStringLiteral("@tobrix:theme")), "dark");
    EXPECT_EQ(prefs_.getInt(migration::kMigratedKey), 1);
}

TEST(RnPausedCreatesTest, OnlyPausedWellFormedCreationsCount) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    core::Json notPaused = mutation("createGroup", core::Json{{"id", "g0"}});
    notPaused["state"]["isPaused"] = false;
    core::Json unknownOp = mutation("deleteGroup", core::Json{{"id", "g0"}});
    core::Json noVariables = mutation("createGroup", core::Json{{"id", "g0"}});
    noVariables["state"]["variables"] = "g0";
    // Two of the seven entries survive. An unpaused mutation, an unknown operation, variables that
    // are not an object, a bare number and an expense without an id are each skipped without
    // spoiling the entries after them.
    const core::Json mutations = core::Json::array({
        notPaused,
        unknownOp,
        noVariables,
        42,
        mutation("createExpense", core::Json{{"amount", 5}}),
        mutation("createExpense", core::Json{{"id", "e1"}, {"groupId", "g1"}}, 0),
        mutation("createSettlement", core::Json{{"id", "s1"}, {"fromUserId", "a"}, {"toUserId", "b"}},
                 1234.9),
    });
    const migration::ImportedCreates creates = migration::rnPausedCreates(rqCache(mutations), now);
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].first.id(), "e1");
    // The submission time of this entry is 0, which counts as not given, so the current time is
    // used.
    EXPECT_EQ(creates[0].second, now);
    EXPECT_EQ(creates[1].first.id(), "s1");
    // Fractions of a millisecond are cut off, not rounded: 1234.9 gives 1234.
    EXPECT_EQ(creates[1].second.toMSecsSinceEpoch(), 1234);

    // Text that is empty, broken or of another shape gives an empty list and no error, even when
    // "mutations" is an object instead of an array.
    for (const QString& text : {QString(), QStringLiteral("{oops"), QStringLiteral("[]"),
                                QStringLiteral(R"({"clientState":{"mutations":{}}})")}) {
        EXPECT_TRUE(migration::rnPausedCreates(text, now).empty()) << text.toStdString();
    }
}

TEST(RnOutboxRequestTest, EachKindNeedsWhatItsRequestNeeds) {
    using data::OutboxOp;
    struct Case {
        OutboxOp op;
        core::Json variables;
        std::optional<QString> path;  // none: no request
        data::OutboxParams params;
    };
    // A settlement needs both user ids, while its group is optional. The wallet id is
    // percent-encoded in the path, "w 1" becoming "w%201", but stays unencoded in the parameters.
    // A comment needs an entity that has a path, as "wallet_tx" has and "group" has not, and a
    // text body, which may be empty but not a number.
    const Case cases[] = {
        {OutboxOp::createExpense, {{"id", "e1"}, {"friendId", "f1"}}, "/expenses", {{"friendId", "f1"}}},
        {OutboxOp::createExpense, {{"id", ""}}, std::nullopt, {}},
        {OutboxOp::createSettlement,
         {{"id", "s1"}, {"groupId", "g1"}, {"fromUserId", "a"}, {"toUserId", "b"}},
         "/settlements",
         {{"groupId", "g1"}, {"fromUserId", "a"}, {"toUserId", "b"}}},
        {OutboxOp::createSettlement, {{"id", "s1"}, {"fromUserId", "a"}}, std::nullopt, {}},
        {OutboxOp::addWalletTx,
         {{"id", "t1"}, {"walletId", "w 1"}},
         "/wallets/w%201/transactions",
         {{"walletId", "w 1"}}},
        {OutboxOp::addWalletTx, {{"id", "t1"}}, std::nullopt, {}},
        {OutboxOp::createWallet, {{"id", "w1"}}, "/wallets", {}},
        {OutboxOp::createReceipt, {{"merchant", "x"}}, std::nullopt, {}},
        {OutboxOp::addComment,
         {{"id", "c1"}, {"entity", "wallet_tx"}, {"entityId", "t1"}, {"body", ""}},
         "/wallet-transactions/t1/comments",
         {{"entity", "wallet_tx"}, {"entityId", "t1"}}},
        {OutboxOp::addComment,
         {{"id", "c1"}, {"entity", "group"}, {"entityId", "g"}, {"body", "x"}},
         std::nullopt,
         {}},
        {OutboxOp::addComment,
         {{"id", "c1"}, {"entity", "expense"}, {"entityId", "e"}, {"body", 3}},
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        const auto request = migration::rnOutboxRequest(c.op, c.variables);
        // Has to be a fatal check: past it, a present request implies a present path, and the
        // dereference below relies on that.
        ASSERT_EQ(request.has_value(), c.path.has_value()) << c.variables.dump();
        if (!request) {
            continue;
        }
        EXPECT_EQ(request->path(), *c.path) << c.variables.dump();
        EXPECT_EQ(request->params(), c.params) << c.variables.dump();
        // The other kinds send their variables unchanged as the body. Comments are the exception
        // and are checked on their own after the loop.
        if (c.op != OutboxOp::addComment) {
            EXPECT_EQ(request->body(), c.variables);
        }
    }
    const auto comment = migration::rnOutboxRequest(
        OutboxOp::addComment,
        core::Json{{"id", "c1"}, {"entity", "expense"}, {"entityId", "e"}, {"body", "hi"}, {"x", 1}});
    // Only the text and the id go into the body of a comment. The entity and its id are carried by
    // the path and the parameters, and the unrelated "x" is dropped.
    EXPECT_EQ(comment->body(), (core::Json{{"body", "hi"}, {"id", "c1"}}));
}

TEST(RnOutboxRequestTest, AFriendWithoutAnIdKeepsOneIdAcrossImports) {
    const core::Json variables{{"name", "Bo"}};
    const core::Json first = mutation("addFriend", variables, 1);
    // Differs from the first mutation in its submission time alone. The ids must still differ, so
    // that two friends entered under the same name remain two creations.
    const core::Json second = mutation("addFriend", variables, 2);
    const auto a = migration::rnOutboxRequest(data::OutboxOp::addFriend, variables, first);
    const auto again = migration::rnOutboxRequest(data::OutboxOp::addFriend, variables, first);
    const auto other = migration::rnOutboxRequest(data::OutboxOp::addFriend, variables, second);
    EXPECT_EQ(a->id(), again->id());
    EXPECT_NE(a->id(), other->id());
    EXPECT_EQ(a->id().size(), 36);
    // The derived id belongs to the request only and is not added to the body.
    EXPECT_EQ(a->body(), variables);
    // An id that the variables already carry is used as it stands, and no mutation is needed for
    // it.
    const auto given =
        migration::rnOutboxRequest(data::OutboxOp::addFriend, core::Json{{"placeholderUserId", "p1"}});
    EXPECT_EQ(given->id(), "p1");
}
