/*
 * Runs the API client against a scripted loopback server and compares what the caller gets with
 * what went over the wire. A test scripts answers for a method and path, sends the request through
 * call or callFails, then looks at the result, the captured requests and the failures collected by
 * the client's hook. Server, client, token store and failure list come from the fixture, so a test
 * that loops over cases has to replace or clear what the previous case left. The last test talks
 * to a separate server process instead.
 */
#include <gtest/gtest.h>

#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTemporaryFile>

#include <vector>

#include "api/src/files.h"
#include "api/tests/client_fixture.h"
#include "testing/server_process.h"

using namespace tobrix;
using test::runTask;
using test::ScriptedAnswer;
using Json = core::Json;

namespace {

class ApiClientTest : public test::ClientFixture {};

// A loopback port where connecting never completes: its listener never accepts and its queue is
// full, so the system drops every further connection attempt unanswered.
class FullListener {
  public:
    // The order matters: the port is known only after bind, and the fillers can connect only once
    // the socket listens.
    FullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // sin_port stays 0, so the system picks a free port and parallel test runs do not collide.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        // getsockname writes the chosen port back into address, which the fillers below then use
        // as their target.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Linux still queues a connection at a backlog of 0, so one filler would not be enough;
        // several make sure that the queue is full before the test connects.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a blocking connect would hang the constructor as soon as the
            // queue is full.
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(filler);
        }
    }
    // The fillers stay open until here; closing them earlier could make room in the queue and let
    // the client's connection through.
    ~FullListener() {
        for (const int filler : fillers_) {
            ::close(filler);
        }
        ::close(listener_);
    }
    // The object owns raw descriptors. A copy would close the same numbers a second time, possibly
    // hitting a descriptor opened in between.
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    quint16 port() const { return port_; }

  private:
    int listener_ = -1;
    std::vector<int> fillers_;
    // In host byte order, ready to be put into a URL.
    quint16 port_ = 0;
};

