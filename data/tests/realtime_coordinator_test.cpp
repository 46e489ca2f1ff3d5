/*
 * Drives a RealtimeCoordinator against in-memory doubles to check when it opens, keeps, replaces
 * and closes its event stream. A test sets a session state, the coordinator asks FakeTransport for
 * a stream, and chunks pushed into that FakeStream come out as cache events and listener calls,
 * which are recorded as strings. Coroutines run in between, so a test calls settle() after a step
 * before it looks at the outcome. Reconnect timers run on virtual time, which a test moves on with
 * advance().
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "api/src/realtime/sse_transport.h"
#include "core/src/util/async.h"
#include "data/src/realtime/realtime_coordinator.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::data;

namespace {

class FakeSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }
    void set(api::SessionState state) {
        // Stored before notifying, so an observer that calls current() already sees the new state.
        state_ = std::move(state);
        notifySession(state_);
    }

  private:
    api::SessionState state_;
};

api::SessionState authed(const QString& userId, bool impersonating = false) {
    // arg() replaces every %1, so one call fills both the id and the email field.
    const auto user = api::AuthUser::fromJson(core::Json::parse(
        QStringLiteral(
            R"({"id":"%1","email":"%1@example.com","role":"user","locale":"en","currencies":"EUR",)"
            R"("theme":"system","hiddenNavItems":"","pdfPadTop":0,"pdfPadBottom":0,)"
            R"("hasPassword":true,"googleLinked":false})")
            .arg(userId)
            .toStdString()));
    return api::SessionState{api::SessionStatus::authed, std::make_shared<const api::AuthUser>(user),
                             impersonating};
}

// A response body fed by the test: push() queues a chunk, and nextChunk() hands the chunks out in
// order.
class FakeStream final : public api::SseResponse {
  public:
    int statusCode() const override { return 200; }
    QCoro::Task<std::optional<QByteArray>> nextChunk() override {
        // Loops because a wake-up alone proves nothing; the queue and the flag are checked again
        // after each one.
        while (chunks_.empty() && !closed_) {
            co_await wake_.wait();
        }
        // Closing wins over queued data: chunks not yet read are dropped, and nullopt tells the
        // reader that the stream has ended.
        if (closed_) {
            co_return std::nullopt;
        }
        QByteArray chunk = chunks_.front();
        chunks_.pop_front();
        co_return chunk;
    }
    void close() override {
        closed_ = true;
        wake_.notify();
    }
    void push(const QByteArray& chunk) {
        chunks_.push_back(chunk);
        wake_.notify();
    }
    // Plays the server ending the stream; closed() cannot tell this from a close by the
    // coordinator.
    void end() { close(); }
    bool closed() const { return closed_; }

  private:
    std::deque<QByteArray> chunks_;
    bool closed_ = false;
    core::Wakeup wake_;
};

// Every transport the coordinator makes records into one shared log.
struct StreamLog {
    // In order of opening, matched by index with headers. Shared ownership lets a test inspect or
    // push into a stream after the coordinator has let go of it.
    std::vector<std::shared_ptr<FakeStream>> streams;
    QList<api::Headers> headers;
};

class FakeTransport final : public api::SseTransport {
  public:
    explicit FakeTransport(StreamLog* log) : log_(log) {}
    QCoro::Task<std::shared_ptr<api::SseResponse>> open(QUrl, api::Headers headers) override {
        log_->headers.append(headers);
        auto stream = std::make_shared<FakeStream>();
        log_->streams.push_back(stream);
        co_return stream;
    }

  private:
    StreamLog* log_;
};

class RecordingListener final : public RealtimeListener {
  public:
    void onMessage(const api::RealtimeMessage& message, bool isOwn) override {
        // Recorded before the throw, so a failing listener still shows what it was given.
        seen << message.type + (isOwn ? QStringLiteral(":own") : QStringLiteral(":other"));
        if (fail) {
            throw std::runtime_error("listener failed");
        }
    }
    QStringList seen;
    bool fail = false;
};

QString describe(const CacheEvent& event) {
    if (const auto* change = std::get_if<RealtimeChange>(&event)) {
        // Gives, for example, "expense.created/g1", with a dash when the change names no group.
        return change->type + QLatin1Char('/') + change->groupId.value_or(QStringLiteral("-"));
    }
    return std::holds_alternative<RealtimeCatchUp>(event) ? QStringLiteral("catch-up")
                                                          : QStringLiteral("other");
}

// Members are destroyed in reverse order, so the coordinator, declared last, goes first while the
// session, client, log and timers it was given still exist. The callbacks capture this, so a
// Harness must stay where it was built.
struct Harness {
    test::VirtualTime time;
    FakeSession session;
    api::MemoryTokenStore tokens{QStringLiteral("a1"), QStringLiteral("r1")};
    api::ApiClient client{api::ApiConfig{QStringLiteral("http://127.0.0.1:1")}, tokens};
    StreamLog log;
    QStringList events;
    std::shared_ptr<RecordingListener> first = std::make_shared<RecordingListener>();
    std::shared_ptr<RecordingListener> second = std::make_shared<RecordingListener>();
    std::unique_ptr<RealtimeCoordinator> coordinator;

    Harness() {
        RealtimeCoordinator::Dependencies deps;
        deps.session = &session;
        deps.client = &client;
        deps.applyEvent = [this](const CacheEvent& event) { events << describe(event); };
        deps.listeners = [this] { return RealtimeListeners{first, second}; };
        deps.transport = [this] { return std::make_unique<FakeTransport>(&log); };
        deps.timers = &time;
        coordinator = std::make_unique<RealtimeCoordinator>(std::move(deps));
    }
    // The condition is never true, so this waits the full 20 ms to give pending coroutines time to
    // run; it does not advance the virtual time.
    static void settle() {
        test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    void setTokens(const QString& access) { test::runTask(tokens.setTokens(access, QStringLiteral("r2"))); }
};

}  // namespace

TEST(RealtimeCoordinatorTest, NoStreamWhileSignedOutOrLoading) {
    Harness h;
    h.coordinator->start();
    h.session.set(api::SessionState{api::SessionStatus::guest});
    Harness::settle();
    EXPECT_FALSE(h.coordinator->isConnected());
    EXPECT_TRUE(h.log.streams.empty());
}

TEST(RealtimeCoordinatorTest, MessagesInvalidateAndReachEveryListener) {
    Harness h;
    h.coordinator->start();
    h.session.set(authed("u1"));
    Harness::settle();
    ASSERT_EQ(h.log.streams.size(), 1u);
    EXPECT_EQ(h.log.headers[0].value("Authorization"), "Bearer a1");

    h.first->fail = true;  // a failing listener must not stop the next one
    // One chunk with two events, each ended by a blank line. The actor u1 is the signed-in user,
    // hence ":own", while u2 gives ":other"; the second event has no groupId and is described with
    // a dash.
    h.log.streams[0]->push(R"(data: {"type":"expense.created","groupId":"g1","actorId":"u1"})"
                           "\n\n"
                           R"(data: {"type":"comment.created","actorId":"u2"})"
                           "\n\n");
    Harness::settle();
    EXPECT_EQ(h.events, (QStringList{"expense.created/g1", "comment.created/-"}));
    EXPECT_EQ(h.second->seen, (QStringList{"expense.created:own", "comment.created:other"}));
}

TEST(RealtimeCoordinatorTest, SameKeyKeepsTheStreamAndAnotherUserReplacesIt) {
    Harness h;
    h.coordinator->start();
    h.session.set(authed("u1"));
    Harness::settle();
    h.session.set(authed("u1"));  // e.g. a profile update
    Harness::settle();
    ASSERT_EQ(h.log.streams.size(), 1u);

    h.session.set(authed("u2"));
    Harness::settle();
    ASSERT_EQ(h.log.streams.size(), 2u);
    EXPECT_TRUE(h.log.streams[0]->closed());
    h.log.streams[0]->push("data: {\"type\":\"expense.created\"}\n\n");  // too late: U's stream is gone
    Harness::settle();
    EXPECT_TRUE(h.events.isEmpty());  // and V's first connection applied no catch-up

    // The user is the same; the impersonation flag alone makes a new key and so a third stream.
    h.session.set(authed("u2", /*impersonating=*/true));
    Harness::settle();
    EXPECT_EQ(h.log.streams.size(), 3u);
}

