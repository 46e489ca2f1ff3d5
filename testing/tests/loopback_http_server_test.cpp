/*
 * Exercises the scripted loopback server through a real QNetworkAccessManager. Client and server
 * share one thread, so each test has to keep the event loop turning: call() does so through
 * runTask until the reply is finished, and the stream test through waitUntil.
 */
#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "testing/loopback_http_server.h"
#include "testing/run_task.h"

using namespace tobrix;
using test::ScriptedAnswer;

namespace {

struct Reply {
    int status = 0;
    QByteArray body;
};

// The parameters are taken by value because the coroutine suspends, and its frame must own them
// until the reply is finished.
QCoro::Task<Reply> send(QNetworkAccessManager* network, QUrl url, QByteArray method, QByteArray body) {
    QNetworkRequest request(url);
    request.setRawHeader("X-Probe", "1");
    // The caller owns the reply, and the unique_ptr deletes it when the coroutine ends.
    std::unique_ptr<QNetworkReply> reply(network->sendCustomRequest(request, method, body));
    co_await reply.get();
    co_return Reply{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

class LoopbackHttpServerTest : public ::testing::Test {
  protected:
    Reply call(const QByteArray& method, const QString& target, const QByteArray& body = {}) {
        return test::runTask(send(&network, QUrl(server.origin() + target), method, body));
    }
    test::LoopbackHttpServer server;
    QNetworkAccessManager network;
};

TEST_F(LoopbackHttpServerTest, SequencesRepeatTheirLastAnswerAndRequestsAreCaptured) {
    server.onSequence("POST", "/x", {ScriptedAnswer::error(401, "unauthorized"), ScriptedAnswer::data("1")});
    EXPECT_EQ(call("POST", "/x?a=1", "hello").status, 401);
    EXPECT_EQ(call("POST", "/x", "again").body, QByteArray(R"({"data":1})"));
    // A third request to a sequence of two gets the second answer again.
    EXPECT_EQ(call("POST", "/x").status, 200);
    EXPECT_EQ(call("GET", "/x").status, 404);  // the method is part of the route

    // The GET above was captured as well, but counts under its own method.
    ASSERT_EQ(server.count("POST", "/x"), 3);
    const auto first = server.requests().first();
    EXPECT_EQ(first.target, QByteArray("/x?a=1"));
    EXPECT_EQ(first.query, QByteArray("a=1"));
    EXPECT_EQ(first.body, QByteArray("hello"));
    // Sent as "X-Probe" and looked up in lower case, as header names ignore case.
    EXPECT_EQ(first.header("x-probe"), QByteArray("1"));
}

TEST_F(LoopbackHttpServerTest, DelayedAnswer) {
    server.on("GET", "/slow", ScriptedAnswer::data("true").after(150));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(call("GET", "/slow").status, 200);
    // The bound lies 10 ms below the delay, so a timer firing slightly early does not fail the
    // test.
    EXPECT_GE(clock.elapsed(), 140);
}

TEST_F(LoopbackHttpServerTest, StreamAnswersArePushedUntilClosed) {
    server.on("GET", "/events", ScriptedAnswer::eventStream());
    // call() would not do here, as it waits for the end of a body that ends only with
    // closeStreams.
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(server.origin() + "/events"))));
    QByteArray received;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    // A push before the server has registered the stream would reach no socket and return 0.
    ASSERT_TRUE(test::waitUntil([&] { return server.openStreams("/events") == 1; }));
    EXPECT_EQ(server.push("/events", "data: one\n\n"), 1);
    ASSERT_TRUE(test::waitUntil([&] { return received.contains("data: one"); }));
    server.closeStreams("/events");
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

}  // namespace