TEST_F(ApiClientTest, SuccessfulAnswersAreUnwrappedFromTheirEnvelope) {
    struct Case {
        ScriptedAnswer answer;
        Json expected;
    };
    // Only a "data" member that is not null is unwrapped: false comes out as false, while
    // {"data":null,"more":1} is returned whole. An empty or unparsable success body gives null,
    // and the stray byte FF inside a string turns into the replacement character U+FFFD, written
    // here as EF BF BD.
    const Case cases[] = {
        {ScriptedAnswer::json(200, R"({"data":{"id":"g1"}})"), Json::parse(R"({"id":"g1"})")},
        {ScriptedAnswer::json(200, R"({"data":null,"more":1})"), Json::parse(R"({"data":null,"more":1})")},
        {ScriptedAnswer::json(200, R"({"data":false})"), Json(false)},
        {ScriptedAnswer::json(201, R"({"items":[1]})"), Json::parse(R"({"items":[1]})")},
        {ScriptedAnswer::json(200, R"([1,2])"), Json::parse("[1,2]")},
        {ScriptedAnswer::json(204, ""), Json(nullptr)},
        {ScriptedAnswer::json(200, "<html>ok</html>"), Json(nullptr)},
        {ScriptedAnswer::json(200, "{\"data\":\"a\xFF\"}"), Json("a\xEF\xBF\xBD")},
        // Nested too deep to copy or write safely: read as no answer, never a stack overflow.
        {ScriptedAnswer::json(200, "{\"data\":" + QByteArray(70'000, '[') + QByteArray(70'000, ']') + "}"),
         Json(nullptr)},
    };
    for (const auto& c : cases) {
        server.on("GET", "/api/v1/thing", c.answer);
        // The body is cut to 80 bytes for the message because the nested case is about 140,000
        // bytes long.
        EXPECT_EQ(call("GET", "/thing"), c.expected) << c.answer.body.left(80).toStdString();
    }
    // Checked once after the loop, as no case may report anything, not even the HTML page answered
    // with 200.
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ApiClientTest, FailedAnswersBecomeApiErrorsAndReachTheHook) {
    struct Case {
        ScriptedAnswer answer;
        const char* code;
        const char* message;
        bool reported;
    };
    // The code is taken only from a string inside an "error" object, otherwise it is "generic"; a
    // missing message falls back to the code, so "invalid" appears twice. A 304 that was not asked
    // for counts as a failure. The 401 is thrown like the others but is the one case that does not
    // reach the hook.
    const Case cases[] = {
        {ScriptedAnswer::json(500, "<html>boom</html>"), "generic", "generic", true},
        {ScriptedAnswer::error(403, "notOwn", "Not yours"), "notOwn", "Not yours", true},
        {ScriptedAnswer::json(403, R"({"error":"notOwn"})"), "generic", "generic", true},
        {ScriptedAnswer::json(400, R"({"error":{"code":"invalid"}})"), "invalid", "invalid", true},
        {ScriptedAnswer::json(422, R"({"error":{"code":7,"message":9}})"), "generic", "generic", true},
        {ScriptedAnswer::json(304, ""), "generic", "generic", true},
        {ScriptedAnswer::error(401, "unauthorized"), "unauthorized", "unauthorized", false},
    };
    for (const auto& c : cases) {
        // The list keeps growing across cases, so without this the count at the end of the loop
        // would include earlier failures.
        failures.clear();
        server.on("GET", "/api/v1/thing", c.answer);
        api::RequestOptions options;
        options.anonymous = true;  // keeps the 401 row away from the refresh
        const auto failure = callFails("GET", "/thing", options);
        ASSERT_TRUE(failure) << c.answer.status;
        EXPECT_EQ(failure->code, QString::fromLatin1(c.code));
        EXPECT_EQ(failure->status, c.answer.status);
        EXPECT_EQ(failure->message, QString::fromLatin1(c.message));
        EXPECT_FALSE(failure->offline);
        EXPECT_EQ(failures.size(), c.reported ? 1 : 0) << c.answer.status;
    }
}

TEST_F(ApiClientTest, FailureRecordCarriesMethodPathAndTime) {
    server.on("POST", "/api/v1/groups", ScriptedAnswer::error(409, "conflict", "Taken"));
    api::RequestOptions options;
    options.query = {{QStringLiteral("page"), 2}};
    options.body = Json::parse(R"({"name":"Trip"})");
    ASSERT_TRUE(callFails("POST", "/groups", options));
    ASSERT_EQ(failures.size(), 1);
    // The recorded path keeps the query but lacks the /api/v1 prefix. The time stamp can be
    // compared to the millisecond only because the client takes its time from the fixture.
    EXPECT_EQ(failures[0], (api::ApiFailure{"POST", "/groups?page=2", 409, "conflict",
                                            QStringLiteral("Taken"), "2023-11-14T22:13:20.000Z"}));

    server.on("GET", "/api/v1/invites/tok-123", ScriptedAnswer::error(404, "notFound"));
    ASSERT_TRUE(callFails("GET", "/invites/tok-123"));
    // The token in an invite path is enough to accept the invitation, so it must not end up in a
    // failure record.
    EXPECT_EQ(failures.last().path, QStringLiteral("/invites/[redacted]"));
    // The record says that the service sent no message, whereas the thrown error would repeat the
    // code in its place.
    EXPECT_EQ(failures.last().message, std::nullopt);
}

TEST_F(ApiClientTest, HookExceptionsNeverChangeTheOutcome) {
    // The hook throws something other than an ApiError; the caller must still get the original 500
    // and not this exception.
    client->onFailure = [](const api::ApiFailure&) { throw std::runtime_error("dialog broke"); };
    server.on("GET", "/api/v1/thing", ScriptedAnswer::error(500, "generic"));
    const auto failure = callFails("GET", "/thing");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 500);
}

// The same 304 that is a failure by default becomes null with this option and is not reported,
// which is how a caller learns that its stored copy still holds.
TEST_F(ApiClientTest, NotModifiedAsNull) {
    server.on("GET", "/api/v1/messages", ScriptedAnswer::json(304, ""));
    api::RequestOptions options;
    options.notModifiedAsNull = true;
    EXPECT_EQ(call("GET", "/messages", options), Json(nullptr));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ApiClientTest, QueryDropsNullsAndKeepsOrder) {
    // A failing answer is scripted on purpose: it lets the test compare the query that was sent
    // with the one in the failure record.
    server.on("GET", "/api/v1/list", ScriptedAnswer::error(500, "generic"));
    api::RequestOptions options;
    // "a" disappears, true is written as a word, and "x y&z" becomes x+y%26z, so its ampersand
    // cannot start a new parameter.
    options.query = {{"a", nullptr}, {"b", 2}, {"c", true}, {"d", "x y&z"}};
    ASSERT_TRUE(callFails("GET", "/list", options));
    EXPECT_EQ(server.requests().last().query, QByteArray("b=2&c=true&d=x+y%26z"));
    EXPECT_EQ(failures.last().path, QStringLiteral("/list?b=2&c=true&d=x+y%26z"));

    // When the only parameter is null, no lone question mark may remain in the target.
    options.query = {{"a", nullptr}};
    ASSERT_TRUE(callFails("GET", "/list", options));
    EXPECT_EQ(server.requests().last().target, QByteArray("/api/v1/list"));
    EXPECT_EQ(failures.last().path, QStringLiteral("/list"));
}

