// Address lookup and the stand-in sign-in provider: the browser flow driven by the test as the
// browser, against the real server on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <geonames.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "api/src/tobrix_api.h"
#include "api/tests/client_fixture.h"
#include "core/src/util/json.h"
#include "server/src/gazetteer.h"
#include "server/src/routes.h"
#include "server/src/social_sign_in.h"
#include "server/src/stand_in_server.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace std::chrono_literals;
using test::runTask;

namespace {

const std::string kClientId = "stand-in-client";
// Nothing has to listen here: the HTTP client does not follow redirects by default, so the tests
// just read the Location header.
const std::string kRedirect = "http://127.0.0.1:54321";
// PKCE allows verifiers of 43 to 128 characters, so 64 is well inside the range.
const std::string kVerifier(64, 'v');

// A request that got no response gives a null value. With exceptions turned off, a body that is
// not JSON gives a discarded value instead of throwing, so the test goes on to its own
// expectations.
core::Json json(const httplib::Result& result) {
    return result ? core::Json::parse(result->body, nullptr, false) : core::Json();
}

httplib::Headers agent(const std::string& name) {
    return {{"User-Agent", "TobrixWallet/1.0 (" + name + ")"}};
}

// A client from a loopback address of its own (127.0.0.n): requests are spaced per address.
std::unique_ptr<httplib::Client> clientFrom(int port, int n) {
    auto http = std::make_unique<httplib::Client>("127.0.0.1", port);
    // The callback runs on the new socket before it connects, so the bind fixes the source address
    // the server sees. The port stays 0 from the initialiser, which leaves its choice to the
    // system.
    http->set_socket_options([n](socket_t sock) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7F000000u + static_cast<std::uint32_t>(n));
        ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
    });
    return http;
}

