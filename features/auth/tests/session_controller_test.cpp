/*
 * Drives the session controller through boot, sign-in, logout, impersonation and resuming against
 * scripted server answers. A test prepares stores and answers, runs a controller task, then
 * compares the event log, the stores and the captured requests. The log holds hook calls and
 * session states in the order they happened, and takeEvents empties it, so preparation usually
 * ends with that call. recreate builds the controller anew over stores that keep their content,
 * which plays a restart. settle lets background work finish, which matters most before checking
 * that something did not happen.
 */
#include "features/auth/tests/session_fixture.h"

using namespace tobrix;
using auth::testsupport::SessionFixture;
using auth::testsupport::sessionJson;
using auth::testsupport::userJson;
using test::ScriptedAnswer;

namespace {

class SessionControllerTest : public SessionFixture {};

TEST_F(SessionControllerTest, BootEndsInTheStateTheStoresAndTheServiceAllow) {
    enum class Me { user1, user2, offline, rejected };
    // One boot: tokens, admin and cached are what the stores hold beforehand, and me is how the
    // service answers. events, cachedAfter and adminKeysAfter are what must be found afterwards.
    struct Row {
        const char* name;
        bool tokens;
        // Access token, then refresh token. The pair counts as impersonation only beside a
        // different current access token: "aa" next to "a1" does, while "a1" next to "a1" is
        // dropped although the refresh tokens "ar" and "r1" differ. Without a current session the
        // pair is dropped as well.
        std::optional<std::pair<QString, QString>> admin;
        bool cached;
        Me me;
        QStringList events;
        bool cachedAfter;
        bool adminKeysAfter;
    };
    const QString u1 = "SessionState(authed, u1)";
    // A cached user is announced before the service answers, so {u1, u1} is the cached state
    // followed by the confirmed one, and a row without a cached user has a single state. The query
    // cache is cleared when boot ends as guest or the service names another user, and then before
    // the new state is announced.
    const std::vector<Row> rows = {
        {"no token",
         false,
         std::pair{QString("aa"), QString("ar")},
         false,
         Me::user1,
         {"hook clearQueryCache", "SessionState(guest, null)"},
         false,
         false},
        {"cached user, then the service's", true, {}, true, Me::user1, {u1, u1}, true, false},
        {"no cached user, the service answers", true, {}, false, Me::user1, {u1}, true, false},
        {"offline without a cached user",
         true,
         {},
         false,
         Me::offline,
         {"SessionState(authed, null)"},
         false,
         false},
        {"offline with a cached user", true, {}, true, Me::offline, {u1}, true, false},
        {"rejected session",
         true,
         {},
         true,
         Me::rejected,
         {u1, "hook clearQueryCache", "SessionState(guest, null)"},
         false,
         false},
        {"the service names another user",
         true,
         {},
         true,
         Me::user2,
         {u1, "hook clearQueryCache", "SessionState(authed, u2)"},
         true,
         false},
        {"admin tokens equal to the current ones",
         true,
         std::pair{QString("a1"), QString("ar")},
         false,
         Me::user1,
         {u1},
         true,
         false},
        {"admin tokens of a superadmin",
         true,
         std::pair{QString("aa"), QString("ar")},
         false,
         Me::user2,
         {"SessionState(authed, u2, impersonating)"},
         true,
         true},
    };
    for (const Row& row : rows) {
        // The rows share one fixture, so what an earlier row stored must go first.
        resetStores();
        if (row.tokens) {
            storeTokens("a1", "r1");
        }
        if (row.admin) {
            secure_->setItem(auth::kAdminAccessTokenKey, row.admin->first);
            secure_->setItem(auth::kAdminRefreshTokenKey, row.admin->second);
        }
        // The tokens are written before this call so that the new controller finds them at its
        // start, as after a real launch.
        recreate();
        if (row.cached) {
            storeCachedUser("u1");
        }
        switch (row.me) {
            case Me::user1:
                server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u1")));
                break;
            case Me::user2:
                server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u2")));
                break;
            case Me::offline:
                server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::dropped());
                break;
            case Me::rejected:
                server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::error(401, "unauthorized"));
                // A 401 on the user request does not end the session by itself, since a refresh
                // could still save it. Only with the refresh refused as well does this row end as
                // guest.
                server_.on("POST", "/api/v1/auth/refresh", ScriptedAnswer::error(401, "unauthorized"));
                break;
        }
        test::runTask(controller_->boot());
        QStringList events = takeEvents();
        // The PDF sync is not part of the rows and would break the exact comparison; it has its
        // own test further down.
        events.removeIf([](const QString& e) { return e.startsWith("hook syncPdf"); });
        EXPECT_EQ(events.join(" / ").toStdString(), row.events.join(" / ").toStdString()) << row.name;
        EXPECT_EQ(sessionPrefs_->loadUser().has_value(), row.cachedAfter) << row.name;
        EXPECT_EQ(secure_->items().contains(auth::kAdminAccessTokenKey), row.adminKeysAfter) << row.name;
        // Holds for the rejected session and the changed user too: boot may drop the query cache
        // but must leave the outbox alone.
        EXPECT_FALSE(events.contains("hook clearOutbox")) << row.name;
    }
}