TEST_F(ApiClientTest, InterceptorHeaders) {
    server.on("GET", "/api/v1/me", ScriptedAnswer::data("{}"));
    struct Case {
        const char* name;
        api::HeaderList headers;
        bool anonymous;
        std::optional<QString> language;
        std::optional<QString> access;  // stored access token
        QByteArray accept;
        QByteArray acceptLanguage;  // "*" when none is given: never the system's own
        QByteArray authorization;
    };
    // A caller's Accept and Accept-Language win over the defaults, but its Authorization never
    // does: the stored token replaces it, and an anonymous request drops it. The lower-case names
    // show that headers are matched without regard to case. An empty stored token counts as none.
    const Case cases[] = {
        {"defaults", {}, false, QStringLiteral("de"), "a1", "application/json", "de", "Bearer a1"},
        {"caller accept kept",
         {{"accept", "text/csv"}},
         false,
         std::nullopt,
         "a1",
         "text/csv",
         "*",
         "Bearer a1"},
        {"caller language kept",
         {{"Accept-Language", "fr"}},
         false,
         QStringLiteral("de"),
         "a1",
         "application/json",
         "fr",
         "Bearer a1"},
        {"anonymous drops caller token",
         {{"Authorization", "Bearer x"}},
         true,
         std::nullopt,
         "a1",
         "application/json",
         "*",
         ""},
        {"no stored token", {}, false, std::nullopt, "", "application/json", "*", ""},
        {"caller token replaced",
         {{"authorization", "Bearer x"}},
         false,
         std::nullopt,
         "a1",
         "application/json",
         "*",
         "Bearer a1"},
    };
    for (const auto& c : cases) {
        // The tokens are set anew for each case, since the store keeps what the case before left
        // in it.
        runTask(store.setTokens(c.access.value_or(QString()), QStringLiteral("r1")));
        client->language = c.language;
        api::RequestOptions options;
        options.headers = c.headers;
        options.anonymous = c.anonymous;
        call("GET", "/me", options);
        const auto& sent = server.requests().last();
        EXPECT_EQ(sent.header("Accept"), c.accept) << c.name;
        EXPECT_EQ(sent.header("Accept-Language"), c.acceptLanguage) << c.name;
        EXPECT_EQ(sent.header("Authorization"), c.authorization) << c.name;
        // Comparing values cannot tell a missing header from an empty one, so its presence is
        // checked separately.
        EXPECT_EQ(sent.hasHeader("Authorization"), !c.authorization.isEmpty()) << c.name;
    }
}