TEST(GeoTest, SearchesAndReversePointsOverTheGazetteer) {
    test::ServerProcess server;
    server.start();
    struct Case {
        const char* what;
        std::string path;
        int status;
        // Left empty where the status alone matters; the loop tests for that before it calls.
        std::function<void(const core::Json&)> check;
    };
    // Each case is a client of its own, so the spacing rule does not hold the table up.
    int n = 2;
    // Numbers outside the range of a double are not all treated alike: 1e999 and -1e999 overflow
    // and must be refused with 400, while 1e-999 is so small that it counts as a point practically
    // on the equator and gets 200.
    const std::vector<Case> cases = {
        {"a prefix finds the largest city first",
         "/geo/search?format=jsonv2&limit=5&q=Berl&accept-language=de", 200,
         [](const core::Json& places) {
             // An ASSERT inside a check returns from that lambda only, so a failing case does not
             // keep the later ones from running.
             ASSERT_TRUE(places.is_array());
             ASSERT_GE(places.size(), 2u);
             EXPECT_LE(places.size(), 5u);
             EXPECT_EQ(places[0]["display_name"], "Berlin, Berlin, Germany") << "English whatever is asked";
             EXPECT_TRUE(places[0]["place_id"].is_number_integer());
             // The latitude comes as a JSON string, not as a number. Five characters compare it to
             // two decimals and leave the rest open.
             EXPECT_EQ(places[0]["lat"].get<std::string>().substr(0, 5), "52.52");
         }},
        {"a city far from Europe", "/geo/search?format=jsonv2&q=Erbil", 200,
         [](const core::Json& places) {
             ASSERT_EQ(places.size(), 1u);
             EXPECT_EQ(places[0]["display_name"], "Erbil, Arbīl, Iraq");
         }},
        {"the limit cuts the list", "/geo/search?format=jsonv2&limit=1&q=Berl", 200,
         [](const core::Json& places) { EXPECT_EQ(places.size(), 1u); }},
        {"nothing matches", "/geo/search?format=jsonv2&q=Zzqxv", 200,
         [](const core::Json& places) { EXPECT_EQ(places, core::Json::array()); }},
        {"the nearest city within 50 km", "/geo/reverse?format=jsonv2&lat=52.50&lon=13.45", 200,
         [](const core::Json& place) { EXPECT_EQ(place["display_name"], "Berlin, Berlin, Germany"); }},
        {"a point near Erbil", "/geo/reverse?format=jsonv2&lat=36.2&lon=44.05&accept-language=ar", 200,
         [](const core::Json& place) { EXPECT_EQ(place["display_name"], "Erbil, Arbīl, Iraq"); }},
        {"mid-ocean", "/geo/reverse?format=jsonv2&lat=-30.0&lon=-20.0", 200,
         [](const core::Json& answer) {
             // A point with no city near it is still answered with 200, so a caller has to look
             // for the error field and cannot go by the status.
             EXPECT_EQ(answer, core::Json::parse(R"({"error":"Unable to geocode"})"));
         }},
        {"an empty query", "/geo/search?format=jsonv2&q=%20", 400, {}},
        {"no query", "/geo/search?format=jsonv2", 400, {}},
        {"a limit above 10", "/geo/search?format=jsonv2&limit=11&q=Berl", 400, {}},
        {"a limit that is not a number", "/geo/search?format=jsonv2&limit=five&q=Berl", 400, {}},
        {"a latitude beyond the pole", "/geo/reverse?format=jsonv2&lat=91&lon=0", 400, {}},
        {"a latitude beyond any number", "/geo/reverse?format=jsonv2&lat=1e999&lon=0", 400, {}},
        {"a longitude beyond any number", "/geo/reverse?format=jsonv2&lat=0&lon=-1e999", 400, {}},
        {"a latitude too small for a number", "/geo/reverse?format=jsonv2&lat=1e-999&lon=-20.0", 200, {}},
        {"a longitude that is not a number", "/geo/reverse?format=jsonv2&lat=10&lon=east", 400, {}},
        {"no longitude", "/geo/reverse?format=jsonv2&lat=10", 400, {}},
        {"another format", "/geo/search?format=xml&q=Berl", 400, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = clientFrom(server.port(), n++)->Get(c.path, agent("case"));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        if (c.check) {
            c.check(json(result));
        }
    }
}

// The expected order is not written down here but asked of the geonames library at run time, so
// the test holds whatever city data is installed. It fails if the gazetteer finds other cities or
// puts the same ones in another order.
TEST(GeoTest, SearchesRankAsTheLibraryDoes) {
    const server::Gazetteer& gazetteer = server::Gazetteer::shared();
    // Prefixes, several words, a word matched after another (the library's second try), letters
    // beyond ASCII and their ASCII spelling, and text with no words.
    for (const std::string query : {"Berl", "b", "new york", "york", "st lou", "san jo", "München", "munchen",
                                    "sao paulo", "ho chi", "am main", "de janeiro", "é", "東京", "!!"}) {
        SCOPED_TRACE(query);
        guint length = 0;
        // The caller owns the returned array. If there are no matches the length is 0, the loop
        // does not run, and g_free accepts a null pointer.
        gint* indexes =
            geonames_query_cities_sync(query.c_str(), GEONAMES_QUERY_DEFAULT, &length, nullptr, nullptr);
        std::vector<std::int64_t> expected;
        // Cut at 10 to match the limit given to search() below; a common prefix such as "b" may
        // match far more.
        for (guint i = 0; i < length && expected.size() < 10; ++i) {
            // The library counts cities from 0, while the gazetteer's place ids start at 1: index
            // 0 is place 1.
            expected.push_back(indexes[i] + 1);
        }
        g_free(indexes);
        std::vector<std::int64_t> found;
        for (const server::Place& place : gazetteer.search(query, 10)) {
            found.push_back(place.id);
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(GeoTest, SearchesRunSideBySide) {
    const server::Gazetteer& gazetteer = server::Gazetteer::shared();
    // Each search waits midway until the other one is midway too. Searches that took turns would
    // leave the first waiting for ever (here: a minute) and the second starting only after it.
    std::mutex mutex;
    std::condition_variable changed;
    int midway = 0;
    std::array<bool, 2> together{};
    const auto search = [&](std::size_t i) {
        // The hook is called from inside the search. The count has to stand at exactly 2, so the
        // test also relies on each search calling it once.
        return gazetteer.search("Berl", 5, [&] {
            std::unique_lock lock(mutex);
            ++midway;
            changed.notify_all();
            // Waiting gives up the mutex, which lets the other search in to raise the count. The
            // first to arrive sees 1 and sleeps; the second makes it 2, wakes the first and passes
            // its own test at once. After a timeout the result is false.
            together[i] = changed.wait_for(lock, 60s, [&] { return midway == 2; });
        });
    };
    std::vector<server::Place> second;
    std::thread other([&] { second = search(1); });
    const std::vector<server::Place> first = search(0);
    // Joining comes before any check, because the other thread writes both its flag and its list
    // of places.
    other.join();
    EXPECT_TRUE(together[0]) << "the first search was alone midway";
    EXPECT_TRUE(together[1]) << "the second search was alone midway";
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].displayName, "Berlin, Berlin, Germany");
    EXPECT_EQ(second.size(), first.size());
}

// A clock the test moves by hand, read from the server's threads.
class HandClock final : public core::Clock {
  public:
    qint64 nowMs() const override { return now_.load(); }
    void advance(qint64 ms) { now_ += ms; }

  private:
    std::atomic<qint64> now_ = 1'700'000'000'000;
};

TEST(GeoTest, ClientsMustNameThemselvesAndSpaceTheirRequests) {
    // In process, on a clock of its own: the spacing is decided by the time the test sets, not
    // by how fast a busy machine gets the requests through.
    QTemporaryDir data;
    server::ServerOptions options;
    options.port = 0;
    options.dataDir = data.path().toStdString();
    // The server has to see the changes made by advance() after it was built, so it works with
    // this very object. Declared before the server, the clock also outlives it.
    HandClock clock;
    server::StandInServer server(options, clock);
    server::registerAllRoutes(server);
    const int port = server.startInBackground();
    httplib::Client http("127.0.0.1", port);
    const std::string path = "/geo/search?format=jsonv2&q=Berl";
    // This refusal does not count towards the spacing: the first named request from the same
    // address, at the same clock time, still gets 200 below.
    EXPECT_EQ(http.Get(path, httplib::Headers{{"User-Agent", ""}})->status, 403);
    EXPECT_EQ(clientFrom(port, 3)->Get(path, agent("warm-up"))->status, 200);
    EXPECT_EQ(http.Get(path, agent("eager"))->status, 200);
    clock.advance(949);
    EXPECT_EQ(http.Get(path, agent("eager"))->status, 429) << "at once after the first";
    // This is 1898 ms after the request that was let through but only 949 ms after the refused
    // one. The 429 therefore shows that a refused request starts the wait again, and that the
    // address counts rather than the name.
    clock.advance(949);
    EXPECT_EQ(http.Get(path, agent("renamed"))->status, 429) << "a new name is no new client";
    EXPECT_EQ(clientFrom(port, 2)->Get(path, agent("patient"))->status, 200)
        << "another address is not held up";
    // Counted from the last refusal, not from the first success: a full 1000 ms without a request
    // from this address is enough.
    clock.advance(1000);
    EXPECT_EQ(http.Get(path, agent("eager"))->status, 200) << "a second later";
    server.stop();
}

// The browser's part of the flow, played by the test.
class SignInFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server process must be given the same client id that the requests and the token
        // exchange send.
        server.start({"--oauth-client-id", QString::fromStdString(kClientId)});
        http = std::make_unique<httplib::Client>("127.0.0.1", server.port());
        client = std::make_unique<api::ApiClient>(api::ApiConfig{server.origin()}, tokens);
        api = std::make_unique<api::TobrixApi>(*client);
    }

    static std::string challenge(const std::string& verifier) {
        // The S256 method of PKCE: the SHA-256 hash in base64url without padding. The 32 bytes of
        // the hash make 43 characters; a padded form would have 44 and would not match.
        return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    }

    // The defaults describe a request the provider accepts, so a test changes only the part it
    // wants to see refused. The result is a multimap: emplacing a key that is already there adds a
    // second value, so a field has to be erased before it is replaced.
    httplib::Params authorization(const std::string& redirect = kRedirect, const std::string& state = "s-1") {
        return {{"client_id", kClientId},
                {"redirect_uri", redirect},
                {"response_type", "code"},
                {"scope", "openid email profile"},
                {"code_challenge", challenge(kVerifier)},
                {"code_challenge_method", "S256"},
                {"state", state},
                {"prompt", "select_account"}};
    }

    // The consent page, then Continue or Cancel; gives the redirect's query.
    QUrlQuery decide(const std::string& email, const std::string& decision = "continue") {
        const auto form = http->Get("/oauth/authorize", authorization(), httplib::Headers{});
        EXPECT_EQ(form->status, 200);
        // The form sends the request's parameters back, all but the prompt, together with the
        // user's entries and the decision.
        httplib::Params fields = authorization();
        fields.erase("prompt");
        fields.emplace("email", email);
        fields.emplace("name", "Lena");
        fields.emplace("decision", decision);
        const auto answer = http->Post("/oauth/authorize", fields);
        EXPECT_EQ(answer->status, 302);
        const QUrl location(QString::fromStdString(answer->get_header_value("Location")));
        // Without its query the address must equal the redirect exactly; the code, the error and
        // the state travel in the query alone.
        EXPECT_EQ(location.toString(QUrl::RemoveQuery).toStdString(), kRedirect);
        return QUrlQuery(location);
    }

    httplib::Result token(const std::string& code, const std::string& verifier = kVerifier) {
        return http->Post("/oauth/token", httplib::Params{{"grant_type", "authorization_code"},
                                                          {"code", code},
                                                          {"code_verifier", verifier},
                                                          {"client_id", kClientId},
                                                          {"redirect_uri", kRedirect}});
    }

    // Runs the whole flow once: consent, redirect with a code, then code for token. Since a token
    // signs in only once, a test that signs in again has to call this again.
    QString idToken(const std::string& email) {
        const QUrlQuery redirect = decide(email);
        EXPECT_EQ(redirect.queryItemValue("state"), "s-1");
        const auto answer = token(redirect.queryItemValue("code").toStdString());
        EXPECT_EQ(answer->status, 200) << answer->body;
        return QString::fromStdString(json(answer)["id_token"].get<std::string>());
    }

    test::ServerProcess server;
    std::unique_ptr<httplib::Client> http;
    // The client is built on this store and the API on the client, so this order of declaration
    // lets each outlive what uses it.
    api::MemoryTokenStore tokens;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
};

