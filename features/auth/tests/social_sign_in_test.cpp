// Google's browser flow against a scripted browser and token endpoint, and the small rules around it.

#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QUrlQuery>

#include "core/src/util/async.h"
#include "features/auth/src/state/social_run.h"
#include "features/auth/src/state/social_sign_in.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using auth::LoopbackGoogleSignIn;
using auth::LoopbackSignInException;

namespace {

// 26 upper case and 26 lower case letters, 10 digits and 4 signs: 66 characters, the set PKCE
// allows in a verifier.
const QString kUnreserved =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");

// status is 0 when no HTTP answer came, because the missing attribute converts to 0.
struct BrowserAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray cacheControl;
    QByteArray body;
};

// What a browser gets back from the redirect address.
QCoro::Task<BrowserAnswer> visit(QUrl address) {
    // Declared before the reply, so the reply is deleted first. The address is a by-value
    // parameter because the coroutine still runs after its caller's temporary is gone.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(address)));
    // The await needs the plain pointer, while the unique_ptr keeps the ownership until the answer
    // has been copied out.
    QNetworkReply* raw = reply.get();
    co_await raw;
    BrowserAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.cacheControl = reply->rawHeader("Cache-Control");
    answer.body = reply->readAll();
    co_return answer;
}

// Plays both outside parties of the flow: token_ is the token endpoint, and a callback that notes
// addresses is the browser. A test calls signIn(), builds the provider's answer with redirect()
// and state(), sends it with visit(), and reads the result with outcome(). redirect() and state()
// use the last opened address, so signIn() has to come first.
class LoopbackFlowTest : public ::testing::Test {
  protected:
    LoopbackFlowTest() {
        // tokenAnswer_ is read when the request arrives, so a test can change it until it visits
        // the redirect address.
        token_.onHandler("POST", "/token", [this](const test::CapturedRequest& request) {
            forms_.append(QUrlQuery(QString::fromLatin1(request.body)));
            contentTypes_.append(request.header("Content-Type"));
            return tokenAnswer_;
        });
    }

    // The flow keeps using this fixture through the callback, random_ and time_, so it must not
    // outlive it. Waiting is measured on the virtual clock, which moves when a test advances it.
    std::unique_ptr<LoopbackGoogleSignIn> flow(qint64 waitMs = LoopbackGoogleSignIn::kWaitMs) {
        LoopbackGoogleSignIn::Settings settings{QStringLiteral("client-1"),
                                                QUrl(QStringLiteral("https://accounts.example/auth")),
                                                QUrl(token_.origin() + QStringLiteral("/token")), waitMs};
        return std::make_unique<LoopbackGoogleSignIn>(
            settings,
            [this](const QUrl& address) {
                // Noted even when the browser is said not to open.
                opened_.append(address);
                return browserOpens_;
            },
            nullptr, random_, time_);
    }
    // The redirect address with the given query, as the provider would send the browser there.
    QUrl redirect(const QString& query) const {
        const QUrlQuery opened(opened_.last());
        // The redirect address is itself percent-encoded inside the opened address, so it has to
        // be decoded fully before it is a URL again. The given query must already be encoded.
        QUrl address(opened.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        address.setQuery(query);
        return address;
    }
    // Belongs to the latest signIn(); after a second one, the first flow's state can no longer be
    // read here.
    QString state() const {
        return QUrlQuery(opened_.last()).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    }

    // Runs the flow to its end and gives the token, none, or the exception's text.
    template <typename Task>
    static QString outcome(Task task) {
        // The task is consumed. The flow's own exceptions keep their text, so tests can tell the
        // reasons apart, while others, such as those of a refused or dropped token request, come
        // out as "failure".
        try {
            const std::optional<QString> token = test::runTask(std::move(task));
            return token ? QStringLiteral("token ") + *token : QStringLiteral("none");
        } catch (const LoopbackSignInException& e) {
            return e.toString();
        } catch (const std::exception&) {
            return QStringLiteral("failure");
        }
    }

    test::LoopbackHttpServer token_;
    test::ScriptedAnswer tokenAnswer_ =
        test::ScriptedAnswer::json(200, R"({"id_token":"id-1","token_type":"Bearer"})");
    QList<QUrlQuery> forms_;
    QList<QByteArray> contentTypes_;
    QList<QUrl> opened_;
    // Returned by the browser callback on each call; false stands for a browser that could not be
    // started.
    bool browserOpens_ = true;
    // A fixed seed makes the state and verifier the same from run to run.
    QRandomGenerator random_{42};
    test::VirtualTime time_;
};

}  // namespace