TEST_F(ApiClientTest, OutsideTextNeverReachesAHeaderUnchecked) {
    server.on("GET", "/api/v1/me", ScriptedAnswer::data("{}"));
    // A language that is not a plain code is left out.
    for (const char* language :
         {"de\r\nX-Evil: 1", "", "de de", "a-very-long-language-code-that-goes-on-and-on"}) {
        // The four values stand for a line break that would start a new header, an empty code, a
        // space and excessive length. The request itself still goes through.
        client->language = QString::fromLatin1(language);
        call("GET", "/me");
        EXPECT_NE(server.requests().last().header("Accept-Language"), QByteArray(language)) << language;
        EXPECT_FALSE(server.requests().last().hasHeader("X-Evil"));
    }
    // The check must not be too strict either: region and script suffixes, an underscore and
    // three-letter codes have to pass.
    for (const char* language : {"de", "pt-BR", "zh_Hant", "ckb"}) {
        EXPECT_TRUE(api::isValidLanguageCode(QString::fromLatin1(language))) << language;
    }

    // Extra header values with line breaks fail before anything is sent.
    const int before = static_cast<int>(server.requests().size());
    api::RequestOptions options;
    // A bad language is dropped quietly, but a bad extra header is the calling code's mistake and
    // throws std::invalid_argument, not an ApiError. The same goes for a header name with a space.
    options.headers = {{"If-None-Match", "\"v1\"\r\nX-Evil: 1"}};
    EXPECT_THROW(call("GET", "/me", options), std::invalid_argument);
    options.headers = {{"Bad Name", "v"}};
    EXPECT_THROW(call("GET", "/me", options), std::invalid_argument);
    // The unchanged count shows that both calls failed before a request left the client.
    EXPECT_EQ(server.requests().size(), before);

    EXPECT_EQ(api::quotedEntityTag(QStringLiteral("v42")), QStringLiteral("\"v42\""));
    // The quotes are added by the function, so a quote inside the tag would end it early; control
    // characters, the tab included, are refused as well.
    for (const char* tag : {"v\"1", "v\r\n1", "v\x01", "v\t1"}) {
        EXPECT_THROW(api::quotedEntityTag(QString::fromLatin1(tag)), std::invalid_argument) << tag;
    }
}

TEST_F(ApiClientTest, BaseUrlWithOrWithoutTrailingSlash) {
    server.on("GET", "/api/v1/groups", ScriptedAnswer::data("[]"));
    call("GET", "/groups");
    // A second client is built from the plain origin. Both use the same server, so equal targets
    // show that the slash at the joint is neither doubled nor lost.
    api::ApiClient plain(api::ApiConfig{server.origin()}, store, time);
    runTask(plain.request("GET", "/groups"));
    ASSERT_EQ(server.count("GET", "/api/v1/groups"), 2);
    EXPECT_EQ(server.requests()[0].target, server.requests()[1].target);
}

TEST_F(ApiClientTest, JsonBodyIsSentWithItsContentType) {
    server.on("PATCH", "/api/v1/groups/g1", ScriptedAnswer::data("{}"));
    server.on("POST", "/api/v1/logout", ScriptedAnswer::json(204, ""));
    api::RequestOptions options;
    options.body = Json::parse(R"({"b":1,"a":"é"})");
    call("PATCH", "/groups/g1", options);
    // The keys keep their order, "b" before "a", and é goes out as the two UTF-8 bytes C3 A9, not
    // as an escape.
    EXPECT_EQ(server.requests().last().body, QByteArray("{\"b\":1,\"a\":\"\xC3\xA9\"}"));
    EXPECT_EQ(server.requests().last().header("Content-Type"), QByteArray("application/json"));

    // Without a body there must be no Content-Type either, and the empty 204 is read as null.
    EXPECT_EQ(call("POST", "/logout"), Json(nullptr));
    EXPECT_TRUE(server.requests().last().body.isEmpty());
    EXPECT_FALSE(server.requests().last().hasHeader("Content-Type"));
}

