/*
 * Drives RealtimeClient through connecting, reading, retrying and stopping, without a network or
 * real delays. A fake transport hands out scripted responses, whose chunks and end the test
 * controls, and a virtual clock decides when a retry is due. Harness wires these to the client and
 * counts messages, reconnections and token refreshes. A test acts, calls settle() so that waiting
 * coroutines can run, and then checks the counts; without that call it could look before the
 * client has reacted.
 */
#include <gtest/gtest.h>

#include <deque>

#include "api/src/realtime/realtime_client.h"
#include "core/src/util/async.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::api;

namespace {

// A stream whose chunks and end the test controls.
class FakeResponse final : public SseResponse {
  public:
    explicit FakeResponse(int status) : status_(status) {}
    int statusCode() const override { return status_; }
    QCoro::Task<std::optional<QByteArray>> nextChunk() override {
        // The condition is checked again after each wake-up, as a notification says that something
        // changed but not what.
        while (chunks_.empty() && !ended_ && !closed_) {
            co_await changed_.wait();
        }
        // Closing and ending differ: after close() queued chunks are dropped, while after end()
        // they are still handed out before the empty result.
        if (closed_ || chunks_.empty()) {
            co_return std::nullopt;
        }
        QByteArray chunk = chunks_.front();
        chunks_.pop_front();
        co_return chunk;
    }
    void close() override {
        // The flag is set before the wake-up, so a reader waiting in nextChunk() finds it and
        // finishes instead of waiting on.
        closed_ = true;
        changed_.notify();
    }
    void push(const QByteArray& chunk) {
        chunks_.push_back(chunk);
        changed_.notify();
    }
    void end() {
        ended_ = true;
        changed_.notify();
    }
    bool closed() const { return closed_; }

  private:
    int status_;
    std::deque<QByteArray> chunks_;
    bool ended_ = false;
    bool closed_ = false;
    core::Wakeup changed_;
};

// Answers each open with the next scripted status; with `hold` set, opens wait until release().
class FakeTransport final : public SseTransport {
  public:
    QCoro::Task<std::shared_ptr<SseResponse>> open(QUrl, Headers headers) override {
        // Counted before any waiting, so a held open already shows in the number although its
        // response does not exist yet.
        ++opens;
        lastHeaders = headers;
        while (hold) {
            co_await released_.wait();
        }
        // Once the script has run out, further opens succeed with 200, so tests list just the
        // statuses they care about.
        const int status = statuses.empty() ? 200 : statuses.front();
        if (!statuses.empty()) {
            statuses.pop_front();
        }
        auto response = std::make_shared<FakeResponse>(status);
        // The test keeps a share of each response, so it can push to it or inspect it even after
        // the client has let go.
        responses.push_back(response);
        co_return response;
    }
    void release() {
        hold = false;
        released_.notify();
    }

    int opens = 0;
    bool hold = false;
    Headers lastHeaders;
    std::deque<int> statuses;
    std::vector<std::shared_ptr<FakeResponse>> responses;

  private:
    core::Wakeup released_;
};

// The client gets plain pointers to the clock and the transport. Both are declared before it and
// are therefore destroyed after it, an order that must be kept.
struct Harness {
    test::VirtualTime time;
    FakeTransport transport;
    QString token = QStringLiteral("Bearer a1");
    QStringList messages;
    int reconnects = 0;
    int refreshes = 0;
    QObject context;
    std::unique_ptr<RealtimeClient> client;
    platform::Subscription messageSubscription;
    platform::Subscription reconnectSubscription;

    Harness() {
        RealtimeClient::Options options;
        options.uri = QUrl(QStringLiteral("http://127.0.0.1:1/api/v1/stream"));
        options.transport = &transport;
        // The token is looked up at each call, so a test can change it after construction. An
        // empty token gives no headers at all.
        options.headers = [this] {
            return token.isEmpty() ? Headers{} : Headers{{QStringLiteral("Authorization"), token}};
        };
        // Reports success but leaves the token alone; the scripted statuses decide whether the
        // next attempt is accepted.
        options.refreshAuth = [this]() -> QCoro::Task<bool> {
            ++refreshes;
            co_return true;
        };
        options.timers = &time;
        client = std::make_unique<RealtimeClient>(std::move(options));
        messageSubscription =
            client->messages(&context, [this](const RealtimeMessage& m) { messages << m.type; });
        reconnectSubscription = client->reconnections(&context, [this] { ++reconnects; });
    }

