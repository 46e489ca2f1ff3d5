/*
 * Tests how pictures attached to entries are identified, versioned, addressed and cached, in
 * memory and on disk. A target's key, such as "expense/e1", is the common thread: a version is
 * counted for it, and key plus "@" plus version names the entry in both caches, so a bumped
 * version leads to a new address and a new cache entry. The disk tests work in a temporary
 * directory, with a virtual clock wherever age matters. The last test ties the loaders to the
 * signed-in user, whose folder is removed at sign-out.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSet>
#include <QTemporaryDir>

#include "api/src/api_client.h"
#include "api/src/token_store.h"
#include "features/receipts/public/attachment_target.h"
#include "features/receipts/public/attachment_writes.h"
#include "features/receipts/public/thumb_cache.h"
#include "features/receipts/tests/fake_session.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::receipts;
using api::AttachmentOwner;

namespace {

// The wallet id travels with a target but takes no part in its key, equality or hash. The key uses
// the id unescaped, so "a/b" gives "wallet-tx/a/b"; escaping is left to addresses and file names.
TEST(AttachmentTargetTest, TheKeyIsTheSegmentAndTheIdAndAloneMakesTheIdentity) {
    const std::vector<std::pair<AttachmentTarget, QString>> keys = {
        {{AttachmentOwner::expense, "e1"}, "expense/e1"},
        {{AttachmentOwner::settlement, "s-9"}, "settlement/s-9"},
        {{AttachmentOwner::walletTx, "t7", "w1"}, "wallet-tx/t7"},
        {{AttachmentOwner::walletTx, "a/b"}, "wallet-tx/a/b"},
    };
    for (const auto& [target, key] : keys) {
        EXPECT_EQ(target.key(), key);
    }
    const AttachmentTarget withWallet{AttachmentOwner::walletTx, "t7", "w1"};
    const AttachmentTarget without{AttachmentOwner::walletTx, "t7"};
    EXPECT_EQ(withWallet, without);
    EXPECT_EQ(qHash(withWallet), qHash(without));
    // The set shrinks to one element only if hash and equality agree. If the wallet id entered
    // just one of them, the same transaction could be held twice.
    EXPECT_EQ(QSet<AttachmentTarget>({withWallet, without}).size(), 1);
    EXPECT_NE((AttachmentTarget{AttachmentOwner::expense, "t7"}), without);
}

TEST(AttachmentWritesTest, TheEventNamesTheEntryAndForAWalletTransactionItsWallet) {
    struct Case {
        AttachmentTarget target;
        data::ChangedKind kind;
        std::optional<QString> walletId;
    };
    // Only a wallet transaction passes its wallet on: the expense's "ignored" must not reach the
    // event. A transaction created without a wallet yields an empty optional rather than an empty
    // string.
    const std::vector<Case> cases = {
        {{AttachmentOwner::expense, "e1", "ignored"}, data::ChangedKind::expense, std::nullopt},
        {{AttachmentOwner::settlement, "s1"}, data::ChangedKind::settlement, std::nullopt},
        {{AttachmentOwner::walletTx, "t1", "w1"}, data::ChangedKind::walletTx, QStringLiteral("w1")},
        {{AttachmentOwner::walletTx, "t2"}, data::ChangedKind::walletTx, std::nullopt},
    };
    for (const Case& c : cases) {
        const data::EntityChanged event = changedEventOf(c.target);
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.id, c.target.id);
        EXPECT_EQ(event.walletId, c.walletId);
        EXPECT_FALSE(event.target.has_value());
    }
}

TEST(AttachmentVersionsTest, VersionsStartAtZeroAndOnlyGrowPerTarget) {
    AttachmentVersions versions;
    const AttachmentTarget tx{AttachmentOwner::walletTx, "t1", "w1"};
    const AttachmentTarget sameTx{AttachmentOwner::walletTx, "t1"};
    const AttachmentTarget other{AttachmentOwner::expense, "t1"};
    QObject context;
    std::vector<AttachmentVersions::Map> heard;
    const auto subscription = versions.state().changes(
        &context, [&heard](const AttachmentVersions::Map& map) { heard.push_back(map); });

    // Asking for an unknown target answers 0 without creating an entry; the exact comparison after
    // the first bump, with a map of just one pair, would fail otherwise.
    EXPECT_EQ(versions.of(tx), 0);
    EXPECT_EQ(versions.bump(tx), (AttachmentVersions::Map{{"wallet-tx/t1", 1}}));
    // The target without a wallet continues the same count, from 1 to 2, because versions are
    // stored under the key.
    EXPECT_EQ(versions.bump(sameTx).value("wallet-tx/t1"), 2);
    EXPECT_EQ(versions.of(tx), 2);
    EXPECT_EQ(versions.of(other), 0);
    // Two bumps give exactly two notifications, so subscribing does not deliver the current map,
    // and reading a version notifies nobody. Each notification carries the map as it stood after
    // that bump.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].value("wallet-tx/t1"), 1);
    EXPECT_EQ(heard[1].value("wallet-tx/t1"), 2);
}

TEST(AttachmentLoaderTest, AddressesCarryTheVersionOnlyAboveZero) {
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{QStringLiteral("http://127.0.0.1:9")}, tokens);
    const auto loader = std::make_shared<AttachmentLoader>(client, ThumbCacheOpener(), QString());
    const QString files = client.config.files();
    const AttachmentTarget settlement{AttachmentOwner::settlement, "s 1"};
    const AttachmentTarget tx{AttachmentOwner::walletTx, "t/1", "w"};
    struct Case {
        AttachmentTarget target;
        qint64 version;
        QString thumb;
        QString original;
        QString key;
    };
    // In an address the id is percent-encoded, so the slash in "t/1" becomes %2F and cannot start
    // another path segment. The cache key keeps the id raw. Version 0 adds no "v" to the address
    // but still appears in the key as "@0". With a thumbnail the version follows "thumb=1" after
    // "&", while for the original it opens the query with "?".
    const std::vector<Case> cases = {
        {settlement, 0, "/settlement/s%201?thumb=1", "/settlement/s%201", "settlement/s 1@0"},
        {settlement, 1, "/settlement/s%201?thumb=1&v=1", "/settlement/s%201?v=1", "settlement/s 1@1"},
        {settlement, 2, "/settlement/s%201?thumb=1&v=2", "/settlement/s%201?v=2", "settlement/s 1@2"},
        {tx, 0, "/wallet-tx/t%2F1?thumb=1", "/wallet-tx/t%2F1", "wallet-tx/t/1@0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loader->thumbUrl(c.target, c.version), files + c.thumb);
        EXPECT_EQ(loader->originalUrl(c.target, c.version), files + c.original);
        EXPECT_EQ(AttachmentLoader::keyOf(c.target, c.version), c.key);
    }
    // Receipt files have keys of the same shape, under their own "note/" prefix, so they cannot
    // collide with an attachment that has the same id.
    EXPECT_EQ(ReceiptFileLoader::keyOf("r1"), "note/r1@0");
}

TEST(ThumbMemoryTest, KeepsTheMostRecentlyUsedWithinItsCapacity) {
    ThumbMemory memory(AttachmentLoader::kMemoryEntries);
    for (int i = 1; i <= 32; ++i) {
        memory.remember(QStringLiteral("expense/%1@0").arg(i), QByteArray::number(i));
    }
    // Touching the oldest makes the second one the next to leave.
    EXPECT_EQ(memory.take("expense/1@0"), QByteArray("1"));
    // The cache is full with 32 entries, and the order of use is now 2, 3, up to 32, then 1.
    // Adding 33 therefore drops 2, not 1.
    memory.remember("expense/33@0", "33");
    EXPECT_EQ(memory.keys().size(), 32);
    EXPECT_FALSE(memory.take("expense/2@0").has_value());
    // Despite its name, take() leaves the entry in place: key 1 was already taken once and is
    // still found. It also moves the key to the end of keys(), which runs from least to most
    // recently used, so 1 now stands behind 33.
    EXPECT_TRUE(memory.take("expense/1@0").has_value());
    EXPECT_EQ(memory.keys().last(), "expense/1@0");
    // Remembering a key again replaces it and counts as use.
    memory.remember("expense/3@0", "new");
    EXPECT_EQ(memory.keys().last(), "expense/3@0");
    EXPECT_EQ(memory.take("expense/3@0"), QByteArray("new"));
    EXPECT_EQ(memory.keys().size(), 32);

    ThumbMemory receipts(ReceiptFileLoader::kMemoryEntries);
    // Keys 0 to 48 make 49 entries for 48 places, so the first one, "note/0@0", has to go and
    // "note/1@0" becomes the oldest.
    for (int i = 0; i < 49; ++i) {
        receipts.remember(ReceiptFileLoader::keyOf(QString::number(i)), "x");
    }
    EXPECT_EQ(receipts.keys().size(), 48);
    EXPECT_EQ(receipts.keys().first(), "note/1@0");
}

TEST(ThumbMemoryTest, ForgettingATargetSparesIdsThatOnlyBeginLikeIt) {
    ThumbMemory memory(32);
    for (const char* key : {"expense/X@0", "expense/X@3", "expense/X1@0", "expense/XY@2", "settlement/X@1"}) {
        memory.remember(key, "b");
    }
    // The "@" closes the id. The prefix "expense/X@" matches every version of X but not
    // "expense/X1@0", which a bare "expense/X" would also catch.
    memory.forgetPrefix(AttachmentTarget{AttachmentOwner::expense, "X"}.key() + "@");
    EXPECT_EQ(memory.keys(), (QStringList{"expense/X1@0", "expense/XY@2", "settlement/X@1"}));
}

TEST(CacheFolderTest, UserIdsNeverLeaveTheAttachmentsFolder) {
    // The user id becomes a single folder name. A slash is encoded so that it cannot add a level,
    // and "." and ".." are encoded because a file system reads them as the folder itself and its
    // parent. Three dots have no such meaning and stay as they are.
    const std::vector<std::pair<QString, QString>> cases = {
        {"u-1", "/c/attachments/u-1"},
        {"a/b", "/c/attachments/a%2Fb"},
        {"me@x.org", "/c/attachments/me%40x.org"},
        {".", "/c/attachments/%2E"},
        {"..", "/c/attachments/%2E%2E"},
        {"...", "/c/attachments/..."},
        {"", "/c/attachments"},
    };
    for (const auto& [user, directory] : cases) {
        EXPECT_EQ(thumbCacheDirectory("/c", user), directory) << user.toStdString();
    }
}

// The members are initialised in the order they are declared, and cache_ is built from dir_ and
// clock_, so it must stay below both.
class ThumbCacheTest : public ::testing::Test {
  protected:
    ThumbCacheTest() : cache_(dir_.filePath("attachments/u1"), clock_) {}

    // Makes a cached file look old by moving its modification time back from the virtual clock's
    // present, instead of advancing the clock. ReadWrite matters: opening with WriteOnly would
    // empty the file.
    void age(const QString& key, qint64 seconds) {
        QFile file(cache_.fileOf(key));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(clock_.nowMs() - seconds * 1000),
                                     QFileDevice::FileModificationTime));
    }
    std::optional<QByteArray> read(const QString& key) { return test::runTask(cache_.read(key)); }
    QStringList files() const { return QDir(cache_.directory()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir_;
    // Starting at the real time keeps the clock in step with the modification times the file
    // system gives to new files.
    test::VirtualTime clock_{QDateTime::currentMSecsSinceEpoch()};
    ThumbCache cache_;
};

TEST_F(ThumbCacheTest, PicturesAndTheirFoldersAreTheUsersAlone) {
    test::runTask(cache_.write(QStringLiteral("receipt-1"), QByteArray("jpeg bytes")));
    // Masks out the owner's bits, so an empty result means that neither the group nor others have
    // any right to the path.
    const auto others = [](const QString& path) {
        return QFile::permissions(path) &
               (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    };
    const QString file = cache_.fileOf(QStringLiteral("receipt-1"));
    // Existence is settled first, since an empty set of permissions is no proof that a file was
    // written.
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(others(file), QFileDevice::Permissions());
    EXPECT_EQ(others(cache_.directory()), QFileDevice::Permissions());
    EXPECT_EQ(others(dir_.filePath("attachments")), QFileDevice::Permissions());
}

TEST_F(ThumbCacheTest, AThumbnailIsFreshForSevenDaysToTheSecond) {
    EXPECT_FALSE(read("expense/e1@0").has_value());  // nothing yet, not even the folder
    test::runTask(cache_.write("expense/e1@0", "jpeg bytes"));
    // The whole key is encoded into one file name: "/" turns into %2F and "@" into %40, so no
    // subfolder arises for "expense".
    EXPECT_EQ(files(), QStringList{"expense%2Fe1%400.jpg"});

    struct Case {
        qint64 ageSeconds;
        bool fresh;
    };
    // Seven days are 7 * 86,400 = 604,800 seconds, and the limit itself still counts as fresh; one
    // second more does not.
    for (const Case c : {Case{0, true}, Case{604'799, true}, Case{604'800, true}, Case{604'801, false},
                         Case{30 * 86'400, false}}) {
        age("expense/e1@0", c.ageSeconds);
        EXPECT_EQ(read("expense/e1@0").has_value(), c.fresh) << c.ageSeconds;
    }
    EXPECT_EQ(files().size(), 1);  // a stale file stays until it is overwritten

    // The file was last dated 30 days back, so this read succeeds only because writing the key
    // again renews its age along with its bytes.
    test::runTask(cache_.write("expense/e1@0", "newer bytes"));
    EXPECT_EQ(read("expense/e1@0"), QByteArray("newer bytes"));
}

TEST_F(ThumbCacheTest, DeletingByPrefixSparesIdsThatOnlyBeginLikeIt) {
    test::runTask(cache_.deleteWithPrefix("expense/X@"));  // no folder yet: nothing happens
    for (const char* key : {"expense/X@0", "expense/X@1", "expense/X1@0", "settlement/X@0", "note/X@0"}) {
        test::runTask(cache_.write(key, "b"));
    }
    // The folder's name begins with the encoded form of the prefix, so a match by name alone would
    // select it.
    ASSERT_TRUE(QDir(cache_.directory()).mkdir("expense%2FX%40sub"));  // a folder is not a plain file
    test::runTask(cache_.deleteWithPrefix("expense/X@"));
    EXPECT_EQ(files(), (QStringList{"expense%2FX1%400.jpg", "note%2FX%400.jpg", "settlement%2FX%400.jpg"}));
    EXPECT_TRUE(QDir(cache_.directory()).exists("expense%2FX%40sub"));

    // Unlike deletion by prefix, this removes the folder with everything in it, including the
    // subfolder. The parent stays, because other users' folders live there.
    test::runTask(cache_.deleteAll());
    EXPECT_FALSE(QDir(cache_.directory()).exists());
    EXPECT_TRUE(QDir(dir_.filePath("attachments")).exists());
}

TEST_F(ThumbCacheTest, FileSystemFailuresStayInside) {
    // The folder's place is taken by a plain file: nothing can be written or read there.
    QDir(dir_.path()).mkpath("attachments");
    QFile blocker(cache_.directory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Writing and deleting return nothing to check here; they just have to come back normally,
    // while the failed read looks like an ordinary miss.
    test::runTask(cache_.write("expense/e1@0", "b"));
    EXPECT_FALSE(read("expense/e1@0").has_value());
    test::runTask(cache_.deleteWithPrefix("expense/"));
}

// The parameters are taken by value because a coroutine keeps its own copies of them, whereas
// references could dangle once it is suspended.
QCoro::Task<std::shared_ptr<ThumbCache>> openAt(QString root, QString userId) {
    co_return std::make_shared<ThumbCache>(thumbCacheDirectory(root, userId));
}

TEST(ReceiptLoadersTest, FollowTheSignedInUserAndDeleteTheirThumbnailsAtSignOut) {
    QTemporaryDir dir;
    const QString root = dir.path();
    testsupport::FakeSession session;
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{QStringLiteral("http://127.0.0.1:9")}, tokens);
    ReceiptLoaders loaders(session, client,
                           [root](QString userId) { return openAt(root, std::move(userId)); });
    auto folderOf = [&root](const QString& user) { return thumbCacheDirectory(root, user); };
    // Both users get a thumbnail on disk beforehand, so that the check after sign-out can tell one
    // user's folder from the other's.
    for (const char* user : {"ana", "bo"}) {
        ThumbCache cache(folderOf(user));
        test::runTask(cache.write("expense/e1@1", "thumb"));
    }

    const auto nobody = loaders.attachments().value();
    session.set(testsupport::signedIn("ana"));
    const auto ana = loaders.attachments().value();
    const auto anaReceipts = loaders.receiptFiles().value();
    EXPECT_NE(ana, nobody);
    session.set(testsupport::signedIn("ana"));  // the same user keeps the loaders and their memory
    EXPECT_EQ(loaders.attachments().value(), ana);
    EXPECT_EQ(loaders.receiptFiles().value(), anaReceipts);

    session.set(testsupport::signedOut());
    EXPECT_NE(loaders.attachments().value(), ana);
    EXPECT_NE(loaders.receiptFiles().value(), anaReceipts);
    // The loaders are replaced as soon as the session changes, but the folder may disappear later,
    // so the test waits for it.
    EXPECT_TRUE(test::waitUntil([&] { return !QDir(folderOf("ana")).exists(); }));
    EXPECT_TRUE(QDir(folderOf("bo")).exists());  // only the one who signed out
    EXPECT_TRUE(QDir(folderOf("")).exists());
}

}  // namespace