TEST_F(ApiClientTest, NoAnswerIsOffline) {
    server.on("GET", "/api/v1/drop", ScriptedAnswer::dropped());
    const auto dropped = callFails("GET", "/drop");
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->offline);
    EXPECT_EQ(dropped->code, QStringLiteral("offline"));
    // Status 0 marks a request that got no HTTP answer at all.
    EXPECT_EQ(dropped->status, 0);

    quint16 closedPort;
    {
        // The server lives only inside this block. Its port is closed afterwards, so the next
        // connection there is refused.
        test::LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    api::ApiClient nowhere(api::ApiConfig{QStringLiteral("http://127.0.0.1:%1").arg(closedPort)}, store,
                           time);
    // This client is not the fixture's, so it needs the hook of its own; otherwise the empty list
    // below would prove nothing about it.
    nowhere.onFailure = [this](const api::ApiFailure& f) { failures.append(f); };
    const auto refused = test::failureOf(nowhere.request("GET", "/groups"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->offline);
    EXPECT_FALSE(refused->message.isEmpty());
    // Covers both the dropped and the refused request: being offline is thrown to the caller but
    // not reported.
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ApiClientTest, StalledTransferTimesOutAsOffline) {
    // The connect limit of 30 seconds is far away, so only the 300 ms transfer limit can end this
    // request; the message confirms which one fired.
    makeClient({.connectTimeoutMs = 30'000, .transferTimeoutMs = 300, .maxRedirects = 5});
    server.on("GET", "/api/v1/slow", ScriptedAnswer::stalled());
    const auto failure = callFails("GET", "/slow");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->offline);
    EXPECT_EQ(failure->message, QStringLiteral("No data received in time"));
    // A lost connection says nothing about the session, so the tokens must stay.
    EXPECT_EQ(store.clearCount(), 0);
}

TEST_F(ApiClientTest, ConnectTimeOutDoesNotLimitWaitingForTheAnswer) {
    // The answer comes after 400 ms, four times the connect limit. With the transfer limit off at
    // 0, a connect timer that kept running once the connection stood would fail this request.
    makeClient({.connectTimeoutMs = 100, .transferTimeoutMs = 0, .maxRedirects = 5});
    server.on("GET", "/api/v1/report", ScriptedAnswer::data(R"("done")").after(400));
    EXPECT_EQ(call("GET", "/report"), Json("done"));
}

TEST_F(ApiClientTest, WaitingForAFreeConnectionIsNoConnectTime) {
    // The quick request has to wait about 1000 ms for a connection, longer than the 300 ms limit,
    // so counting from the moment of the call would end it wrongly.
    makeClient({.connectTimeoutMs = 300, .transferTimeoutMs = 0, .maxRedirects = 5});
    server.on("GET", "/api/v1/slow", ScriptedAnswer::data(R"("slow")").after(1000));
    server.on("GET", "/api/v1/quick", ScriptedAnswer::data(R"("quick")"));
    // Six slow requests hold every connection to the host; the seventh waits for one of them.
    std::vector<QCoro::Task<Json>> slow;
    for (int i = 0; i < 6; ++i) {
        // A QCoro task starts at the call, so all six are under way before the quick request is
        // made; the vector keeps them for collection later.
        slow.push_back(client->request("GET", "/slow"));
    }
    EXPECT_EQ(call("GET", "/quick"), Json("quick"));
    // The slow requests are awaited too, so none is still running when the fixture is taken down
    // and each result gets checked.
    for (auto& request : slow) {
        EXPECT_EQ(runTask(std::move(request)), Json("slow"));
    }
}

TEST_F(ApiClientTest, ConnectTimeOutEndsAConnectionThatNeverStands) {
    const FullListener full;
    // The transfer limit is off, so the connect limit is the only thing that can end the attempt.
    api::ApiClient nowhere(api::ApiConfig{QStringLiteral("http://127.0.0.1:%1").arg(full.port())}, store,
                           time, {.connectTimeoutMs = 300, .transferTimeoutMs = 0, .maxRedirects = 5});
    const auto failure = test::failureOf(nowhere.request("GET", "/groups"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->offline);
    EXPECT_EQ(failure->message, QStringLiteral("Connection timed out"));
}

TEST_F(ApiClientTest, RedirectsStayOnTheSameOrigin) {
    server.on("GET", "/api/v1/old", ScriptedAnswer::redirect(302, "/api/v1/new"));
    server.on("GET", "/api/v1/new", ScriptedAnswer::data(R"("moved")"));
    EXPECT_EQ(call("GET", "/old"), Json("moved"));
    // The redirected request has to carry the token again, or the new address would answer as if
    // nobody were signed in.
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/new").last().header("Authorization"),
              QByteArray("Bearer a1"));

    // Same host but another port, which already makes it a different origin.
    test::LoopbackHttpServer elsewhere;
    elsewhere.on("GET", "/steal", ScriptedAnswer::data("{}"));
    server.on("GET", "/api/v1/away", ScriptedAnswer::redirect(302, (elsewhere.origin() + "/steal").toUtf8()));
    const auto failure = callFails("GET", "/away");
    ASSERT_TRUE(failure);
    // The redirect is not followed but surfaces as a failure with its own status, and the other
    // server sees no request, so the token does not travel there.
    EXPECT_EQ(failure->status, 302);
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // Each hop's target follows from the request itself, so a request that Qt resends on a closed
    // connection lands on the same hop instead of counting as another redirect.
    server.onHandler("GET", "/api/v1/loop", [](const test::CapturedRequest& request) {
        // mid(4) skips "hop=". The first request has no query and counts as hop 0, so it is sent
        // on to hop=1.
        const int hop = request.query.isEmpty() ? 0 : request.query.mid(4).toInt();
        return ScriptedAnswer::redirect(302, "/api/v1/loop?hop=" + QByteArray::number(hop + 1));
    });
    const auto loop = callFails("GET", "/loop");
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->status, 302);
    // A set of targets and not a count of requests, so that a resent request does not count twice.
    QSet<QByteArray> targets;
    for (const auto& request : server.requestsTo("GET", "/api/v1/loop")) {
        targets.insert(request.target);
    }
    // These are the bare path and hop=1 to hop=5. The answer to hop=5 points to hop=6, which is no
    // longer requested.
    EXPECT_EQ(targets.size(), 6);  // the request and five redirects
}

TEST_F(ApiClientTest, MultipartUploadSendsFilesThenFields) {
    QTemporaryFile onDisk;
    ASSERT_TRUE(onDisk.open());
    onDisk.write("%PDF-1.4 body");
    // The client opens the file by name, so bytes still in this object's write buffer would be
    // missing from the upload.
    onDisk.flush();

    api::MultipartBody form;
    // This name holds quotes and a line break, which could otherwise break out of the part's
    // header. Expected below are escaped quotes and no line break.
    form.files.append({"image", {QByteArray("JPEGDATA"), std::nullopt, "shop \"A\"\r\n.jpg", "image/jpeg"}});
    form.files.append({"pdf", {std::nullopt, onDisk.fileName(), "doc.pdf", "application/pdf"}});
    form.fields.append({QStringLiteral("note"), QStringLiteral("Lunch")});
    server.on("POST", "/api/v1/receipts", ScriptedAnswer::data(R"({"id":"r1"})"));
    api::RequestOptions options;
    options.body = form;
    // The caller's type has to lose here: without the boundary in the header the server could not
    // split the body into parts.
    options.headers = {{"Content-Type", "application/json"}};
    EXPECT_EQ(call("POST", "/receipts", options), Json::parse(R"({"id":"r1"})"));

    const auto& sent = server.requests().last();
    EXPECT_TRUE(sent.header("Content-Type").startsWith("multipart/form-data; boundary="));
    const QByteArray body = sent.body;
    const auto image = body.indexOf("name=\"image\"; filename=\"shop \\\"A\\\".jpg\"");
    const auto pdf = body.indexOf("name=\"pdf\"; filename=\"doc.pdf\"");
    const auto note = body.indexOf("name=\"note\"");
    // indexOf gives -1 when nothing is found, so this check also anchors the two order checks
    // after it.
    EXPECT_GE(image, 0);
    EXPECT_GT(pdf, image);
    EXPECT_GT(note, pdf);
    EXPECT_TRUE(body.contains("JPEGDATA"));
    EXPECT_TRUE(body.contains("%PDF-1.4 body"));
    EXPECT_TRUE(body.contains("Lunch"));
}

TEST_F(ApiClientTest, UploadIsSentWholeAgainAfterARefresh) {
    // The first attempt gets a 401, the client refreshes its tokens and sends the upload again,
    // this time with success.
    server.onSequence("POST", "/api/v1/voice",
                      {ScriptedAnswer::error(401, "unauthorized"), ScriptedAnswer::data(R"({"ok":true})")});
    server.on("POST", "/api/v1/auth/refresh",
              ScriptedAnswer::data(R"({"accessToken":"a2","refreshToken":"r2"})"));
    api::MultipartBody form;
    form.files.append({"audio", {QByteArray(5000, 'v'), std::nullopt, "voice.m4a", "audio/m4a"}});
    form.fields.append({QStringLiteral("locale"), QStringLiteral("de")});
    api::RequestOptions options;
    options.body = form;
    EXPECT_EQ(call("POST", "/voice", options), Json::parse(R"({"ok":true})"));
    const auto sent = server.requestsTo("POST", "/api/v1/voice");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("Authorization"), QByteArray("Bearer a2"));
    // A body read once and not rebuilt would arrive empty or cut short the second time, so both
    // attempts are checked for the full 5000 bytes and the field.
    for (const auto& attempt : sent) {
        EXPECT_TRUE(attempt.body.contains(QByteArray(5000, 'v')));
        EXPECT_TRUE(attempt.body.contains("name=\"locale\""));
    }
}