// The known pair pins the encoding: a SHA-256 digest of 32 bytes in the URL form of Base64 without
// padding, which gives 43 characters.
TEST(PkceTest, TheChallengeFollowsTheRfcExample) {
    EXPECT_EQ(auth::pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

// 200 texts of 64 characters are 12800 draws over 66 characters, about 194 for each, so a
// character that never turns up cannot be drawn. The fixed seed keeps the result repeatable.
TEST(PkceTest, RandomTextsUseOnlyUnreservedCharactersAndReachThemAll) {
    QRandomGenerator random(7);
    QSet<QChar> seen;
    for (int i = 0; i < 200; ++i) {
        const QString text = auth::randomUrlSafe(random, 64);
        ASSERT_EQ(text.size(), 64);
        for (const QChar c : text) {
            ASSERT_TRUE(kUnreserved.contains(c)) << text.toStdString();
            seen.insert(c);
        }
    }
    // All seen characters are in the alphabet by the check above, so equal sizes mean equal sets.
    EXPECT_EQ(seen.size(), kUnreserved.size());
}

// A part that is blank after trimming counts as missing, so two blank parts give no name and not
// an empty one, and a single part gets no extra space.
TEST(AppleNameTest, PartsAreTrimmedAndJoined) {
    struct Case {
        std::optional<QString> given;
        std::optional<QString> family;
        std::optional<QString> full;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("  "), QStringLiteral(""), std::nullopt},
        {std::nullopt, QStringLiteral(" Rivers "), QStringLiteral("Rivers")},
        {QStringLiteral(" Sam"), QStringLiteral("Rivers "), QStringLiteral("Sam Rivers")},
        {QStringLiteral("Sam"), std::nullopt, QStringLiteral("Sam")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(auth::appleFullName(c.given, c.family), c.full);
    }
}

TEST_F(LoopbackFlowTest, TheBrowserIsSentToTheProviderWithPkceAndTheCodeIsExchanged) {
    auto google = flow();
    // The task starts running at the call, so the browser has been opened before anything awaits
    // it. The text holds <, >, & and quotes to show further down that the page escapes them.
    auto task = google->signIn(QStringLiteral("All done <here> & \"now\""));
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_TRUE(google->isWaitingInBrowser());

    const QUrl opened = opened_.last();
    EXPECT_EQ(opened.toString(QUrl::RemoveQuery), "https://accounts.example/auth");
    const QUrlQuery query(opened);
    QStringList names;
    for (const auto& item : query.queryItems()) {
        names.append(item.first);
    }
    // Compares the order of the parameters too, not just their presence.
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "state", "prompt"}));
    EXPECT_EQ(query.queryItemValue("client_id"), "client-1");
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "openid email profile");
    EXPECT_EQ(query.queryItemValue("prompt"), "select_account");
    // The port is chosen while running, so the pattern checks its form; the anchors also rule out
    // a path after it.
    const QString redirectUri = query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
    EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:[0-9]+$").match(redirectUri).hasMatch())
        << redirectUri.toStdString();
    EXPECT_EQ(state().size(), 32);

    // %2B is an encoded plus sign. The flow has to read the code as "c+1" and encode it again for
    // the token request, which the form check below confirms.
    const BrowserAnswer page = test::runTask(visit(redirect("code=c%2B1&state=" + state())));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(page.cacheControl, "no-store");
    EXPECT_TRUE(page.body.contains("<title>Tobrix Wallet</title>"));
    EXPECT_TRUE(page.body.contains("All done &lt;here&gt; &amp; &quot;now&quot;")) << page.body.toStdString();

    // The browser already has its page here; running the task to its end completes the token
    // exchange.
    EXPECT_EQ(outcome(std::move(task)), "token id-1");
    ASSERT_EQ(forms_.size(), 1);
    const QUrlQuery& form = forms_.last();
    EXPECT_EQ(contentTypes_.last(), "application/x-www-form-urlencoded");
    EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
    EXPECT_EQ(form.queryItemValue("code", QUrl::FullyDecoded), "c+1");
    EXPECT_EQ(form.queryItemValue("client_id"), "client-1");
    // The same address has to appear in both requests, as a provider compares them when it
    // exchanges the code.
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirectUri);
    const QString verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded);
    EXPECT_EQ(verifier.size(), 64);
    // Ties the two requests together: the browser address carries just the challenge, and the
    // verifier that produces it appears in the token request.
    EXPECT_EQ(auth::pkceChallenge(verifier), query.queryItemValue("code_challenge"));
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");

    // The listener is closed once the flow is over.
    EXPECT_FALSE(google->isWaitingInBrowser());
    // A real connection attempt, because isWaitingInBrowser() alone would not prove that the port
    // was released.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(QUrl(redirectUri).port()));
    EXPECT_FALSE(probe.waitForConnected(1000));
}