TEST_F(SessionControllerTest, BootRunsOnceAndDecidesWithoutTheTokenListener) {
    storeTokens("a1", "r1");
    storeCachedUser("u1");
    // The delay keeps boot waiting for the service long enough for the tokens to be cleared in
    // between.
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u1")).after(100));
    bool booted = false;
    // Kept in a named variable because the coroutine reaches its captures through the lambda
    // object, which has to live until the body has finished.
    auto boot = [&]() -> QCoro::Task<> {
        co_await controller_->boot();
        booted = true;
    };
    // The task is not awaited: a QCoro task starts at the call, and the test goes on when boot
    // first suspends.
    boot();
    // The first state is the cached user's, so from here on boot has passed the stores and only
    // the service's answer is open.
    ASSERT_TRUE(test::waitUntil([&] { return !statesIn(events_).isEmpty(); }));
    // Tokens cleared while boot waits for the service: boot, not the listener, decides.
    test::runTask(vault_->clearTokens());
    EXPECT_FALSE(events_.contains("SessionState(guest, null)"));
    ASSERT_TRUE(test::waitUntil([&] { return booted; }));
    // A second boot returns without asking the service again, which the request count of 1 below
    // confirms.
    test::runTask(controller_->boot());
    EXPECT_EQ(server_.count("GET", "/api/v1/auth/me"), 1);
    // The first state comes from the cache, the second from the service's answer. The tokens
    // cleared in between add no guest state.
    EXPECT_EQ(statesIn(takeEvents()), (QStringList{"SessionState(authed, u1)", "SessionState(authed, u1)"}));
}

TEST_F(SessionControllerTest, SigningInStoresTheSessionAndAFailureChangesNothing) {
    test::runTask(controller_->boot());
    takeEvents();
    // The answers are used in order: the first login is refused, the second succeeds.
    server_.onSequence("POST", "/api/v1/auth/login",
                       {ScriptedAnswer::error(401, "invalidCredentials"),
                        ScriptedAnswer::data(sessionJson("a1", "r1", "u1"))});
    EXPECT_THROW(test::runTask(controller_->login("u1@example.com", "wrong")), api::ApiError);
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_FALSE(vault_->hasSession());

    test::runTask(controller_->login("u1@example.com", "long enough"));
    // The query cache is emptied before the new state is announced, so whoever reacts to the state
    // does not find entries from before the sign-in. The PDF sync follows once the user is known.
    EXPECT_EQ(takeEvents(),
              (QStringList{"hook clearQueryCache", "SessionState(authed, u1)", "hook syncPdfSettings u1"}));
    EXPECT_EQ(secure_->items().value(auth::kAccessTokenKey), "a1");
    EXPECT_EQ(secure_->items().value(auth::kRefreshTokenKey), "r1");
    EXPECT_EQ(sessionPrefs_->loadUser()->id(), "u1");
    EXPECT_FALSE(controller_->current().impersonating);
}