TEST_F(SignInFlowTest, TheBrowserFlowSignsInTheSameAccountEachTime) {
    const auto first = runTask(api->google(idToken("lena@example.org")));
    EXPECT_EQ(first.user().email(), "lena@example.org");
    EXPECT_EQ(first.user().name(), "Lena");
    EXPECT_TRUE(first.user().googleLinked());
    EXPECT_FALSE(first.user().hasPassword());
    // The same address in capitals must lead to the same account, so the comparison of emails
    // ignores case.
    const auto again = runTask(api->google(idToken("LENA@example.org")));
    EXPECT_EQ(again.user().id(), first.user().id());

    // An account made with a password is linked, not doubled.
    const auto registered = runTask(api->registerAccount(api::RegisterInput(
        {.name = "Mo", .email = "mo@example.org", .password = "correct horse", .locale = "en"})));
    EXPECT_FALSE(registered.user().googleLinked());
    const auto linked = runTask(api->google(idToken("mo@example.org")));
    EXPECT_EQ(linked.user().id(), registered.user().id());
    EXPECT_TRUE(linked.user().googleLinked());
    EXPECT_TRUE(linked.user().hasPassword());

    // Cancel goes back to the app with the error and the state.
    const QUrlQuery cancelled = decide("lena@example.org", "cancel");
    EXPECT_EQ(cancelled.queryItemValue("error"), "access_denied");
    EXPECT_EQ(cancelled.queryItemValue("state"), "s-1");
    EXPECT_FALSE(cancelled.hasQueryItem("code"));
}