// A request with a wrong or missing state gets 404 and does not end the flow, so a stray call to
// the local port cannot spoil a sign-in; the right state still works afterwards.
TEST_F(LoopbackFlowTest, AWrongStateIsRefusedAndTheWaitGoesOn) {
    auto google = flow();
    auto task = google->signIn(QStringLiteral("done"));
    EXPECT_EQ(test::runTask(visit(redirect("code=c1&state=wrong"))).status, 404);
    EXPECT_EQ(test::runTask(visit(redirect("code=c1"))).status, 404);
    EXPECT_TRUE(google->isWaitingInBrowser());
    EXPECT_EQ(test::runTask(visit(redirect("code=c1&state=" + state()))).status, 200);
    EXPECT_EQ(outcome(std::move(task)), "token id-1");
}

// All these redirects carry the right state, so the browser gets its page with 200 even when the
// sign-in fails. A refusal by the user counts as no token, other errors and a missing or empty
// code throw, and none of them may reach the token endpoint.
TEST_F(LoopbackFlowTest, TheRedirectDecidesHowTheFlowEnds) {
    struct Case {
        const char* query;  // besides the state
        const char* outcome;
        int tokenRequests;
    };
    const Case cases[] = {
        {"error=access_denied", "none", 0},
        {"error=server_error", "LoopbackSignInException(server_error)", 0},
        {"code=", "LoopbackSignInException(no code)", 0},
        {"", "LoopbackSignInException(no code)", 0},
    };
    for (const Case& c : cases) {
        // The list is shared by all cases, so it is emptied before the requests of this one are
        // counted.
        forms_.clear();
        auto google = flow();
        auto task = google->signIn(QStringLiteral("done"));
        // The "&" goes in just when something precedes it, so the empty case sends the state
        // alone.
        const QString query =
            QString::fromLatin1(c.query) + (QByteArray(c.query).isEmpty() ? "" : "&") + "state=" + state();
        EXPECT_EQ(test::runTask(visit(redirect(query))).status, 200) << c.query;
        EXPECT_EQ(outcome(std::move(task)), QString::fromLatin1(c.outcome)) << c.query;
        EXPECT_EQ(forms_.size(), c.tokenRequests) << c.query;
    }
}