TEST_F(SessionControllerTest, RegistrationMarksTheSetupByWhetherAnInvitationIsParked) {
    server_.on("POST", "/api/v1/auth/register", ScriptedAnswer::data(sessionJson("a1", "r1", "u1")));
    test::runTask(controller_->boot());
    // The same input serves both registrations. The user's id comes from the scripted answer, so
    // the second one yields u2 although the input names u1.
    const api::RegisterInput input(
        api::RegisterInput::Fields{"User u1", "u1@example.com", "long enough", "en", std::nullopt});
    test::runTask(controller_->registerAccount(input));
    // With no invitation parked the user is only noted as registered, and the setup is still open.
    EXPECT_EQ(marks_->marks().value().registered, QStringList{"u1"});
    EXPECT_TRUE(marks_->marks().value().done.isEmpty());

    // With an invitation parked the next registration lists its user under done straight away.
    test::runTask(invite_->set("tok"));
    server_.on("POST", "/api/v1/auth/register", ScriptedAnswer::data(sessionJson("a2", "r2", "u2")));
    test::runTask(controller_->registerAccount(input));
    EXPECT_EQ(marks_->marks().value().done, QStringList{"u2"});
    EXPECT_EQ(controller_->current().user->id(), "u2");
}

class LogoutTest : public SessionFixture {
  protected:
    // Signs in by booting on stored tokens. settle comes before takeEvents so that late events of
    // the boot, such as the PDF sync, are thrown away too and the tests see only what the logout
    // causes.
    void signIn() {
        storeTokens("a1", "r1");
        server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u1")));
        test::runTask(controller_->boot());
        settle();
        takeEvents();
    }
};

TEST_F(LogoutTest, StepsRunInOrderAndEndAsGuestEvenWhenEveryHookFails) {
    for (const bool failing : {false, true}) {
        signIn();
        // An administrator's token is planted so that the check for empty secure storage also
        // proves that logout removes it.
        secure_->setItem(auth::kAdminAccessTokenKey, "aa");
        // Set only around the logout, so the sign-in of the next pass runs with working hooks.
        hooks_.failing = failing;
        server_.on("POST", "/api/v1/auth/logout", ScriptedAnswer::data("null"));
        test::runTask(controller_->logout());
        hooks_.failing = false;
        // The same eight events are expected in both passes, so a failing hook neither stops nor
        // reorders the steps after it. Sync is resumed before the guest state and once more after
        // it.
        EXPECT_EQ(takeEvents(), (QStringList{"hook pauseSync", "hook unregisterPush", "hook clearPdfCache",
                                             "hook clearQueryCache", "hook clearOutbox", "hook resumeSync",
                                             "SessionState(guest, null)", "hook resumeSync"}))
            << failing;
        EXPECT_TRUE(secure_->items().isEmpty()) << failing;
        EXPECT_FALSE(sessionPrefs_->loadUser()) << failing;
        const auto logouts = server_.requestsTo("POST", "/api/v1/auth/logout");
        ASSERT_FALSE(logouts.isEmpty());
        EXPECT_EQ(logouts.last().body, R"({"refreshToken":"r1"})");
        // Requests are dropped so that last() in the next pass cannot pick up this pass's logout,
        // and the controller is rebuilt because signIn needs one that has not booted yet.
        server_.clearRequests();
        recreate();
    }
}

TEST_F(LogoutTest, ASecondLogoutWhileOneRunsReturnsAtOnceAndSendsNothing) {
    signIn();
    // Slow enough that the second logout is called while the first still waits for the server.
    server_.on("POST", "/api/v1/auth/logout", ScriptedAnswer::data("null").after(150));
    bool first = false;
    auto logout = [&]() -> QCoro::Task<> {
        co_await controller_->logout();
        first = true;
    };
    logout();
    test::runTask(controller_->logout());
    // Still false here, which shows that the second call returned by itself and did not wait for
    // the first one to finish.
    EXPECT_FALSE(first);
    ASSERT_TRUE(test::waitUntil([&] { return first; }));
    EXPECT_EQ(server_.count("POST", "/api/v1/auth/logout"), 1);
    EXPECT_EQ(statesIn(takeEvents()), QStringList{"SessionState(guest, null)"});
}

