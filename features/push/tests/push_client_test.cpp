/*
 * Tests the push client against a running server process, and the coordinator against a session
 * and a notifier that the test plays by hand. The PushClientTest fixture signs up an account and
 * builds a client over in-memory preferences. Its token tests put tokens both on the server and in
 * the preferences, drive the client, then compare the server's table with the preference keys that
 * are left. The coordinator tests need no server: they feed in session states and notice payloads
 * and record the routes that come out through the go callback.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>

#include "api/src/tobrix_api.h"
#include "data/tests/server_account.h"
#include "features/push/public/push.h"
#include "features/push/public/push_coordinator.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using push::PushOutcome;
using test::runTask;

namespace {

TEST(RouteForPushData, NamesTheEntryScreen) {
    using D = push::PushData;
    // A missing kind leaves its key out of the map, while a missing id is still inserted as a null
    // value, so the table covers both an absent key and a null entry.
    const auto data = [](std::optional<QString> kind, std::optional<QString> id) {
        D d;
        if (kind)
            d.insert("entityKind", kind);
        d.insert("entityId", id);
        return d;
    };
    // The id is encoded as a single path segment: "s/1" becomes "s%2F1", so a slash in an id
    // cannot add a level to the route. The kind is matched as the payload spells it: "wallet_tx"
    // gives the route "/wallet-tx/…", but "wallet-tx" as a kind gives none.
    struct Case {
        D data;
        std::optional<QString> route;
    } cases[] = {
        {data("expense", "9"), QString("/expense/9")},
        {data("expense", "abc d"), QString("/expense/abc%20d")},
        {data("settlement", "s/1"), QString("/settlement/s%2F1")},
        {data("wallet_tx", "w1"), QString("/wallet-tx/w1")},
        {data("wallet-tx", "w1"), std::nullopt},
        {data("group", "g1"), std::nullopt},
        {data(std::nullopt, "9"), std::nullopt},
        {data("expense", ""), std::nullopt},
        {data("expense", std::nullopt), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(push::routeForPushData(c.data), c.route);
    }
}

// The push tokens the stand-in server holds, read from its database file.
QStringList serverTokens(const test::ServerProcess& server) {
    sqlite3* db = nullptr;
    QStringList tokens;
    const QByteArray path = (server.dataDir() + "/tobrix-server.sqlite").toUtf8();
    // Opened read-only because the running server owns this file; a missing file is not created
    // either.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // The order is fixed so that a test can compare the whole list: "current-1" comes before
        // "legacy-1" whichever was registered first.
        sqlite3_prepare_v2(db, "SELECT token FROM push_tokens ORDER BY token", -1, &statement, nullptr);
        // The statement stays null when preparing fails, which skips the loop; finalizing a null
        // statement does nothing.
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            tokens << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    // Outside the branch because sqlite3_open_v2 can hand back a handle even when it fails, and
    // that handle must be closed too. Closing null does nothing.
    sqlite3_close(db);
    return tokens;
}

class PushClientTest : public ::testing::Test {
  protected:
    PushClientTest() {
        // The server has to run before the sign-up, which goes to its origin, and the account has
        // to exist before the client can be given its API.
        server.start();
        dana = data::testsupport::signUp(server.origin(), QStringLiteral("Dana"));
        client = std::make_unique<push::PushClient>(
            std::make_shared<push::NoPushGateway>(), *dana->api, prefs, [this] { return signedIn; },
            [this] { return impersonating; });
    }

    // Registers a token at the server and keeps it as the app would.
    void storeToken(const char* key, const QString& token) {
        // The request goes out through Dana's own API client and not through PushClient, so a test
        // starts from a known state that the code under test had no part in.
        core::Json body = core::Json::object();
        body["token"] = token.toStdString();
        body["platform"] = "desktop";
        runTask(
            dana->client->request(QStringLiteral("POST"), QStringLiteral("/push/register"), {.body = body}));
        runTask(prefs.setString(QLatin1String(key), token));
    }
    // Leaves two tokens on the server and three keys in the preferences, the third being the time
    // that belongs to the current token.
    void storeBoth() {
        storeToken(push::kLegacyPushTokenKey, "legacy-1");
        storeToken(push::kPushTokenKey, "current-1");
        runTask(prefs.setString(QLatin1String(push::kPushTokenSentAtKey), "2026-12-01T00:00:00Z"));
    }
    bool has(const char* key) const { return prefs.containsKey(QLatin1String(key)); }

    test::ServerProcess server;
    std::unique_ptr<data::testsupport::ServerAccount> dana;
    platform::MemoryPreferencesStore prefs;
    // The client reads both flags through lambdas at the time of the call, so a test can flip them
    // midway without building a new client.
    bool signedIn = true;
    bool impersonating = false;
    // Declared last and so destroyed first, while the account, the preferences and the flags it
    // was built over still exist.
    std::unique_ptr<push::PushClient> client;
};

TEST_F(PushClientTest, OnlyZeroSwitchesNotificationsOff) {
    // Nothing is stored yet, and a missing value counts as on.
    EXPECT_TRUE(client->switchOn());
    // The value is compared as text, not read as a number or a boolean: "00", "false" and "no" all
    // leave the switch on.
    for (const char* value : {"1", "false", "", "00", "no"}) {
        runTask(prefs.setString(QLatin1String(push::kNotificationsKey), QString::fromLatin1(value)));
        EXPECT_TRUE(client->switchOn()) << value;
    }
    runTask(prefs.setString(QLatin1String(push::kNotificationsKey), "0"));
    EXPECT_FALSE(client->switchOn());
}

TEST_F(PushClientTest, SwitchingOffGivesBackBothTokens) {
    storeBoth();
    // Stops the test here if the registration did not work; otherwise the empty list expected
    // further down would prove nothing.
    ASSERT_EQ(serverTokens(server), (QStringList{"current-1", "legacy-1"}));
    EXPECT_EQ(runTask(client->turnOn()), PushOutcome::ok);
    EXPECT_EQ(serverTokens(server).size(), 2);  // switching on sends nothing

    EXPECT_EQ(runTask(client->turnOff()), PushOutcome::ok);
    EXPECT_TRUE(serverTokens(server).isEmpty());
    EXPECT_FALSE(has(push::kLegacyPushTokenKey));
    EXPECT_FALSE(has(push::kPushTokenKey));
    EXPECT_FALSE(has(push::kPushTokenSentAtKey));
    // Nothing stored: nothing to give back, and that is a success.
    EXPECT_EQ(runTask(client->turnOff()), PushOutcome::ok);
}

TEST_F(PushClientTest, AFailedServerKeepsTheTokensForTheNextTry) {
    storeBoth();
    // With the server gone the tokens cannot be given back. The stored keys must stay, since a
    // later try needs them to know which tokens to return.
    server.stop();
    EXPECT_EQ(runTask(client->turnOff()), PushOutcome::failed);
    EXPECT_TRUE(has(push::kLegacyPushTokenKey));
    EXPECT_TRUE(has(push::kPushTokenKey));
    EXPECT_TRUE(has(push::kPushTokenSentAtKey));
}

TEST_F(PushClientTest, SyncGivesBackOnlyWhileOffSignedInAndNotImpersonating) {
    storeBoth();
    // The first three cases each break one of the conditions and must leave both tokens alone. The
    // tokens are stored only once, before the loop, so the case that removes them has to stay
    // last.
    struct Case {
        const char* what;
        const char* switchValue;
        bool signedIn;
        bool impersonating;
        int tokensLeft;
    } cases[] = {
        {"switch on", "1", true, false, 2},
        {"signed out", "0", false, false, 2},
        {"impersonating", "0", true, true, 2},
        {"off and signed in", "0", true, false, 0},
    };
    for (const Case& c : cases) {
        runTask(prefs.setString(QLatin1String(push::kNotificationsKey), QString::fromLatin1(c.switchValue)));
        signedIn = c.signedIn;
        impersonating = c.impersonating;
        runTask(client->sync());
        EXPECT_EQ(serverTokens(server).size(), c.tokensLeft) << c.what;
    }
    EXPECT_FALSE(has(push::kLegacyPushTokenKey));
    EXPECT_FALSE(has(push::kPushTokenKey));
}

TEST_F(PushClientTest, LogoutForgetsTheCurrentTokenWhateverTheServerSays) {
    // Impersonating: nothing is given back or forgotten.
    storeBoth();
    impersonating = true;
    runTask(client->unregisterForLogout());
    EXPECT_EQ(serverTokens(server).size(), 2);
    EXPECT_TRUE(has(push::kPushTokenKey));

    // Without a connection: the current token's keys go, the legacy token stays for later.
    impersonating = false;
    server.stop();
    // Differs from turnOff, which keeps all three keys when the server cannot be reached: logout
    // drops the current token and its time even so.
    runTask(client->unregisterForLogout());
    EXPECT_FALSE(has(push::kPushTokenKey));
    EXPECT_FALSE(has(push::kPushTokenSentAtKey));
    EXPECT_TRUE(has(push::kLegacyPushTokenKey));
}

TEST_F(PushClientTest, LogoutGivesBackBothTokensAndThenRunsTheInnerHooks) {
    storeBoth();
    // Only unregisterPush leaves a trace; the other hooks are there because the interface asks for
    // them.
    struct Inner final : data::SessionHooks {
        QStringList* log;
        QCoro::Task<> pauseSync() override { co_return; }
        QCoro::Task<> resumeSync() override { co_return; }
        QCoro::Task<> clearQueryCache() override { co_return; }
        QCoro::Task<> clearOutbox() override { co_return; }
        QCoro::Task<> clearPdfCache() override { co_return; }
        QCoro::Task<> unregisterPush() override {
            log->push_back(QStringLiteral("inner"));
            co_return;
        }
        QCoro::Task<> syncPdfSettings(api::AuthUser) override { co_return; }
    };
    QStringList log;
    Inner inner;
    // Must be set before the hooks run, because unregisterPush writes through this pointer. The
    // list is declared before inner and so outlives it.
    inner.log = &log;
    push::PushSessionHooks hooks(inner, *client);
    runTask(hooks.unregisterPush());
    EXPECT_TRUE(serverTokens(server).isEmpty());
    EXPECT_EQ(log, QStringList{"inner"});
    // While impersonating the inner step still runs.
    impersonating = true;
    runTask(hooks.unregisterPush());
    // One entry from each call: the first gave the tokens back, the second ran while
    // impersonating.
    EXPECT_EQ(log.size(), 2);
}

TEST_F(PushClientTest, ExplainedIsRememberedAndTheSystemNeverBlocks) {
    runTask(client->explained());
    EXPECT_EQ(prefs.getBool(QLatin1String(push::kPushExplainedKey)), true);
    EXPECT_FALSE(runTask(client->isBlocked()));
    // The controller asks the client itself. The answer is "not blocked", so a shared action
    // leaves the counter at 0 and no explanation is due.
    push::PushPromptController prompt([this] { return client->isBlocked(); });
    runTask(prompt.sharedActionDone());
    EXPECT_EQ(prompt.counter(), 0);
}

// A local notifier whose taps and launch payload the test plays.
class PlayedNotifier final : public push::LocalNotifier {
  public:
    QCoro::Task<bool> init(QString name) override {
        // Recorded on every call, so one entry means a single init and an empty list means the
        // notifier was never set up.
        channels << name;
        co_return ready;
    }
    QCoro::Task<> show(QString, int, std::optional<QString>, QString title) override {
        shown << title;
        co_return;
    }
    platform::Subscription taps(QObject* context, std::function<void(const QString&)> onTap) override {
        return taps_.subscribe(context, std::move(onTap));
    }
    QCoro::Task<std::optional<QString>> launchPayload() override { co_return launch; }
    QCoro::Task<bool> requestPermission() override { co_return true; }
    // The tests look at the routes right after a tap, without running the event loop, so they rely
    // on subscribers being called on the spot.
    void tap(const QString& payload) { taps_.notify(payload); }

    bool ready = true;
    std::optional<QString> launch;
    QStringList channels;
    QStringList shown;

  private:
    platform::Listeners<QString> taps_;
};

class PlayedSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }
    void set(api::SessionStatus status) {
        // Stored before the listeners are told, so that one calling current() already sees the new
        // status.
        state_.status = status;
        notifySession(state_);
    }

  private:
    api::SessionState state_;
};

TEST(PushCoordinator, HoldsARouteUntilSomeoneIsSignedIn) {
    PlayedSession session;
    push::NoPushGateway gateway;
    PlayedNotifier notifier;
    notifier.launch = QStringLiteral("/expense/9");  // the notice that started the program
    QStringList went;
    push::PushCoordinator::Inputs inputs;
    inputs.session = &session;
    inputs.gateway = &gateway;
    inputs.notifier = &notifier;
    inputs.go = [&went](const QString& route) { went << route; };
    inputs.channelName = [] { return QStringLiteral("Notifications"); };
    inputs.desktopNotices = true;
    push::PushCoordinator coordinator(inputs);
    coordinator.start();
    // The second start must change nothing: the channel list below still holds a single name.
    coordinator.start();
    // The launch payload comes from a coroutine, so its route may not be there yet when start
    // returns. It is held because nobody is signed in.
    ASSERT_TRUE(test::waitUntil([&] { return coordinator.pendingRoute().has_value(); }));
    EXPECT_EQ(notifier.channels, QStringList{"Notifications"});
    EXPECT_TRUE(went.isEmpty());

    // A second notice before sign-in replaces the first; an empty payload opens nothing.
    notifier.tap(QStringLiteral("/settlement/3"));
    notifier.tap(QString());
    // A guest does not count as signed in, so the held route is released only by the change to
    // authed, and is then cleared.
    session.set(api::SessionStatus::guest);
    EXPECT_TRUE(went.isEmpty());
    session.set(api::SessionStatus::authed);
    EXPECT_EQ(went, QStringList{"/settlement/3"});
    EXPECT_FALSE(coordinator.pendingRoute());

    // Signed in, a tap opens at once.
    notifier.tap(QStringLiteral("/expense/abc%20d"));
    EXPECT_EQ(went, (QStringList{"/settlement/3", "/expense/abc%20d"}));
    // After this a tap reaches nobody, and the list stays at two routes.
    coordinator.dispose();
    notifier.tap(QStringLiteral("/expense/1"));
    EXPECT_EQ(went.size(), 2);
}

TEST(PushCoordinator, ALaunchPayloadOpensOnceTheCachedSessionIsKnown) {
    PlayedSession session;
    push::NoPushGateway gateway;
    PlayedNotifier notifier;
    notifier.launch = QStringLiteral("/expense/9");
    QStringList went;
    push::PushCoordinator::Inputs inputs;
    inputs.session = &session;
    inputs.gateway = &gateway;
    inputs.notifier = &notifier;
    inputs.go = [&went](const QString& route) { went << route; };
    inputs.desktopNotices = true;
    push::PushCoordinator coordinator(inputs);
    coordinator.start();
    ASSERT_TRUE(test::waitUntil([&] { return coordinator.pendingRoute().has_value(); }));
    session.set(api::SessionStatus::authed);
    session.set(api::SessionStatus::authed);  // the same selection again opens nothing more
    EXPECT_EQ(went, QStringList{"/expense/9"});

    // Without desktop notices and a remote transport the notifier is not asked.
    PlayedNotifier quiet;
    // The session is already authed, so if this payload were fetched it would open at once and
    // bring the list to two.
    quiet.launch = QStringLiteral("/expense/1");
    inputs.notifier = &quiet;
    inputs.desktopNotices = false;
    push::PushCoordinator second(inputs);
    second.start();
    // There is no event to wait for when nothing should happen, so a few rounds give queued work
    // the chance to show itself.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(quiet.channels.isEmpty());
    EXPECT_EQ(went.size(), 1);
}

}  // namespace