TEST_F(SignInFlowTest, WhatDoesNotMatchIsRefusedWithoutASession) {
    // The page escapes what it echoes.
    const auto page = http->Get("/oauth/authorize", authorization(kRedirect, "\"><script>x</script>"), {});
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
    // The check above would also pass if the page left the state out; this one shows that it is
    // there in escaped form.
    EXPECT_NE(page->body.find("&quot;&gt;&lt;script&gt;"), std::string::npos);

    for (const std::string redirect :
         {"http://evil.example:54321", "https://127.0.0.1:54321", "http://127.0.0.1:54321/",
          "http://127.0.0.1:54321/x", "http://localhost:54321", "http://127.0.0.1:99999"}) {
        const auto refused = http->Get("/oauth/authorize", authorization(redirect), {});
        EXPECT_EQ(refused->status, 400) << redirect;
        // The refusal has to be shown on the spot. A redirect carrying the error would send the
        // browser to the very address that was not accepted.
        EXPECT_TRUE(refused->get_header_value("Location").empty()) << redirect;
    }
    httplib::Params noOpenId = authorization();
    noOpenId.erase("scope");
    noOpenId.emplace("scope", "email profile");
    EXPECT_EQ(http->Get("/oauth/authorize", noOpenId, {})->status, 400);

    // A wrong verifier spends the code.
    const QUrlQuery redirect = decide("ana@example.org");
    const std::string code = redirect.queryItemValue("code").toStdString();
    const auto wrong = token(code, std::string(64, 'w'));
    EXPECT_EQ(wrong->status, 400);
    EXPECT_EQ(json(wrong)["error"], "invalid_grant");
    // Now the verifier is right, yet the code is refused, because the failed try before it has
    // used the code up.
    EXPECT_EQ(json(token(code))["error"], "invalid_grant") << "single use";
    EXPECT_EQ(
        json(http->Post("/oauth/token", httplib::Params{{"grant_type", "authorization_code"}}))["error"],
        "invalid_request");

    const QString good = idToken("ana@example.org");
    QString tampered = good;
    // An A becomes a B and anything else an A, so the character does change. The very last one
    // would be a poor choice: in unpadded base64url it can carry unused bits, and a change there
    // may decode to the same bytes.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == QLatin1Char('A') ? 'B' : 'A';
    const QStringList parts = good.split('.');
    // The header and signature of a good token around another payload. It must fail because the
    // signature belongs to the payload it was made for.
    const QString otherPayload =
        parts[0] + '.' +
        QByteArray(R"({"iss":"x","aud":"stand-in-client","email":"eve@example.org"})")
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
        '.' + parts[2];
    for (const QString& bad : {tampered, otherPayload, QString("not.a.token"), QString()}) {
        const auto failure = test::failureOf(api->google(bad));
        ASSERT_TRUE(failure) << bad.toStdString();
        EXPECT_EQ(failure->status, 400);
        EXPECT_EQ(failure->code, "invalidIdToken");
    }
    // The tampered copy carried the same claims as this token, so its refusal must not have marked
    // them as spent.
    runTask(api->google(good));
    const auto replay = test::failureOf(api->google(good));
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->code, "invalidIdToken") << "a token signs in once";
}