TEST_F(LogoutTest, ARefreshTokenRotatedDuringTheCallIsRevokedToo) {
    signIn();
    server_.on("POST", "/api/v1/auth/logout", ScriptedAnswer::data("null").after(100));
    bool done = false;
    auto logout = [&]() -> QCoro::Task<> {
        co_await controller_->logout();
        done = true;
    };
    logout();
    // The rotation must come after the request with r1 has reached the server. Done earlier, the
    // logout would send r2 at once and there would be no second token to revoke.
    ASSERT_TRUE(test::waitUntil([&] { return server_.count("POST", "/api/v1/auth/logout") == 1; }));
    test::runTask(vault_->setTokens("a2", "r2"));  // a refresh landed meanwhile
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    const auto logouts = server_.requestsTo("POST", "/api/v1/auth/logout");
    // One request for each token: r1, which was current when the logout began, then r2, which was
    // found after the first answer.
    ASSERT_EQ(logouts.size(), 2);
    EXPECT_EQ(logouts[0].body, R"({"refreshToken":"r1"})");
    EXPECT_EQ(logouts[1].body, R"({"refreshToken":"r2"})");
    EXPECT_FALSE(vault_->hasSession());
}

TEST_F(LogoutTest, OfflineTheLocalSignOutStillCompletes) {
    signIn();
    server_.on("POST", "/api/v1/auth/logout", ScriptedAnswer::dropped());
    // runTask would pass on an exception, so the lost connection must be dealt with inside logout.
    test::runTask(controller_->logout());
    EXPECT_EQ(controller_->current().status, api::SessionStatus::guest);
    EXPECT_FALSE(vault_->hasSession());
    EXPECT_TRUE(secure_->items().isEmpty());
    EXPECT_FALSE(sessionPrefs_->loadUser());
}

class ImpersonationTest : public SessionFixture {
  protected:
    // Like the logout tests' sign-in, but as the administrator, with the answers for impersonating
    // u2 and u3 ready. Each acting session has its own token pair, so a check can tell whose
    // tokens are in use.
    void signInAsAdmin() {
        storeTokens("a1", "r1");
        server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("admin")));
        test::runTask(controller_->boot());
        settle();
        takeEvents();
        server_.on("POST", "/api/v1/admin/users/u2/impersonate",
                   ScriptedAnswer::data(sessionJson("a2", "r2", "u2")));
        server_.on("POST", "/api/v1/admin/users/u3/impersonate",
                   ScriptedAnswer::data(sessionJson("a3", "r3", "u3")));
    }
    // Joins both stored administrator tokens into one text: "a1/r1" while impersonating,
    // "none/none" when neither key is set. A half-removed pair shows up as well, for example
    // "none/r1".
    QString storedAdmin() const {
        return secure_->items().value(auth::kAdminAccessTokenKey, "none") + "/" +
               secure_->items().value(auth::kAdminRefreshTokenKey, "none");
    }
};

TEST_F(ImpersonationTest, StartNestAndStopKeepTheFirstSuperadminsSession) {
    signInAsAdmin();
    test::runTask(controller_->impersonate("u2"));
    QStringList events = takeEvents();
    events.removeIf([](const QString& e) { return e.startsWith("hook syncPdf"); });
    // Sync is paused while the session is exchanged, and the query cache is emptied before u2 is
    // announced.
    EXPECT_EQ(events, (QStringList{"hook pauseSync", "hook clearQueryCache", "hook resumeSync",
                                   "SessionState(authed, u2, impersonating)", "hook resumeSync"}));
    EXPECT_EQ(vault_->accessToken(), "a2");
    EXPECT_EQ(storedAdmin(), "a1/r1");
    EXPECT_EQ(sessionPrefs_->loadUser()->id(), "u2");

    // Started from within u2's session. The parked pair must remain a1/r1: were it replaced by
    // a2/r2, stopping would lead back to u2 and not to the administrator.
    test::runTask(controller_->impersonate("u3"));
    EXPECT_EQ(controller_->current().user->id(), "u3");
    EXPECT_EQ(storedAdmin(), "a1/r1");
    // The service asked for the admin user on the admin's token.
    server_.onHandler("GET", "/api/v1/auth/me", [](const test::CapturedRequest& r) {
        // A request still carrying the acting session's a3 gets 401, so the admin user arrives
        // only if the tokens were switched back before the service is asked.
        return r.header("Authorization") == "Bearer a1" ? ScriptedAnswer::data(userJson("admin"))
                                                        : ScriptedAnswer::error(401, "unauthorized");
    });
    takeEvents();
    test::runTask(controller_->stopImpersonating());
    // The administrator is announced twice: first from the user remembered when impersonation
    // began, then from the service's answer.
    EXPECT_EQ(statesIn(takeEvents()),
              (QStringList{"SessionState(authed, admin)", "SessionState(authed, admin)"}));
    EXPECT_EQ(vault_->accessToken(), "a1");
    EXPECT_EQ(storedAdmin(), "none/none");

    test::runTask(controller_->stopImpersonating());  // nothing to stop
    EXPECT_TRUE(takeEvents().isEmpty());
}