    // Lets queued continuations run.
    static void settle() {
        // The condition is never true, so this uses its full 20 milliseconds of event processing.
        // It does not move the virtual clock.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
};

}  // namespace

TEST(RealtimeClientTest, DeliversMessagesAndIgnoresOtherEvents) {
    Harness h;
    h.client->start();
    Harness::settle();
    ASSERT_EQ(h.transport.responses.size(), 1u);
    EXPECT_EQ(h.transport.lastHeaders.value("Authorization"), "Bearer a1");
    h.transport.responses[0]->push("data: {\"type\":\"expense.created\"}\n\n");
    // One chunk with two events, each ended by a blank line. The first has a usable type but is
    // named "ping", the second is not JSON. Neither may be delivered, and the message pushed next
    // shows that the stream survives both.
    h.transport.responses[0]->push("event: ping\ndata: {\"type\":\"x\"}\n\ndata: not json\n\n");
    h.transport.responses[0]->push("data: {\"type\":\"group.updated\"}\n\n");
    Harness::settle();
    EXPECT_EQ(h.messages, (QStringList{"expense.created", "group.updated"}));
    EXPECT_EQ(h.reconnects, 0);  // the first connection of a run is no reconnection
}

TEST(RealtimeClientTest, ServerCloseReconnectsAfterFourSecondsAndReportsCatchUp) {
    Harness h;
    h.client->start();
    Harness::settle();
    h.transport.responses[0]->end();
    Harness::settle();
    EXPECT_EQ(h.transport.opens, 1);
    // One millisecond short of the delay nothing may happen; the single millisecond that follows
    // completes the 4000 and opens the second connection.
    h.time.advance(3999);
    Harness::settle();
    EXPECT_EQ(h.transport.opens, 1);
    h.time.advance(1);
    Harness::settle();
    EXPECT_EQ(h.transport.opens, 2);
    EXPECT_EQ(h.reconnects, 1);
}

TEST(RealtimeClientTest, Unauthorized401RefreshesOncePerStreak) {
    Harness h;
    // Two refusals in a row, then success: the first 401 starts the streak and the 200 ends it.
    h.transport.statuses = {401, 401, 200};
    h.client->start();
    Harness::settle();
    EXPECT_EQ(h.refreshes, 1);
    EXPECT_TRUE(h.transport.responses[0]->closed());
    // Even after a successful refresh the next attempt waits the full four seconds.
    h.time.advance(4000);
    Harness::settle();
    EXPECT_EQ(h.transport.opens, 2);
    EXPECT_EQ(h.refreshes, 1);  // a second 401 before any 200: no second refresh
    h.time.advance(4000);
    Harness::settle();
    EXPECT_EQ(h.transport.opens, 3);
    EXPECT_EQ(h.transport.responses[2]->statusCode(), 200);
    EXPECT_EQ(h.reconnects, 0);  // 200 came first in this run
    // After a 200 the streak is over: the next 401 refreshes again.
    h.transport.statuses = {401};
    h.transport.responses[2]->end();
    Harness::settle();
    h.time.advance(4000);
    Harness::settle();
    EXPECT_EQ(h.refreshes, 2);
}

TEST(RealtimeClientTest, NoTokenStaysIdleWithoutRequestOrTimer) {
    Harness h;
    h.token.clear();
    // Without a token there is nothing to authenticate with, so no request is sent and no retry is
    // scheduled, yet the client still counts as running.
    h.client->start();
    Harness::settle();
    EXPECT_EQ(h.transport.opens, 0);
    EXPECT_EQ(h.time.pendingTimers(), 0);
    EXPECT_TRUE(h.client->isRunning());
}

TEST(RealtimeClientTest, StopWhileOpenIsPendingDropsTheLateAnswer) {
    Harness h;
    h.transport.hold = true;
    h.client->start();
    Harness::settle();
    // The open is still held at this point, so the response is created only after the stop. The
    // client must close it on arrival, or the connection would stay open with nobody reading it.
    h.client->stop();
    h.transport.release();
    Harness::settle();
    ASSERT_EQ(h.transport.responses.size(), 1u);
    EXPECT_TRUE(h.transport.responses[0]->closed());
    EXPECT_EQ(h.time.pendingTimers(), 0);
    // Ten seconds would cover two retry delays, so a leftover retry would show up as a second
    // open.
    h.time.advance(10000);
    Harness::settle();
    EXPECT_EQ(h.transport.opens, 1);
}

TEST(RealtimeClientTest, StopEndsDeliveryAtOnce) {
    Harness h;
    h.client->start();
    Harness::settle();
    auto response = h.transport.responses[0];
    h.client->stop();
    // The fake accepts the chunk even after the stop, so the empty message list shows that the
    // client no longer delivers.
    response->push("data: {\"type\":\"expense.created\"}\n\n");
    Harness::settle();
    EXPECT_TRUE(h.messages.isEmpty());
    EXPECT_TRUE(response->closed());
}