TEST(RealtimeCoordinatorTest, ReconnectionAppliesOneCatchUp) {
    Harness h;
    h.coordinator->start();
    h.session.set(authed("u1"));
    Harness::settle();
    h.log.streams[0]->end();
    // Lets the coordinator notice the end and arm its reconnect timer; advancing time earlier
    // could find no timer to fire.
    Harness::settle();
    h.time.advance(RealtimeCoordinator::kReconnectDelayMs);
    Harness::settle();
    EXPECT_EQ(h.log.streams.size(), 2u);
    EXPECT_EQ(h.events, QStringList{"catch-up"});
}

TEST(RealtimeCoordinatorTest, ClientWithoutTokenStartsWhenATokenArrives) {
    Harness h;
    test::runTask(h.tokens.clearTokens());
    h.coordinator->start();
    h.session.set(authed("u1"));
    Harness::settle();
    EXPECT_TRUE(h.coordinator->isConnected());  // running, though idle
    EXPECT_TRUE(h.log.streams.empty());
    // No timer is pending: the client waits for a token change instead of polling.
    EXPECT_EQ(h.time.pendingTimers(), 0);

    h.setTokens(QStringLiteral("a9"));
    Harness::settle();
    ASSERT_EQ(h.log.streams.size(), 1u);
    EXPECT_EQ(h.log.headers[0].value("Authorization"), "Bearer a9");
}

TEST(RealtimeCoordinatorTest, SignOutStopsTheStream) {
    Harness h;
    h.coordinator->start();
    h.session.set(authed("u1"));
    Harness::settle();
    h.session.set(api::SessionState{api::SessionStatus::guest});
    Harness::settle();
    EXPECT_FALSE(h.coordinator->isConnected());
    EXPECT_TRUE(h.log.streams[0]->closed());
}