// Back to the administrator, the acting session signs out on the server on its own tokens, and the
// administrator's session comes back whether that sign-out worked or not.
TEST_F(ImpersonationTest, StoppingSignsTheActingSessionOutOnTheServer) {
    // refreshRefused accompanies the 401 because an expired acting session may first try to
    // refresh; with that refused too, nothing is left to sign out with.
    const struct {
        const char* name;
        ScriptedAnswer logout;
        bool refreshRefused;
    } cases[] = {
        {"answered", ScriptedAnswer::data("null"), false},
        {"offline", ScriptedAnswer::dropped(), false},
        {"acting session already gone", ScriptedAnswer::error(401, "unauthorized"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signInAsAdmin();
        test::runTask(controller_->impersonate("u2"));
        server_.on("POST", "/api/v1/auth/logout", c.logout);
        if (c.refreshRefused) {
            server_.on("POST", "/api/v1/auth/refresh", ScriptedAnswer::error(401, "unauthorized"));
        }
        server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("admin")));
        // Forgets the requests of the preparation, so the loop below looks only at logouts sent by
        // stopImpersonating.
        server_.clearRequests();
        takeEvents();
        test::runTask(controller_->stopImpersonating());
        const auto logouts = server_.requestsTo("POST", "/api/v1/auth/logout");
        // A dropped connection is tried again: every attempt is the acting session's.
        ASSERT_FALSE(logouts.isEmpty());
        for (const auto& logout : logouts) {
            // a2 and r2 are the acting session's. Sending a1 or r1 here would revoke the
            // administrator's session, which is about to be restored.
            EXPECT_EQ(logout.header("Authorization"), "Bearer a2");
            EXPECT_EQ(logout.body, R"({"refreshToken":"r2"})");
        }
        EXPECT_EQ(statesIn(takeEvents()),
                  (QStringList{"SessionState(authed, admin)", "SessionState(authed, admin)"}));
        EXPECT_EQ(vault_->accessToken(), "a1");
        EXPECT_EQ(storedAdmin(), "none/none");
        server_.clearRequests();
        // Gives the next case a controller that has not booted; signInAsAdmin then overwrites the
        // stored tokens.
        recreate();
    }
}

TEST_F(ImpersonationTest, AnImpersonationOutlivesARestartAndEndsWithoutASavedUser) {
    signInAsAdmin();
    test::runTask(controller_->impersonate("u2"));
    settle();
    // The stores survive this, but what the old controller held in memory does not.
    recreate();
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u2")));
    test::runTask(controller_->boot());
    // Boot recognises the impersonation from the stored administrator tokens. Only the last state
    // is compared, since the cached user may be announced before it.
    EXPECT_EQ(statesIn(takeEvents()).last(), "SessionState(authed, u2, impersonating)");
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("admin")));
    test::runTask(controller_->stopImpersonating());
    // Compare the test above, where the first state already names the administrator. That user was
    // remembered only in memory, so after a restart the first state has no user until the service
    // answers on a1.
    EXPECT_EQ(statesIn(takeEvents()),
              (QStringList{"SessionState(authed, null)", "SessionState(authed, admin)"}));
    EXPECT_EQ(vault_->accessToken(), "a1");
}