TEST_F(ApiClientTest, UploadWithBadPartSendsNothing) {
    server.on("POST", "/api/v1/receipts", ScriptedAnswer::data("{}"));
    api::MultipartBody form;
    form.files.append({"file", {std::nullopt, QStringLiteral("/nonexistent/x.jpg"), "x.jpg", "image/jpeg"}});
    api::RequestOptions options;
    options.body = form;
    // A file that cannot be read is a local failure, thrown as a runtime error and not as an
    // offline ApiError.
    EXPECT_THROW(call("POST", "/receipts", options), std::runtime_error);
    EXPECT_EQ(server.count("POST", "/api/v1/receipts"), 0);
}

TEST_F(ApiClientTest, Downloads) {
    struct Case {
        ScriptedAnswer answer;
        const char* code;  // nullptr: success
        bool reported;
    };
    // Downloads take their code from the status alone: 403 gives "forbidden" although the envelope
    // says "notOwn", 404 gives "notFound", the other failures "generic". An empty file with status
    // 200 is a success.
    const Case cases[] = {
        {ScriptedAnswer::json(200, "\x89PNG raw"), nullptr, false},
        {ScriptedAnswer::json(200, ""), nullptr, false},
        {ScriptedAnswer::error(403, "notOwn", "server text"), "forbidden", true},
        {ScriptedAnswer::error(404, "gone"), "notFound", true},
        {ScriptedAnswer::json(500, "oops"), "generic", true},
        {ScriptedAnswer::json(410, ""), "generic", true},
    };
    const api::FileUrls urls(client->config);
    // The space in "e 1" becomes %20 in the path; version 4 and the thumbnail flag end up in the
    // query as thumb=1&v=4.
    const QString address = urls.attachment(api::AttachmentOwner::expense, QStringLiteral("e 1"), 4, true);
    for (const auto& c : cases) {
        failures.clear();
        server.on("GET", "/api/files/expense/e%201", c.answer);
        if (!c.code) {
            EXPECT_EQ(runTask(client->download(address)).bytes, c.answer.body);
            EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer a1"));
            EXPECT_EQ(server.requests().last().query, QByteArray("thumb=1&v=4"));
            continue;
        }
        const auto failure = test::failureOf(client->download(address));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, QString::fromLatin1(c.code));
        // The message repeats the code, so the service's own "server text" does not show through.
        EXPECT_EQ(failure->message, QString::fromLatin1(c.code));
        EXPECT_EQ(failure->status, c.answer.status);
        // An assertion, because the lines below read the first element and must not run on an
        // empty list.
        ASSERT_EQ(failures.size(), c.reported ? 1 : 0);
        // Unlike the record of a JSON request, the one for a download leaves out the query.
        EXPECT_EQ(failures[0].path, QStringLiteral("/api/files/expense/e%201"));
        EXPECT_EQ(failures[0].method, QStringLiteral("GET"));
    }
}