// An answer with status 200 but no usable id_token, even an empty body, gives the flow's own
// exception. Status 400 and a dropped connection fail earlier, in the request itself, and so end
// as the general "failure".
TEST_F(LoopbackFlowTest, TheTokenAnswerMustCarryAnIdToken) {
    struct Case {
        test::ScriptedAnswer answer;
        const char* outcome;
    };
    const Case cases[] = {
        {test::ScriptedAnswer::json(200, R"({"access_token":"a"})"), "LoopbackSignInException(no id_token)"},
        {test::ScriptedAnswer::json(200, R"({"id_token":""})"), "LoopbackSignInException(no id_token)"},
        {test::ScriptedAnswer::json(200, ""), "LoopbackSignInException(no id_token)"},
        {test::ScriptedAnswer::json(400, R"({"error":"invalid_grant"})"), "failure"},
        {test::ScriptedAnswer::dropped(), "failure"},
    };
    for (const Case& c : cases) {
        // Set before the visit, since the visit is what leads to the token request.
        tokenAnswer_ = c.answer;
        auto google = flow();
        auto task = google->signIn(QStringLiteral("done"));
        test::runTask(visit(redirect("code=c1&state=" + state())));
        EXPECT_EQ(outcome(std::move(task)), QString::fromLatin1(c.outcome));
        // The wait has to be over after a failed exchange too, not just after a success.
        EXPECT_FALSE(google->isWaitingInBrowser());
    }
}