TEST_F(ImpersonationTest, ARefusedOrOutdatedImpersonationChangesNothing) {
    signInAsAdmin();
    server_.on("POST", "/api/v1/admin/users/u9/impersonate", ScriptedAnswer::error(403, "forbidden"));
    EXPECT_THROW(test::runTask(controller_->impersonate("u9")), api::ApiError);
    // Not even pauseSync is logged: an impersonation touches nothing until the service has granted
    // it.
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_EQ(storedAdmin(), "none/none");

    // The answer arrives after a logout began: it is dropped.
    server_.on("POST", "/api/v1/admin/users/u2/impersonate",
               ScriptedAnswer::data(sessionJson("a2", "r2", "u2")).after(100));
    server_.on("POST", "/api/v1/auth/logout", ScriptedAnswer::data("null"));
    bool done = false;
    auto impersonate = [&]() -> QCoro::Task<> {
        co_await controller_->impersonate("u2");
        done = true;
    };
    // Starts the impersonation and leaves it waiting for the delayed answer, while the logout
    // below runs from beginning to end.
    impersonate();
    test::runTask(controller_->logout());
    // `done` is set only when the call returns normally, so the dropped answer must end the
    // impersonation without an exception.
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(controller_->current().status, api::SessionStatus::guest);
    EXPECT_FALSE(vault_->hasSession());
    EXPECT_EQ(storedAdmin(), "none/none");
}

TEST_F(SessionControllerTest, ResumingRefreshesTheUserAtMostOnceAMinute) {
    storeTokens("a1", "r1");
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u1")));
    test::runTask(controller_->boot());
    ASSERT_EQ(server_.count("GET", "/api/v1/auth/me"), 1);
    // The user request made by boot starts the minute. 59'000 ms is still inside it; the 1'000 ms
    // added below make exactly 60'000, at which a refresh is allowed again.
    time_.advance(59'000);
    controller_->onResumed();
    // Gives a request that should not have been sent the time to reach the server, otherwise the
    // unchanged count would prove little.
    settle();
    EXPECT_EQ(server_.count("GET", "/api/v1/auth/me"), 1);
    time_.advance(1'000);
    controller_->onResumed();
    ASSERT_TRUE(test::waitUntil([&] { return server_.count("GET", "/api/v1/auth/me") == 2; }));
    controller_->onResumed();  // the refresh just started counts
    settle();
    EXPECT_EQ(server_.count("GET", "/api/v1/auth/me"), 2);
}

TEST_F(SessionControllerTest, ASessionTheServiceRejectsLaterEndsAsGuestKeepingTheOutbox) {
    storeTokens("a1", "r1");
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u1")));
    test::runTask(controller_->boot());
    settle();
    takeEvents();
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::error(401, "unauthorized"));
    // Both routes must refuse: with a working refresh the 401 would be answered by new tokens and
    // the session would go on.
    server_.on("POST", "/api/v1/auth/refresh", ScriptedAnswer::error(401, "unauthorized"));
    // The refusal is reported as an empty result, not as an exception; the sign-out that follows
    // is seen through the state.
    EXPECT_EQ(test::runTask(controller_->refreshUser()), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return controller_->current().status == api::SessionStatus::guest; }));
    const QStringList events = takeEvents();
    EXPECT_TRUE(events.contains("hook clearQueryCache"));
    // Logout clears the outbox, a session ended by the service does not, so entries still waiting
    // there are kept.
    EXPECT_FALSE(events.contains("hook clearOutbox"));
    EXPECT_FALSE(sessionPrefs_->loadUser());
}

