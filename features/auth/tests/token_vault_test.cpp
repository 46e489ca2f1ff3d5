/*
 * Exercises a token vault that holds session tokens in memory, mirrors them to a secure store and
 * tells listeners about changes. Most cases run the vault's tasks through test::runTask over an
 * in-memory store, which can be made to fail and logs each call, then compare the vault, the log
 * and the listener count. The ordering case uses a gated store instead, so the state between two
 * store calls can be observed. Admin tokens share the store with the session tokens but have their
 * own keys and reach no listener.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "core/src/util/async.h"
#include "features/auth/src/state/token_vault.h"
#include "platform/providers/subscription.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"

using namespace tobrix;
using auth::AdminTokens;
using auth::TokenVault;
using platform::MemorySecureStorage;

namespace {

// A store whose every call waits until the test lets it go, noting what the vault held when the
// call began.
class GatedStorage final : public platform::SecureStorage {
  public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await pass("read " + key);
        co_return inner.items().value(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        co_await pass("write " + key);
        inner.setItem(key, value);
    }
    // Only the call is recorded; the inner store keeps its items, so a later read would still find
    // the key.
    QCoro::Task<> remove(QString key) override { co_await pass("delete " + key); }
    // Not a coroutine itself: the entry is appended when the call is made, before the caller
    // suspends on the returned awaiter. That makes the note a snapshot from before the gate opens.
    // The vault pointer must be set by then, as it is dereferenced here.
    core::Wakeup::Awaiter pass(const QString& what) {
        seen.append(what + " while " + vault->accessToken().value_or("none") + "/" +
                    vault->refreshToken().value_or("none"));
        return gate.wait();
    }

    MemorySecureStorage inner;
    TokenVault* vault = nullptr;
    core::Wakeup gate;
    QStringList seen;
};

TEST(TokenVaultTest, LoadReadsAccessThenRefreshAndNotifiesEvenOnFailure) {
    struct Case {
        const char* name;
        std::optional<QString> access;
        std::optional<QString> refresh;
        bool failing;
        std::optional<QString> wantAccess;
        std::optional<QString> wantRefresh;
        bool session;
    };
    // An access token alone makes a session, so "access only" expects true. An empty one does not:
    // "empty access" still reports "" as the token, yet hasSession is false despite the refresh
    // token "r1".
    const std::vector<Case> cases = {
        {"both", "a1", "r1", false, "a1", "r1", true},
        {"access only", "a1", std::nullopt, false, "a1", std::nullopt, true},
        {"empty access", "", "r1", false, "", "r1", false},
        {"nothing stored", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, false},
        {"store fails", "a1", "r1", true, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        MemorySecureStorage storage;
        if (c.access) {
            storage.setItem(auth::kAccessTokenKey, *c.access);
        }
        if (c.refresh) {
            storage.setItem(auth::kRefreshTokenKey, *c.refresh);
        }
        storage.setFailing(c.failing);
        QObject context;
        TokenVault vault(storage);
        int notified = 0;
        const platform::Subscription heard1 = vault.tokenChanges(&context, [&] { ++notified; });
        test::runTask(vault.load());
        EXPECT_EQ(vault.accessToken(), c.wantAccess) << c.name;
        EXPECT_EQ(vault.refreshToken(), c.wantRefresh) << c.name;
        EXPECT_EQ(vault.hasSession(), c.session) << c.name;
        // Exactly one call: subscribing does not itself call the listener, and load notifies once
        // whatever it found.
        EXPECT_EQ(notified, 1) << c.name;
        // value(0) yields an empty string for an empty log, so a load that read nothing fails here
        // without an out-of-range access.
        EXPECT_EQ(storage.log().value(0), "read tobrix.access") << c.name;
    }
}

TEST(TokenVaultTest, MemoryChangesFirstThenTheStoreInOrderThenListeners) {
    GatedStorage storage;
    QObject context;
    TokenVault vault(storage);
    storage.vault = &vault;
    QStringList heard;
    const platform::Subscription heard2 =
        vault.tokenChanges(&context, [&] { heard.append("first " + vault.accessToken().value_or("none")); });
    const platform::Subscription heard3 = vault.tokenChanges(&context, [&] { heard.append("second"); });

    bool done = false;
    // The closure is kept in a named variable because the coroutine reaches its captures through
    // it after resuming; calling a temporary lambda would leave them dangling.
    auto set = [&]() -> QCoro::Task<> {
        co_await vault.setTokens("a2", "r2");
        done = true;
    };
    set();
    // Both tokens changed together before the first store call.
    EXPECT_EQ(vault.accessToken(), "a2");
    EXPECT_EQ(vault.refreshToken(), "r2");
    EXPECT_TRUE(heard.isEmpty());
    // The first notify completes the access write and lets the vault go on to the refresh write,
    // which waits at the gate again; the second completes that one and the task.
    storage.gate.notify();
    storage.gate.notify();
    ASSERT_TRUE(done);
    EXPECT_EQ(storage.seen,
              (QStringList{"write tobrix.access while a2/r2", "write tobrix.refresh while a2/r2"}));
    EXPECT_EQ(heard, (QStringList{"first a2", "second"}));

    done = false;
    auto clear = [&]() -> QCoro::Task<> {
        co_await vault.clearTokens();
        done = true;
    };
    clear();
    EXPECT_EQ(vault.accessToken(), std::nullopt);
    EXPECT_EQ(vault.refreshToken(), std::nullopt);
    storage.gate.notify();
    storage.gate.notify();
    ASSERT_TRUE(done);
    // Skips the two write entries recorded by setTokens above.
    EXPECT_EQ(storage.seen.mid(2),
              (QStringList{"delete tobrix.access while none/none", "delete tobrix.refresh while none/none"}));
    EXPECT_EQ(heard.mid(2), (QStringList{"first none", "second"}));
}

TEST(TokenVaultTest, AFailingStoreKeepsTheSessionForThisRunOnly) {
    MemorySecureStorage storage;
    storage.setFailing(true);
    QObject context;
    TokenVault vault(storage);
    int notified = 0;
    const platform::Subscription heard4 = vault.tokenChanges(&context, [&] { ++notified; });
    test::runTask(vault.setTokens("a1", "r1"));
    EXPECT_EQ(vault.accessToken(), "a1");
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(storage.items().isEmpty());
    // A locked keyring whose prompt was dismissed is not asked again for the second token.
    EXPECT_EQ(storage.log(), QStringList{"write tobrix.access"});
    storage.clearLog();
    test::runTask(vault.saveAdminTokens({"aa", "ar"}));
    // The earlier failure does not stop a new save from trying the store, but this save too ends
    // at its first failed write.
    EXPECT_EQ(storage.log(), QStringList{"write tobrix.admin.access"});
    storage.clearLog();
    // Stops the test here when no message is present, since the next line dereferences it.
    ASSERT_TRUE(vault.storageUnavailable().value().has_value());
    EXPECT_FALSE(vault.storageUnavailable().value()->isEmpty());
    test::runTask(vault.clearTokens());  // nothing stored, still notifies
    // One from setTokens and one from clearTokens; saveAdminTokens in between added none.
    EXPECT_EQ(notified, 2);

    storage.setFailing(false);
    // A second vault over the same store stands for a restart: it has none of the first one's
    // memory, and nothing reached the store.
    TokenVault nextRun(storage);
    test::runTask(nextRun.load());
    EXPECT_FALSE(nextRun.hasSession());
    EXPECT_EQ(nextRun.storageUnavailable().value(), std::nullopt);  // it answers again
}

TEST(TokenVaultTest, AdminTokensNeedBothAndNeverNotify) {
    MemorySecureStorage storage;
    QObject context;
    TokenVault vault(storage);
    int notified = 0;
    const platform::Subscription heard5 = vault.tokenChanges(&context, [&] { ++notified; });
    test::runTask(vault.saveAdminTokens(AdminTokens{"aa", "ar"}));
    EXPECT_EQ(storage.log(), (QStringList{"write tobrix.admin.access", "write tobrix.admin.refresh"}));
    EXPECT_EQ(test::runTask(vault.loadAdminTokens()), (AdminTokens{"aa", "ar"}));

    // An empty refresh token counts as missing, so the pair is refused although the access token
    // "aa" is still stored.
    storage.setItem(auth::kAdminRefreshTokenKey, "");
    EXPECT_EQ(test::runTask(vault.loadAdminTokens()), std::nullopt);
    // Makes the pair complete again, so that the next empty result can come only from the failing
    // store.
    storage.setItem(auth::kAdminRefreshTokenKey, "ar");
    storage.setFailing(true);
    EXPECT_EQ(test::runTask(vault.loadAdminTokens()), std::nullopt);
    storage.setFailing(false);

    storage.clearLog();
    test::runTask(vault.clearAdminTokens());
    EXPECT_EQ(storage.log(), (QStringList{"delete tobrix.admin.access", "delete tobrix.admin.refresh"}));
    EXPECT_EQ(test::runTask(vault.loadAdminTokens()), std::nullopt);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(vault.accessToken(), std::nullopt);
}

TEST(TokenVaultTest, AListenerMayRemoveItselfWhileBeingCalled) {
    MemorySecureStorage storage;
    QObject context;
    TokenVault vault(storage);
    QStringList heard;
    // Declared before the listener that captures it by reference, so the callback can end its own
    // subscription.
    platform::Subscription self;
    self = vault.tokenChanges(&context, [&] {
        heard.append("once");
        self.reset();
    });
    const platform::Subscription heard6 = vault.tokenChanges(&context, [&] { heard.append("always"); });
    test::runTask(vault.setTokens("a", "r"));
    test::runTask(vault.setTokens("b", "r"));
    // The first change reaches both listeners, even though the first removes itself during the
    // round; the second change reaches only the one that is left.
    EXPECT_EQ(heard, (QStringList{"once", "always", "always"}));
}

}  // namespace