TEST_F(LoopbackFlowTest, CancelTimeOutAndAFailedBrowserEndTheWait) {
    {
        auto google = flow();
        auto task = google->signIn(QStringLiteral("done"));
        // Cancelling is no error: the task ends without a token and without an exception.
        google->cancel();
        EXPECT_EQ(outcome(std::move(task)), "none");
    }
    {
        auto google = flow(180'000);
        // Starts with a text because no token is the expected end; an empty start value would look
        // finished at once.
        std::optional<QString> result = QStringLiteral("pending");
        QObject context;
        // Started in the background rather than through outcome(), since the clock has to move
        // while the flow is waiting.
        core::runFor(&context, google->signIn(QStringLiteral("done")),
                     [&result](std::optional<QString> token) { result = token; });
        // One millisecond short of the 180000 limit the flow must still wait; the next step
        // reaches the limit exactly.
        time_.advance(179'999);
        EXPECT_EQ(result, QStringLiteral("pending"));
        time_.advance(1);
        // The result arrives through the event loop, so it may not be there as soon as the clock
        // has moved.
        ASSERT_TRUE(test::waitUntil([&] { return !result.has_value(); }));
        EXPECT_FALSE(google->isWaitingInBrowser());
    }
    {
        // A second flow cancels the first.
        auto google = flow();
        auto first = google->signIn(QStringLiteral("done"));
        auto second = google->signIn(QStringLiteral("done"));
        EXPECT_EQ(outcome(std::move(first)), "none");
        // state() now gives the second flow's value, as its address was opened last.
        test::runTask(visit(redirect("code=c2&state=" + state())));
        EXPECT_EQ(outcome(std::move(second)), "token id-1");
    }
    // The flow fails at once when the browser does not open, and it must not leave the listener
    // waiting.
    browserOpens_ = false;
    auto google = flow();
    EXPECT_EQ(outcome(google->signIn(QStringLiteral("done"))), "LoopbackSignInException(browser)");
    EXPECT_FALSE(google->isWaitingInBrowser());
}

TEST_F(LoopbackFlowTest, TheSocialRunShowsTheHintWhileWaitingAndReportsFailuresByProvider) {
    auth::SocialServices services;
    services.social = std::make_shared<auth::SocialSignIn>();
    services.social->google = flow();
    QStringList signedIn;
    // Stands for the session: it notes the token and finishes at once.
    services.signInWithGoogle = [&signedIn](QString idToken) -> QCoro::Task<> {
        signedIn.append(idToken);
        return core::ready();
    };
    auth::SocialRun run(services);
    QStringList toasts;
    QObject::connect(&run, &auth::SocialRun::failed, [&toasts](const QString& key) { toasts.append(key); });

    // Cancelled from the hint: quiet, and the buttons come back.
    bool done = false;
    QObject context;
    // Started in the background so that the state can be looked at while the flow waits for the
    // browser.
    core::runFor(&context, run.run(auth::SocialProvider::google), [&done] { done = true; });
    EXPECT_EQ(run.state().running, auth::SocialProvider::google);
    EXPECT_TRUE(run.state().waitingInBrowser);
    run.stopWaiting();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // Equal to a default State, so neither a running provider nor the browser hint is left over.
    EXPECT_EQ(run.state(), auth::SocialRun::State{});
    EXPECT_TRUE(toasts.isEmpty());

    // A refused token request is Google's failure.
    tokenAnswer_ = test::ScriptedAnswer::json(500, "{}");
    // Reset before each run, otherwise waitUntil() would return at once on the value of the run
    // before.
    done = false;
    core::runFor(&context, run.run(auth::SocialProvider::google), [&done] { done = true; });
    test::runTask(visit(redirect("code=c1&state=" + state())));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(toasts, QStringList{"auth.googleFailed"});

    // A good one reaches the session.
    tokenAnswer_ = test::ScriptedAnswer::json(200, R"({"id_token":"id-9"})");
    done = false;
    core::runFor(&context, run.run(auth::SocialProvider::google), [&done] { done = true; });
    test::runTask(visit(redirect("code=c1&state=" + state())));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // A single entry also shows that the cancelled and the failed run never reached the session.
    EXPECT_EQ(signedIn, QStringList{"id-9"});
}

TEST(SocialSignInTest, ProvidersFollowTheImplementationsAndTheSystem) {
    // Answers the availability query by number: above 0 is available, 0 is not, and below 0 the
    // query throws.
    class FakeApple final : public auth::NativeAppleSignIn {
      public:
        explicit FakeApple(int availability) : availability_(availability) {}
        QCoro::Task<bool> isAvailable() override {
            // Thrown inside a coroutine, so it surfaces when the task is awaited; the -1 case
            // expects it to count as unavailable and not to escape from available().
            if (availability_ < 0) {
                throw std::runtime_error("no answer");
            }
            co_return availability_ > 0;
        }
        QCoro::Task<std::optional<auth::AppleCredential>> signIn() override { co_return std::nullopt; }

      private:
        int availability_;
    };
    QRandomGenerator random(1);
    test::VirtualTime time;
    // Empty settings and no browser callback are enough, because the cases look at which providers
    // are offered and start no sign-in.
    auto google = std::make_shared<LoopbackGoogleSignIn>(LoopbackGoogleSignIn::Settings{}, nullptr, nullptr,
                                                         random, time);
    using P = auth::SocialProvider;
    struct Case {
        int apple;  // -1 failing query, 0 unavailable, 1 available, 2 no implementation
        bool google;
        QList<P> offered;
    };
    // With both present the order is fixed, Apple before Google. Google is offered whenever it is
    // set, while Apple must also report itself available, as {0, true} gives Google alone.
    const Case cases[] = {{2, false, {}},  {2, true, {P::google}},           {0, true, {P::google}},
                          {-1, false, {}}, {1, true, {P::apple, P::google}}, {1, false, {P::apple}}};
    for (const Case& c : cases) {
        auth::SocialSignIn social;
        // 2 leaves the pointer empty, which differs from an implementation that says no.
        if (c.apple != 2) {
            social.apple = std::make_shared<FakeApple>(c.apple);
        }
        if (c.google) {
            social.google = google;
        }
        EXPECT_EQ(test::runTask(social.available()), c.offered);
    }
    // This build switches both off.
    const auth::SocialSignIn built = auth::SocialSignIn::forPlatform();
    EXPECT_FALSE(built.apple);
    EXPECT_FALSE(built.google);
    EXPECT_EQ(test::runTask(built.available()), QList<P>());
}