TEST_F(SessionControllerTest, TheCountryIsReportedOncePerUserAndDevice) {
    storeTokens("a1", "r1");
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u1")));
    // The first report fails and the second is accepted, which separates "tried in this run" from
    // "reported for good".
    server_.onSequence("PATCH", "/api/v1/settings/preferences",
                       {ScriptedAnswer::error(500, "generic"), ScriptedAnswer::data("null")});
    region_ = "DE";
    test::runTask(controller_->boot());
    // One attempt, which failed.
    ASSERT_TRUE(test::waitUntil([&] { return server_.count("PATCH", "/api/v1/settings/preferences") == 1; }));
    settle();
    EXPECT_EQ(server_.requestsTo("PATCH", "/api/v1/settings/preferences").first().body,
              R"({"country":"DE"})");
    test::runTask(controller_->refreshUser());
    settle();
    EXPECT_EQ(server_.count("PATCH", "/api/v1/settings/preferences"), 1);  // not again in this run

    recreate();  // the next run tries again and succeeds
    test::runTask(controller_->boot());
    // Waits for the stored mark and not just for the request, because it is this mark that keeps
    // the following restart from sending again.
    ASSERT_TRUE(test::waitUntil([&] { return sessionPrefs_->countryReported("u1"); }));
    settle();
    EXPECT_EQ(server_.count("PATCH", "/api/v1/settings/preferences"), 2);
    recreate();
    test::runTask(controller_->boot());
    settle();
    EXPECT_EQ(server_.count("PATCH", "/api/v1/settings/preferences"), 2);

    // Switches to u2, who has no mark yet, so the silence that follows is due to the missing
    // region and not to u1's earlier report.
    region_.reset();
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u2")));
    recreate();
    test::runTask(controller_->boot());
    settle();
    EXPECT_EQ(server_.count("PATCH", "/api/v1/settings/preferences"), 2);  // no region, nothing sent
}

TEST_F(SessionControllerTest, AFinishedSetupIsReportedUntilTheServiceAccepts) {
    server_.on("POST", "/api/v1/auth/register", ScriptedAnswer::data(sessionJson("a1", "r1", "u1")));
    server_.onSequence("PATCH", "/api/v1/settings/preferences",
                       {ScriptedAnswer::error(500, "generic"), ScriptedAnswer::data("null")});
    // The parked invitation makes the registration count as a finished setup, and that is what
    // gives the controller something to report.
    test::runTask(invite_->set("tok"));
    test::runTask(controller_->boot());
    test::runTask(controller_->registerAccount(
        api::RegisterInput(api::RegisterInput::Fields{"U", "u1@example.com", "long enough", "en", {}})));
    ASSERT_TRUE(test::waitUntil([&] { return server_.count("PATCH", "/api/v1/settings/preferences") == 1; }));
    settle();
    EXPECT_EQ(server_.requestsTo("PATCH", "/api/v1/settings/preferences").first().body,
              R"({"onboarded":true})");
    // After the 500 the user stays in the unsent list, in memory and in the preferences, so that
    // the report can be repeated later.
    EXPECT_EQ(marks_->marks().value().unsent, QStringList{"u1"});
    EXPECT_EQ(prefs_->getStringList(auth::kSetupUnsentKey), QStringList{"u1"});

    // Unlike the country, the setup report may be repeated in the same run. The second scripted
    // answer accepts it, and both lists become empty.
    controller_->sendSetupDone();
    ASSERT_TRUE(test::waitUntil([&] { return marks_->marks().value().unsent.isEmpty(); }));
    EXPECT_EQ(server_.count("PATCH", "/api/v1/settings/preferences"), 2);
    EXPECT_EQ(prefs_->getStringList(auth::kSetupUnsentKey), QStringList{});
}

TEST_F(SessionControllerTest, ImpersonatingSendsNeitherCountryNorSetupAndPdfSyncFollowsItsKey) {
    storeTokens("a1", "r1");
    // "aa" differs from the current "a1", so boot comes up impersonating.
    secure_->setItem(auth::kAdminAccessTokenKey, "aa");
    secure_->setItem(auth::kAdminRefreshTokenKey, "ar");
    // Sets up a pending setup report for u2, and the region below a country to report. Without
    // them a count of zero would prove nothing about impersonation.
    test::runTask(prefs_->setStringList(auth::kSetupUnsentKey, {"u2"}));
    recreate();
    region_ = "DE";
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u2")));
    test::runTask(controller_->boot());
    settle();
    EXPECT_EQ(server_.count("PATCH", "/api/v1/settings/preferences"), 0);

    // Same user, same PDF settings: synced once; a new background key syncs again.
    QStringList events = takeEvents();
    EXPECT_EQ(events.count("hook syncPdfSettings u2"), 1);
    // The same user with one changed field: pdfBgKey goes from null to "bg1". That is enough for a
    // new sync, although the user id is the same.
    server_.on("GET", "/api/v1/auth/me",
               ScriptedAnswer::data(userJson("u2").replace(R"("pdfBgKey":null)", R"("pdfBgKey":"bg1")")));
    test::runTask(controller_->refreshUser());
    settle();
    EXPECT_EQ(takeEvents().count("hook syncPdfSettings u2"), 1);
}

