/*
 * Exercises the preference stores, mostly the JSON one against a real file in a temporary folder.
 * A restart is played by loading a second store from the same path, so what it returns must have
 * come from disk. Other tests work on the file directly: its permissions, its content while
 * another thread reads it, and damaged text written by hand. The memory store serves where only
 * the typed reads matter.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::JsonPreferencesStore;
using platform::MemoryPreferencesStore;
using platform::PreferencesWriteError;
using platform::PrefValue;

namespace {

class JsonPreferencesStoreTest : public ::testing::Test {
  protected:
    // The config folder does not exist at first, so the first write also has to create it.
    QString file() const { return dir_.filePath(QStringLiteral("config/preferences.json")); }
    std::shared_ptr<JsonPreferencesStore> load() { return test::runTask(JsonPreferencesStore::load(file())); }

    QTemporaryDir dir_;
};

TEST_F(JsonPreferencesStoreTest, AwkwardKeysAndEveryTypeSurviveARestart) {
    struct Entry {
        QString key;
        PrefValue value;
    };
    // Several of these are easy to lose: an empty list, blank items, text outside ASCII, and
    // -9007199254740993, which a double cannot hold and which survives only if whole numbers stay
    // whole.
    const std::vector<Entry> entries = {
        {QStringLiteral("@tobrix:theme"), QStringLiteral("dark")},
        {QStringLiteral("tobrix.setupDone"), QStringList{QStringLiteral("u1"), QStringLiteral("u-2")}},
        {QStringLiteral("tobrix.empty"), QStringList{}},
        {QStringLiteral("tobrix.blankItems"), QStringList{QString(), QStringLiteral(" ")}},
        {QStringLiteral("a/b\\c"), QStringLiteral("slashes are not groups")},
        {QStringLiteral("desktop.windowBounds"), QStringLiteral("{\"x\":1}")},
        {QStringLiteral("ckb.کوردی"), QStringLiteral("\u202Bنووسین\u202C \U0001F600")},
        {QString(), QStringLiteral("empty key")},
        {QStringLiteral("@tobrix:notifications"), true},
        {QStringLiteral("pdf.padTop"), qint64(-9'007'199'254'740'993)},
        {QStringLiteral("ratio"), 2.0},
        {QStringLiteral("quote\"key"), QStringLiteral("line\nbreak")},
    };
    {
        auto store = load();
        for (const auto& e : entries) {
            test::runTask(store->set(e.key, e.value));
        }
    }
    auto again = load();
    // The count also catches two keys that ended up as one entry.
    EXPECT_EQ(again->keys().size(), qsizetype(entries.size()));
    for (const auto& e : entries) {
        EXPECT_EQ(again->get(e.key), std::optional<PrefValue>(e.value)) << e.key.toStdString();
    }
    // 2.0 stays a decimal: it is not read back as a whole number.
    EXPECT_EQ(again->getInt(QStringLiteral("ratio")), std::nullopt);
    // The stored number is odd and beyond 2^53, so the conversion rounds it to -9007199254740992;
    // the literal here rounds the same way.
    EXPECT_EQ(again->getDouble(QStringLiteral("pdf.padTop")), -9'007'199'254'740'993.0);
}

TEST_F(JsonPreferencesStoreTest, ReadsOfAnotherTypeGiveNone) {
    MemoryPreferencesStore store;
    test::runTask(store.setString(QStringLiteral("k"), QStringLiteral("true")));
    EXPECT_EQ(store.getBool(QStringLiteral("k")), std::nullopt);
    EXPECT_EQ(store.getStringList(QStringLiteral("k")), std::nullopt);
    EXPECT_EQ(store.getString(QStringLiteral("k")), QStringLiteral("true"));
    EXPECT_EQ(store.getString(QStringLiteral("missing")), std::nullopt);
}

TEST_F(JsonPreferencesStoreTest, RemovedKeysStayRemovedAfterARestart) {
    {
        auto store = load();
        test::runTask(store->setBool(QStringLiteral("a"), true));
        test::runTask(store->setBool(QStringLiteral("b"), false));
        test::runTask(store->remove(QStringLiteral("a")));
        // Removing an unknown key must complete without an error.
        test::runTask(store->remove(QStringLiteral("never there")));
    }
    auto again = load();
    EXPECT_FALSE(again->containsKey(QStringLiteral("a")));
    // A stored false is a value, distinct from the empty result for a missing key.
    EXPECT_EQ(again->getBool(QStringLiteral("b")), false);
}

TEST_F(JsonPreferencesStoreTest, TheFileIsReadableByTheUserOnly) {
    auto store = load();
    test::runTask(store->setString(QStringLiteral("tobrix.user"), QStringLiteral("{}")));
    const auto permissions = QFileInfo(file()).permissions();
    EXPECT_TRUE(permissions.testFlag(QFileDevice::ReadOwner));
    EXPECT_TRUE(permissions.testFlag(QFileDevice::WriteOwner));
    EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                QFileDevice::WriteOther));
}

TEST_F(JsonPreferencesStoreTest, AReaderNeverSeesAHalfWrittenFile) {
    auto store = load();
    std::atomic<bool> stop = false;
    std::atomic<int> reads = 0;
    std::atomic<int> broken = 0;
    const QString path = file();
    std::thread reader([&] {
        // Polls the file while the main thread keeps replacing it. Every complete version holds
        // the key "big", so an empty decode means that empty or partial text was seen.
        while (!stop) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                continue;  // not written yet
            }
            const QByteArray bytes = f.readAll();
            ++reads;
            if (JsonPreferencesStore::decode(bytes).empty()) {
                ++broken;
            }
        }
    });
    // Each version is over 200,000 bytes, which gives the reader more chance to catch a write
    // halfway. The letter runs from a to z and starts again at i = 26.
    for (int i = 0; i < 60; ++i) {
        test::runTask(store->setString(QStringLiteral("big"), QString(200'000, QChar(u'a' + i % 26))));
    }
    stop = true;
    reader.join();
    // Without a single read, a zero count of broken ones would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0);
    // Nothing is left beside the file.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("preferences.json")});
}

TEST_F(JsonPreferencesStoreTest, WritesLandInTheOrderOfTheChanges) {
    auto store = load();
    // Started together, awaited afterwards: the last change wins on disk.
    std::vector<QCoro::Task<>> writes;
    // Each call starts its write at once, so twenty snapshots with n from 0 to 19 are queued
    // before the first is awaited.
    for (int i = 0; i < 20; ++i) {
        writes.push_back(store->setInt(QStringLiteral("n"), i));
    }
    for (auto& w : writes) {
        test::runTask(std::move(w));
    }
    // A fresh store reads the file, not the first store's memory.
    EXPECT_EQ(load()->getInt(QStringLiteral("n")), 19);
}

TEST_F(JsonPreferencesStoreTest, DamagedOrForeignContentStartsEmptyOrSkipsTheEntry) {
    struct Case {
        const char* name;
        QByteArray text;
        QStringList keys;
    };
    // The first three texts are rejected as a whole and give no keys. In the last, the object, the
    // null and the mixed list are skipped one by one and only "ok" remains.
    const std::vector<Case> cases = {
        {"not json", "{\"a\": tru", {}},
        {"a list", "[1, 2]", {}},
        {"invalid utf-8", "{\"a\": \"\xff\xfe\"}", {}},
        {"foreign types skipped",
         R"({"obj": {}, "nil": null, "mixed": ["a", 1], "ok": "yes"})",
         {QStringLiteral("ok")}},
    };
    for (const auto& c : cases) {
        // The test writes the file itself, so no store has made the folder yet.
        QDir().mkpath(QFileInfo(file()).absolutePath());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        EXPECT_EQ(load()->keys(), c.keys) << c.name;
    }
}

TEST_F(JsonPreferencesStoreTest, AFailedWriteThrowsAndKeepsTheValueInMemory) {
    // A file where the folder should be: the folder cannot be made.
    QFile blocker(dir_.filePath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Loading still succeeds, because a file that cannot be opened gives an empty store; the
    // blocked folder matters only at the first write.
    auto store = load();
    EXPECT_THROW(test::runTask(store->setString(QStringLiteral("k"), QStringLiteral("v"))),
                 PreferencesWriteError);
    EXPECT_EQ(store->getString(QStringLiteral("k")), QStringLiteral("v"));
}

}  // namespace
