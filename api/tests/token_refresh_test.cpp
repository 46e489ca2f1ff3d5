/*
 * Drives an API client against a scripted server and checks what a 401 does to the stored tokens
 * and to the request that met it. Each test scripts the refresh route and a protected route, runs
 * client calls as coroutines, then compares the token store with the number of requests the server
 * saw. Tests that set no tokens count on starting with a1/r1. The concurrent tests use delayed
 * answers to fix which event comes first, so the delays are part of what they check.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/tests/client_fixture.h"

using namespace tobrix;
using test::runTask;
using test::ScriptedAnswer;
using Json = core::Json;

namespace {

// The handlers capture `this` and read the fields when a request arrives, so a test may change
// `validAccess` or `issued` after a route is installed.
class TokenRefreshTest : public test::ClientFixture {
  protected:
    // The server sees the full path, while client calls leave out /api/v1: a call to "/route" is
    // counted under "/api/v1/route".
    static constexpr const char* kRefresh = "/api/v1/auth/refresh";

    // Every refresh hands out the next numbered pair: a2/r2, a3/r3, ...
    void numberedRefreshes(int delayMs = 0) {
        server.onHandler("POST", kRefresh, [this, delayMs](const test::CapturedRequest&) {
            // Counting before numbering makes the first answer a2/r2, the pair after the a1/r1
            // that tests start with; the ninth is a10/r10.
            ++issued;
            const QByteArray n = QByteArray::number(issued + 1);
            return ScriptedAnswer::data(R"({"accessToken":"a)" + n + R"(","refreshToken":"r)" + n + R"("})")
                .after(delayMs);
        });
    }
    // Answers 200 to the access token given, 401 to every other.
    void protectedRoute(const QByteArray& path, int delayMs = 0) {
        server.onHandler("GET", path, [this, delayMs](const test::CapturedRequest& r) {
            // The whole header is compared, so a request without a token gets the 401 too. The
            // delay holds back the answer, which lets a test change tokens while the request is
            // under way.
            const bool ok = r.header("Authorization") == "Bearer " + validAccess;
            return (ok ? ScriptedAnswer::data(R"("ok")") : ScriptedAnswer::error(401, "unauthorized"))
                .after(delayMs);
        });
    }

    int issued = 0;
    // The first numbered refresh hands out this token, so a1 is refused until one refresh has
    // happened.
    QByteArray validAccess = "a2";
};

// Each row sends one GET with access token a1. A refresh refused with 401 or 403, or one that
// cannot be tried for lack of a token, clears the session; other refresh failures leave a1 in
// place.
TEST_F(TokenRefreshTest, OutcomesOf401) {
    struct Case {
        const char* name;
        std::optional<QString> refreshToken;  // stored beside access token a1
        QList<ScriptedAnswer> refreshAnswers;
        QList<ScriptedAnswer> routeAnswers;
        std::optional<test::CallFailure> failure;  // none: the request gives "ok"
        std::optional<QString> accessAfter;
        // A negative number means the count is not checked, as in the row whose refresh connection
        // is dropped.
        int refreshPosts;
        int routeCalls;
    };
    const auto ok = ScriptedAnswer::data(R"("ok")");
    const auto unauthorized = ScriptedAnswer::error(401, "unauthorized");
    const auto renewed = ScriptedAnswer::data(R"({"accessToken":"a2","refreshToken":"r2"})");
    // This is the route's own error. A refused refresh must not show through, so "invalidToken" or
    // "forbidden" would fail the row.
    const test::CallFailure failed401{"unauthorized", 401, "unauthorized", false};
    const Case cases[] = {
        {"refresh succeeds", "r1", {renewed}, {unauthorized, ok}, std::nullopt, "a2", 1, 2},
        {"refresh rejected 401",
         "r1",
         {ScriptedAnswer::error(401, "invalidToken")},
         {unauthorized},
         failed401,
         std::nullopt,
         1,
         1},
        {"refresh rejected 403",
         "r1",
         {ScriptedAnswer::error(403, "forbidden")},
         {unauthorized},
         failed401,
         std::nullopt,
         1,
         1},
        // A failure that is no sign-out keeps the session, and the request fails with its own 401.
        {"refresh 400 keeps the session",
         "r1",
         {ScriptedAnswer::error(400, "badRequest")},
         {unauthorized},
         failed401,
         "a1",
         1,
         1},
        {"refresh 404 keeps the session",
         "r1",
         {ScriptedAnswer::error(404, "notFound")},
         {unauthorized},
         failed401,
         "a1",
         1,
         1},
        {"refresh 5xx keeps the session",
         "r1",
         {ScriptedAnswer::error(503, "maintenance", "Back soon")},
         {unauthorized},
         failed401,
         "a1",
         1,
         1},
        {"malformed refresh answer keeps the session",
         "r1",
         {ScriptedAnswer::data(R"({"accessToken":"a2","refreshToken":7})")},
         {unauthorized},
         failed401,
         "a1",
         1,
         1},
        {"refresh answer not an object",
         "r1",
         {ScriptedAnswer::json(200, "[]")},
         {unauthorized},
         failed401,
         "a1",
         1,
         1},
        {"refresh without answer keeps the session",
         "r1",
         {ScriptedAnswer::dropped()},
         {unauthorized},
         test::CallFailure{"offline", 0, "", true},
         "a1",
         -1,
         1},
        {"no refresh token", std::nullopt, {renewed}, {unauthorized}, failed401, std::nullopt, 0, 1},
        {"empty refresh token", QString(), {renewed}, {unauthorized}, failed401, std::nullopt, 0, 1},
        {"second attempt 401 too", "r1", {renewed}, {unauthorized, unauthorized}, failed401, "a2", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Server log, hook record and tokens are shared by the rows; without these resets the
        // counts of one row would run into the next.
        server.clearRequests();
        failures.clear();
        // Assigning a whole store can set up both a missing refresh token (std::nullopt) and an
        // empty one (QString()), which have rows of their own.
        store = api::MemoryTokenStore(QStringLiteral("a1"), c.refreshToken);
        server.onSequence("POST", kRefresh, c.refreshAnswers);
        server.onSequence("GET", "/api/v1/route", c.routeAnswers);
        const auto failure = callFails("GET", "/route");
        if (c.failure) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code, c.failure->code);
            EXPECT_EQ(failure->status, c.failure->status);
            EXPECT_EQ(failure->offline, c.failure->offline);
            // The offline row leaves its expected message empty, so the text is not compared
            // there.
            if (!c.failure->offline) {
                EXPECT_EQ(failure->message, c.failure->message);
            }
        } else {
            EXPECT_FALSE(failure);
        }
        // An expected std::nullopt means that the tokens were cleared.
        EXPECT_EQ(store.accessToken(), c.accessAfter);
        if (c.refreshPosts >= 0) {
            EXPECT_EQ(server.count("POST", kRefresh), c.refreshPosts);
        }
        EXPECT_EQ(server.count("GET", "/api/v1/route"), c.routeCalls);
        EXPECT_TRUE(failures.isEmpty());  // 401s and refresh failures never reach the hook
    }
}

TEST_F(TokenRefreshTest, RefreshRequestShape) {
    numberedRefreshes();
    // Set so that the Accept-Language check below fails if the refresh takes over the client's
    // language.
    client->language = QStringLiteral("de");
    EXPECT_TRUE(runTask(client->refreshTokens()));
    // value(0) gives a default request when none was sent, so the checks below fail instead of
    // reading past the list.
    const auto sent = server.requestsTo("POST", kRefresh).value(0);
    EXPECT_EQ(sent.body, QByteArray(R"({"refreshToken":"r1"})"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    EXPECT_FALSE(sent.hasHeader("Accept"));
    EXPECT_EQ(sent.header("Accept-Language"), QByteArray("*"));  // neither the client's nor Qt's
    EXPECT_EQ(store.accessToken(), QStringLiteral("a2"));
    EXPECT_EQ(store.refreshToken(), QStringLiteral("r2"));
}

// An empty refresh token counts as none: the call gives false without asking the server.
TEST_F(TokenRefreshTest, RefreshWithoutTokenSendsNothing) {
    numberedRefreshes();
    runTask(store.setTokens(QStringLiteral("a1"), QString()));
    EXPECT_FALSE(runTask(client->refreshTokens()));
    EXPECT_EQ(server.count("POST", kRefresh), 0);
}

// All six requests carry a1 and are refused at once, while the refresh takes 100 ms, so the later
// 401s find it still running and have to join it.
TEST_F(TokenRefreshTest, ConcurrentUnauthorizedRequestsShareOneRefresh) {
    numberedRefreshes(100);
    protectedRoute("/api/v1/route");
    // The client comes in as a parameter because a coroutine copies its parameters into its frame,
    // whereas a lambda's captures stay in the closure object.
    auto all = [](api::ApiClient* c) -> QCoro::Task<int> {
        std::vector<QCoro::Task<Json>> calls;
        for (int i = 0; i < 6; ++i) {
            // A QCoro task starts running when it is called, so all six requests are under way
            // before the first co_await below.
            calls.push_back(c->request(QStringLiteral("GET"), QStringLiteral("/route")));
        }
        int ok = 0;
        for (auto& call : calls) {
            const Json value = co_await std::move(call);
            ok += value == Json("ok") ? 1 : 0;
        }
        co_return ok;
    };
    EXPECT_EQ(runTask(all(client.get())), 6);
    EXPECT_EQ(server.count("POST", kRefresh), 1);
    // Six refused requests and six resent ones make twelve.
    EXPECT_EQ(server.count("GET", "/api/v1/route"), 12);
    EXPECT_EQ(store.clearCount(), 0);
}

// The 401 for a1 arrives after a2 has been stored. The client must see that the refused token is
// already replaced and just resend, so the explicit refresh remains the only POST.
TEST_F(TokenRefreshTest, RequestThatRacedARefreshIsResentWithoutRefreshing) {
    numberedRefreshes();
    protectedRoute("/api/v1/route", 200);
    auto race = [](api::ApiClient* c) -> QCoro::Task<Json> {
        auto slow = c->request(QStringLiteral("GET"), QStringLiteral("/route"));  // sent with a1/r1
        co_await c->refreshTokens();                                              // a1/r1 -> a2/r2
        Json value = co_await std::move(slow);
        co_return value;
    };
    EXPECT_EQ(runTask(race(client.get())), Json("ok"));
    EXPECT_EQ(server.count("POST", kRefresh), 1);
    const auto calls = server.requestsTo("GET", "/api/v1/route");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].header("Authorization"), QByteArray("Bearer a2"));
}

// After eight refreshes the client still knows a1 as a replaced token and resends with a9. After
// nine it no longer does: the request fails, yet without a tenth refresh and without clearing a10.
TEST_F(TokenRefreshTest, RotationMemoryHoldsEightRefreshes) {
    struct Case {
        int refreshes;
        bool repaired;
    };
    for (const Case c : {Case{8, true}, Case{9, false}}) {
        SCOPED_TRACE(c.refreshes);
        server.clearRequests();
        // The previous row left the counter at 8; numbering has to start again at a2 for
        // `validAccess` to match.
        issued = 0;
        runTask(store.setTokens(QStringLiteral("a1"), QStringLiteral("r1")));
        numberedRefreshes();
        validAccess = "a" + QByteArray::number(c.refreshes + 1);
        // The delay holds back the 401 for a1 until the refreshes in the loop are done.
        protectedRoute("/api/v1/route", 300);
        auto race = [](api::ApiClient* c, int n) -> QCoro::Task<std::optional<Json>> {
            auto slow = c->request(QStringLiteral("GET"), QStringLiteral("/route"));
            for (int i = 0; i < n; ++i) {
                co_await c->refreshTokens();
            }
            try {
                Json value = co_await std::move(slow);
                co_return value;
            } catch (const api::ApiError&) {
                // The expected failure becomes an empty result; an exception of another type still
                // ends the test.
                co_return std::nullopt;
            }
        };
        const auto result = runTask(race(client.get(), c.refreshes));
        EXPECT_EQ(result.has_value(), c.repaired);
        EXPECT_EQ(server.count("POST", kRefresh), c.refreshes);
        EXPECT_EQ(store.accessToken(), QString::fromLatin1(validAccess));  // never cleared
        EXPECT_EQ(store.clearCount(), 0);
    }
}

// A 401 to an anonymous call says nothing about the stored session, so the caller gets the
// server's own code and the tokens stay.
TEST_F(TokenRefreshTest, AnonymousUnauthorizedNeverRefreshesOrSignsOut) {
    numberedRefreshes();
    server.on("POST", "/api/v1/auth/login", ScriptedAnswer::error(401, "badCredentials"));
    api::RequestOptions options;
    options.anonymous = true;
    const auto failure = callFails("POST", "/auth/login", options);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, QStringLiteral("badCredentials"));
    EXPECT_EQ(server.count("POST", kRefresh), 0);
    EXPECT_EQ(store.accessToken(), QStringLiteral("a1"));
    EXPECT_EQ(store.clearCount(), 0);
}

// The store changes while the refresh waits 150 ms for its answer. The pair that then arrives
// belongs to the old session, so it must be dropped and the refresh must report false.
TEST_F(TokenRefreshTest, LateRefreshAnswerNeverOverwritesNewerTokens) {
    struct Case {
        const char* name;
        std::optional<QString> meanwhile;  // none: signed out; else signed in with <x>/<x>
    };
    for (const Case& c : {Case{"sign-out", std::nullopt}, Case{"new sign-in", QStringLiteral("b9")}}) {
        SCOPED_TRACE(c.name);
        runTask(store.setTokens(QStringLiteral("a1"), QStringLiteral("r1")));
        numberedRefreshes(150);
        auto race = [](api::ApiClient* c, api::MemoryTokenStore* s,
                       std::optional<QString> next) -> QCoro::Task<bool> {
            // The refresh is already running when the store changes below; awaiting it here would
            // remove the race.
            auto refresh = c->refreshTokens();
            if (next) {
                co_await s->setTokens(*next, *next);
            } else {
                co_await s->clearTokens();
            }
            const bool renewed = co_await std::move(refresh);
            co_return renewed;
        };
        EXPECT_FALSE(runTask(race(client.get(), &store, c.meanwhile)));
        EXPECT_EQ(store.accessToken(), c.meanwhile);
        EXPECT_EQ(store.refreshToken(), c.meanwhile);
    }
}

// A 401 to a refresh normally clears the tokens, but this one concerns r1, which the sign-in has
// replaced by s1, so the new session must survive.
TEST_F(TokenRefreshTest, RejectedRefreshAfterSignInKeepsTheNewSession) {
    server.on("POST", kRefresh, ScriptedAnswer::error(401, "invalidToken").after(150));
    auto race = [](api::ApiClient* c, api::MemoryTokenStore* s) -> QCoro::Task<bool> {
        auto refresh = c->refreshTokens();
        co_await s->setTokens(QStringLiteral("b1"), QStringLiteral("s1"));
        const bool renewed = co_await std::move(refresh);
        co_return renewed;
    };
    EXPECT_FALSE(runTask(race(client.get(), &store)));
    EXPECT_EQ(store.accessToken(), QStringLiteral("b1"));
    EXPECT_EQ(store.clearCount(), 0);
}

TEST_F(TokenRefreshTest, AuthHeaders) {
    EXPECT_EQ(client->authHeaders(), (api::HeaderList{{"Authorization", "Bearer a1"}}));
    // An empty access token counts as none, and a refresh token alone yields no header.
    runTask(store.setTokens(QString(), QStringLiteral("r1")));
    EXPECT_TRUE(client->authHeaders().isEmpty());
    runTask(store.clearTokens());
    EXPECT_TRUE(client->authHeaders().isEmpty());
}

}  // namespace