TEST_F(SessionControllerTest, TheLanguageIsSentOncePerUserAndCodeUntilAGuestState) {
    storeTokens("a1", "r1");
    server_.on("GET", "/api/v1/auth/me", ScriptedAnswer::data(userJson("u1")));
    // In order: "de" is accepted, "ar" fails, and "ar" is accepted after the new sign-in.
    server_.onSequence(
        "PATCH", "/api/v1/settings/preferences",
        {ScriptedAnswer::data("null"), ScriptedAnswer::error(500, "generic"), ScriptedAnswer::data("null")});
    language_ = "de";
    test::runTask(controller_->boot());
    // The locale of the current user changes only after the service has accepted it, so this wait
    // also covers the answer.
    ASSERT_TRUE(test::waitUntil([&] { return controller_->current().user->locale() == "de"; }));
    EXPECT_EQ(server_.requestsTo("PATCH", "/api/v1/settings/preferences").first().body, R"({"locale":"de"})");
    EXPECT_EQ(sessionPrefs_->loadUser()->locale(), "de");

    // A failed send is not repeated for the same user and code, also not on a language change back.
    language_ = "ar";
    controller_->syncLocale();
    ASSERT_TRUE(test::waitUntil([&] { return server_.count("PATCH", "/api/v1/settings/preferences") == 2; }));
    controller_->syncLocale();
    settle();
    EXPECT_EQ(server_.count("PATCH", "/api/v1/settings/preferences"), 2);
    // The refused "ar" must not leak into the session: the user keeps the last accepted locale.
    EXPECT_EQ(controller_->current().user->locale(), "de");

    // A guest state forgets what was sent.
    server_.on("POST", "/api/v1/auth/logout", ScriptedAnswer::data("null"));
    server_.on("POST", "/api/v1/auth/login", ScriptedAnswer::data(sessionJson("a2", "r2", "u1")));
    test::runTask(controller_->logout());
    // The same user with the same code as the failed attempt, so a third request can only come
    // from the guest state in between. The sign-in sends it by itself, without a call to
    // syncLocale.
    test::runTask(controller_->login("u1@example.com", "secret"));
    ASSERT_TRUE(test::waitUntil([&] { return server_.count("PATCH", "/api/v1/settings/preferences") == 3; }));
    EXPECT_EQ(server_.requestsTo("PATCH", "/api/v1/settings/preferences").last().body, R"({"locale":"ar"})");
}

TEST_F(ImpersonationTest, ALanguageChangeWhileImpersonatingSendsNothing) {
    signInAsAdmin();
    test::runTask(controller_->impersonate("u2"));
    settle();
    // Changed after the impersonation began, so there is a new language to send and the count of
    // zero is due to the impersonation.
    language_ = "de";
    controller_->syncLocale();
    settle();
    EXPECT_EQ(server_.count("PATCH", "/api/v1/settings/preferences"), 0);
}

TEST(SessionStateTest, ItsTextNamesStatusUserAndImpersonation) {
    api::SessionState state;
    // A default state is loading, without a user; a missing user is written as null.
    EXPECT_EQ(auth::describeSession(state), "SessionState(loading, null)");
    state.status = api::SessionStatus::authed;
    state.user = std::make_shared<const api::AuthUser>(auth::testsupport::user("u7"));
    state.impersonating = true;
    EXPECT_EQ(auth::describeSession(state), "SessionState(authed, u7, impersonating)");
}

}  // namespace
