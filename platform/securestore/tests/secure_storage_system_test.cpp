/*
 * Checks the keychain adapter against the real system, in an environment that either has a running
 * keyring or has none. Each test first asks keyringMode() whether it fits that environment and
 * skips itself otherwise. With a keyring, values must survive from one adapter to another and must
 * not turn up as plain text in any readable file under the home folder. Without one, each
 * operation must throw and leave a reason in unavailable().
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage_adapter.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::JsonPreferencesStore;
using platform::SecureStorageAdapter;
using platform::SecureStorageError;

namespace {

// Run by scripts/with_keyring or scripts/without_keyring, which say which through this variable.
bool keyringMode(const char* wanted) {
    // An unset variable reads as empty and matches neither mode, so a plain run of the binary
    // skips all the tests here.
    return qgetenv("TOBRIX_TEST_KEYRING") == wanted;
}

// A fresh random text for each call, so that a hit in filesHolding() can only come from this run.
QString newToken() {
    return QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Every file under the home folder (config, data, cache, keyrings) that holds the text as is.
QStringList filesHolding(const QString& text) {
    QStringList found;
    // Hidden is needed to reach dot folders such as .local and .config, where such files usually
    // live.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // Files that cannot be opened are passed over, so they never count as holding the text.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) {
            found.append(file.fileName());
        }
    }
    return found;
}

TEST(WithKeyring, ValuesRoundTripThroughTheSecretService) {
    if (!keyringMode("running")) {
        GTEST_SKIP() << "run through scripts/with_keyring";
    }
    const QString key = QStringLiteral("tobrix.access");
    const QString token = newToken();
    SecureStorageAdapter store;
    // Needs a keyring without this item; the next test stores the same key and leaves it there.
    EXPECT_EQ(test::runTask(store.read(key)), std::nullopt);
    test::runTask(store.write(key, token));
    // Another adapter, as after a restart, finds it.
    SecureStorageAdapter later;
    EXPECT_EQ(test::runTask(later.read(key)), token);
    test::runTask(later.write(key, token + QStringLiteral("-2")));
    EXPECT_EQ(test::runTask(store.read(key)), token + QStringLiteral("-2"));
    test::runTask(store.remove(key));
    EXPECT_EQ(test::runTask(later.read(key)), std::nullopt);
    test::runTask(store.remove(key));  // already gone: still fine
    EXPECT_EQ(store.unavailable().value(), std::nullopt);
    // Items of another service name are separate.
    SecureStorageAdapter other(QStringLiteral("another.service"));
    test::runTask(other.write(key, token));
    // The default service's own item was removed above, so a value here could only have leaked in
    // from the other service name.
    EXPECT_EQ(test::runTask(store.read(key)), std::nullopt);
}

TEST(WithKeyring, TokensNeverReachAFileInTheClear) {
    if (!keyringMode("running")) {
        GTEST_SKIP() << "run through scripts/with_keyring";
    }
    const QString access = newToken();
    const QString refresh = newToken();
    SecureStorageAdapter store;
    test::runTask(store.write(QStringLiteral("tobrix.access"), access));
    test::runTask(store.write(QStringLiteral("tobrix.refresh"), refresh));
    auto prefs = test::runTask(JsonPreferencesStore::load(JsonPreferencesStore::defaultPath()));
    test::runTask(prefs->setString(QStringLiteral("tobrix.user"), QStringLiteral("{\"id\":\"u1\"}")));
    // The keyring did write its file, and the preferences are there: neither holds a token.
    EXPECT_FALSE(QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings"))
                     .entryList(QDir::Files)
                     .isEmpty());
    EXPECT_TRUE(QFile::exists(JsonPreferencesStore::defaultPath()));
    EXPECT_EQ(filesHolding(access), QStringList());
    EXPECT_EQ(filesHolding(refresh), QStringList());
    // Shows that the token really was stored, without which the empty searches above would prove
    // nothing.
    EXPECT_EQ(test::runTask(store.read(QStringLiteral("tobrix.access"))), access);
}

TEST(WithoutKeyring, EveryCallFailsSaysWhyAndWritesNothing) {
    if (!keyringMode("absent")) {
        GTEST_SKIP() << "run through scripts/without_keyring";
    }
    const QString token = newToken();
    SecureStorageAdapter store;
    EXPECT_EQ(store.unavailable().value(), std::nullopt);
    EXPECT_THROW(test::runTask(store.write(QStringLiteral("tobrix.access"), token)), SecureStorageError);
    // ASSERT rather than EXPECT, as the next line dereferences the optional.
    ASSERT_TRUE(store.unavailable().value().has_value());
    EXPECT_FALSE(store.unavailable().value()->isEmpty());
    EXPECT_THROW(test::runTask(store.read(QStringLiteral("tobrix.access"))), SecureStorageError);
    EXPECT_THROW(test::runTask(store.remove(QStringLiteral("tobrix.access"))), SecureStorageError);
    EXPECT_EQ(filesHolding(token), QStringList());
}

}  // namespace
