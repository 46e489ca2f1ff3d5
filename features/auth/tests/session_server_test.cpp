/*
 * Takes one account through registering, a restart, a sign-out and another restart against a real
 * server process. Three ProgramRun objects follow each other over the same keychain and
 * preferences file, each in its own scope, so nothing but those stores and the server carries
 * state from one to the next. The order matters: the second run needs the tokens and the cached
 * user the first one left, and the third needs the second one's sign-out.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/clock.h"
#include "data/src/sync/session_hooks.h"
#include "features/auth/src/state/pending_invite.h"
#include "features/auth/src/state/session_controller.h"
#include "features/auth/src/state/session_prefs.h"
#include "features/auth/src/state/setup_marks.h"
#include "features/auth/src/state/token_vault.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;

namespace {

// One run of the program against the real stand-in server, over stores that outlive it.
class ProgramRun {
  public:
    // Loading the preferences is a task, run to its end here so that the members after prefs_ can
    // be built on a ready store. The region callback gives no value, unlike the fixture's, which a
    // test can set.
    ProgramRun(const QString& origin, platform::SecureStorage& secure, const QString& prefsPath)
        : prefs_(test::runTask(platform::JsonPreferencesStore::load(prefsPath))),
          vault_(secure),
          client_(api::ApiConfig{origin}, vault_),
          api_(client_),
          sessionPrefs_(*prefs_),
          marks_(*prefs_),
          invite_(*prefs_),
          controller_(auth::SessionController::Dependencies{
              api_, vault_, sessionPrefs_, hooks_, core::SystemClock::instance(),
              [] { return std::optional<QString>(); }, marks_, invite_}) {
        // Subscribed before boot() is called, so the states that boot() publishes are recorded
        // too.
        sessionStates_ = controller_.sessionChanges(
            &controller_, [this](const api::SessionState& s) { states.append(auth::describeSession(s)); });
    }

    auth::SessionController& session() { return controller_; }
    auth::TokenVault& vault() { return vault_; }
    QStringList states;

  private:
    // The order of these members counts: each is built from ones above it, and destruction runs
    // the other way, so the subscription and the controller go before the stores and the client
    // they use.
    std::shared_ptr<platform::JsonPreferencesStore> prefs_;
    data::NoopSessionHooks hooks_;
    auth::TokenVault vault_;
    api::ApiClient client_;
    api::TobrixApi api_;
    auth::SessionPrefs sessionPrefs_;
    auth::SetupMarksController marks_;
    auth::PendingInvite invite_;
    auth::SessionController controller_;
    platform::Subscription sessionStates_;
};

TEST(SessionServerTest, ASignInSurvivesARestartAndASignOutDoesToo) {
    test::ServerProcess server;
    server.start();
    QTemporaryDir dir;
    const QString prefsPath = dir.filePath("preferences.json");
    platform::MemorySecureStorage keychain;
    // A random part keeps the address new, so registering does not meet an existing account.
    const QString email = "session-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.com";

    QString userId;
    QString access;
    {
        ProgramRun first(server.origin(), keychain, prefsPath);
        test::runTask(first.session().boot());
        // With both stores empty, boot() publishes a single state, the guest.
        EXPECT_EQ(first.states, QStringList{"SessionState(guest, null)"});
        test::runTask(first.session().registerAccount(api::RegisterInput(
            api::RegisterInput::Fields{"Session Tester", email, "long enough", "en", {}})));
        // Fatal on failure, because the next lines dereference the user and the token.
        ASSERT_EQ(first.session().current().status, api::SessionStatus::authed);
        userId = first.session().current().user->id();
        access = *first.vault().accessToken();
        EXPECT_EQ(keychain.items().value(auth::kAccessTokenKey), access);
    }
    // The preferences file holds the user, never a token.
    QFile file(prefsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains(userId.toUtf8()));
    EXPECT_FALSE(stored.contains(access.toUtf8()));
    // A missing refresh token would fail this check as well, since an empty text counts as
    // contained in any content.
    EXPECT_FALSE(stored.contains(keychain.items().value(auth::kRefreshTokenKey).toUtf8()));

    {
        ProgramRun second(server.origin(), keychain, prefsPath);
        test::runTask(second.session().boot());
        const QString authed = "SessionState(authed, " + userId + ")";
        // The cached user at once, then the service's answer for the stored token.
        EXPECT_EQ(second.states, (QStringList{authed, authed}));
        test::runTask(second.session().logout());
        EXPECT_EQ(second.states.last(), "SessionState(guest, null)");
    }
    // Signing out has to leave no item at all in the keychain, not just clear the access token.
    EXPECT_TRUE(keychain.items().isEmpty());
    {
        ProgramRun third(server.origin(), keychain, prefsPath);
        // Same stores once more: one guest state shows that neither a token nor the cached user
        // brought the session back.
        test::runTask(third.session().boot());
        EXPECT_EQ(third.states, QStringList{"SessionState(guest, null)"});
    }
}

}  // namespace