// Drives the provider directly, with no server and no waiting: the time is an argument of the
// calls, so the edges of each lifetime can be hit to the millisecond.
TEST(SocialSignInTest, TokensAndCodesExpireAndNameTheirAudience) {
    server::SocialSignIn provider("client");
    const std::int64_t t0 = 1'800'000'000'000;
    const std::string token = provider.idToken("http://issuer", "client", "ana@example.org", "Ana", t0);
    EXPECT_TRUE(provider.verify(token, "http://issuer", "client", t0 + 9 * 60 * 1000));
    // The end is exclusive: 10 * 60 * 1000 ms after issue is already too late.
    EXPECT_FALSE(provider.verify(token, "http://issuer", "client", t0 + 10 * 60 * 1000)) << "ten minutes";
    EXPECT_FALSE(provider.verify(token, "http://other", "client", t0)) << "issuer";
    const std::string forOthers =
        provider.idToken("http://issuer", "someone-else", "ana@example.org", "Ana", t0);
    EXPECT_FALSE(provider.verify(forOthers, "http://issuer", "client", t0)) << "audience";
    // Built with the same client id, yet it must refuse the token, so a token is good only with
    // the provider object that issued it.
    server::SocialSignIn stranger("client");
    EXPECT_FALSE(stranger.verify(token, "http://issuer", "client", t0)) << "another key";

    const auto claims = provider.verify(token, "http://issuer", "client", t0);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->email, "ana@example.org");
    // The claims count in seconds although the calls take milliseconds: 600 s are the ten minutes
    // tested above.
    EXPECT_EQ(claims->exp - claims->iat, 600);
    // verify() leaves the token usable, as the repeated calls above show; it is spend() that uses
    // it up, and it answers true just the first time.
    EXPECT_TRUE(provider.spend(*claims, t0));
    EXPECT_FALSE(provider.spend(*claims, t0 + 1000));

    const std::string code =
        provider.issueCode({"client", kRedirect, "c", "ana@example.org", "Ana", t0 + 60'000});
    // Here too the end is exclusive: a code that runs until t0 + 60'000 is refused at exactly that
    // time.
    EXPECT_FALSE(provider.redeem(code, t0 + 60'000)) << "sixty seconds";
    // A new code, so that the check at 59 seconds does not depend on what the late try did to the
    // first one.
    const std::string fresh =
        provider.issueCode({"client", kRedirect, "c", "ana@example.org", "Ana", t0 + 60'000});
    EXPECT_TRUE(provider.redeem(fresh, t0 + 59'000));
    EXPECT_FALSE(provider.redeem(fresh, t0 + 59'000)) << "single use";
}

}  // namespace