TEST_F(ApiClientTest, DownloadAnswered401AfterRejectedRefreshClearsTokens) {
    server.on("GET", "/api/files/r1", ScriptedAnswer::error(401, "unauthorized"));
    server.on("POST", "/api/v1/auth/refresh", ScriptedAnswer::error(401, "invalidToken"));
    const auto failure = test::failureOf(client->download(api::FileUrls(client->config).receipt("r1")));
    ASSERT_TRUE(failure);
    // The caller sees the download's own 401 and not "invalidToken" from the refresh in between.
    EXPECT_EQ(failure->code, QStringLiteral("unauthorized"));
    EXPECT_EQ(failure->status, 401);
    // A refused refresh ends the session, in contrast to the stalled request above, which leaves
    // the tokens alone. Neither of the two 401 answers is reported.
    EXPECT_EQ(store.accessToken(), std::nullopt);
    EXPECT_TRUE(failures.isEmpty());
}

// Without the fixture, since the answers come from a real process and not from a script.
TEST(ApiClientServerTest, StandInServerErrorEnvelope) {
    test::ServerProcess process;
    process.start();
    api::MemoryTokenStore store;
    api::ApiClient client(api::ApiConfig{process.origin()}, store);
    const auto failure = test::failureOf(client.request("GET", "/no-such-route"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 404);
    // A JSON request without a readable error envelope would give "generic", so this code shows
    // that the client understood the envelope the process sent.
    EXPECT_EQ(failure->code, QStringLiteral("notFound"));
}

}  // namespace
