/*
 * Checks how the outbox reacts when requests pass through the real API client over HTTP, both to a
 * server process that keeps its groups and to a loopback server scripted to stall or to fail a
 * token refresh. The tests submit a request, check the outcome and then look at what is left in
 * the queue, on the server or in the token store. Outbox, cache and monitor run on virtual time
 * while the network runs on real time. A client is tied to the origin it was built with, so the
 * server must start before it.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include "data/src/online/reachability_probe.h"
#include "data/tests/outbox_fixture.h"
#include "data/tests/server_account.h"
#include "testing/loopback_http_server.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace tobrix::data;

namespace {

// Sends through whichever client the test points it at (the server comes back on a new port).
class SwitchableSender final : public OutboxSender {
  public:
    // Must be set before the first send; connect() replaces it, which belongs between sends since
    // a running one works on the old target.
    std::unique_ptr<ApiOutboxSender> target;
    QCoro::Task<> send(OutboxRequest request) override { return target->send(std::move(request)); }
};

OutboxRequest group(const QString& name, const QString& currency) {
    return testsupport::groupRequest(name, newClientId(), currency);
}

// The real API client against the real stand-in server, with the outbox on virtual time so that
// back-offs need no waiting.
class OutboxServerTest : public ::testing::Test {
  protected:
    OutboxServerTest()
        : time_(testsupport::kStart),
          db_(dir_.filePath(QStringLiteral("tobrix.sqlite"))),
          link_(true),
          monitor_(
              true, link_, [] { return testsupport::alwaysReachable(); }, time_),
          cache_(QStringLiteral("1:test@http://127.0.0.1"), db_, monitor_, time_, time_) {
        // The order is fixed: the client needs the origin of a started server, registering needs
        // the client, and the outbox works for the owner id that registering gives. That is why
        // the outbox is built here and not in the initializer list.
        server_.start();
        connect();
        owner_ = testsupport::registerAccount(*client_, tokens_, QStringLiteral("outbox@example.com"));
        outbox_ = std::make_unique<Outbox>(
            cache_, [this] { return std::optional<QString>(owner_); }, db_, monitor_, sender_, time_, time_);
    }
    ~OutboxServerTest() override {
        outbox_.reset();
        test::runTask(db_.close());
    }

    void connect() {
        // The tokens live outside the client, so a new client after a restart goes on with the
        // same account.
        client_ = std::make_unique<api::ApiClient>(api::ApiConfig{server_.origin()}, tokens_);
        sender_.target = std::make_unique<ApiOutboxSender>(*client_);
    }

    std::optional<OutboxRow> row(const QString& id) {
        const auto found = test::runTask(db_.connection().selectOne(
            QStringLiteral("SELECT %1 FROM outbox WHERE id = ?").arg(QLatin1String(OutboxRow::kColumns)),
            {id}));
        return found ? std::optional<OutboxRow>(OutboxRow::fromRow(*found)) : std::nullopt;
    }

    QTemporaryDir dir_;
    test::VirtualTime time_;
    TobrixDatabase db_;
    FakeNetworkLink link_;
    OnlineMonitor monitor_;
    QueryClient cache_;
    test::ServerProcess server_;
    api::MemoryTokenStore tokens_;
    std::unique_ptr<api::ApiClient> client_;
    SwitchableSender sender_;
    QString owner_;
    std::unique_ptr<Outbox> outbox_;
};

TEST_F(OutboxServerTest, AcceptedRefusedAndUnreachableServiceThroughTheRealClient) {
    // Accepted: 201 the first time; queued again under the same id, the service's 200 also counts
    // as accepted and nothing is created twice.
    const OutboxRequest trip = group(QStringLiteral("Trip"), QStringLiteral("EUR"));
    auto result = test::runTask(outbox_->submit(trip));
    EXPECT_EQ(result.outcome, SubmitOutcome::sent);
    // An accepted row leaves the table, so the second submit below queues the same id afresh.
    EXPECT_FALSE(row(trip.id()).has_value());
    result = test::runTask(outbox_->submit(trip));
    EXPECT_EQ(result.outcome, SubmitOutcome::sent);
    EXPECT_EQ(testsupport::serverGroupIds(*client_), QStringList{trip.id()});

    // Refused with 422: the row waits for the user with the service's failure.
    const OutboxRequest bad = group(QStringLiteral("Bad"), QStringLiteral("EURO"));
    result = test::runTask(outbox_->submit(bad));
    EXPECT_EQ(result.outcome, SubmitOutcome::rejected);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->status(), 422);
    EXPECT_EQ(result.error->code(), "invalid");
    const auto parked = row(bad.id());
    ASSERT_TRUE(parked.has_value());
    EXPECT_EQ(parked->state, "attention");
    EXPECT_EQ(parked->lastError,
              R"({"code":"invalid","status":422,"message":"currency must be an ISO 4217 code"})");

    // A stored comment without an address fails before anything is sent: retried with back-off,
    // and the service is not called unreachable.
    const auto addressless =
        OutboxRequest::restore(OutboxOp::addComment, QStringLiteral("c1"), core::Json::object(),
                               OutboxParams{{"entity", "bogus"}, {"entityId", "e1"}});
    result = test::runTask(outbox_->submit(addressless));
    EXPECT_EQ(result.outcome, SubmitOutcome::queued);
    EXPECT_EQ(row(QStringLiteral("c1"))->attempts, 1);
    // First failure, two seconds of back-off: with the clock at 1'700'000'000'000 the row is due
    // at 1'700'000'002'000. The equality can be exact because the clock is virtual.
    EXPECT_EQ(row(QStringLiteral("c1"))->nextAttemptAt, time_.nowMs() + 2000);
    EXPECT_TRUE(monitor_.isOnline());
    test::runTask(outbox_->discard(QStringLiteral("c1")));

    // Unreachable: the row counts an attempt, stays due at once and the service is unreachable.
    client_->network().clearConnectionCache();
    // With the cached connections gone, the next request has to connect anew and finds the server
    // stopped.
    server_.stop();
    const OutboxRequest later = group(QStringLiteral("Later"), QStringLiteral("CHF"));
    result = test::runTask(outbox_->submit(later));
    EXPECT_EQ(result.outcome, SubmitOutcome::queued);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code(), "offline");
    EXPECT_EQ(result.error->status(), 0);
    EXPECT_FALSE(monitor_.isOnline());
    const auto waiting = row(later.id());
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->attempts, 1);
    // No back-off here, unlike the 2000 ms above: the row waits for the connection and not for a
    // time, so the replay below can send it without moving the clock.
    EXPECT_EQ(waiting->nextAttemptAt, time_.nowMs());

    // Later the service answers again: the row goes out at once and exists once.
    server_.start();
    // The restarted server has a new port, so the old client would still call the former origin.
    connect();
    // The link stayed up while the service was away; taking it down first gives the monitor a
    // change from down to up to react to.
    link_.setUp(false);
    link_.setUp(true);
    ASSERT_TRUE(monitor_.isOnline());
    test::runTask(outbox_->replay());
    EXPECT_FALSE(row(later.id()).has_value());
    auto ids = testsupport::serverGroupIds(*client_);
    ids.sort();
    QStringList expected{trip.id(), later.id()};
    expected.sort();
    EXPECT_EQ(ids, expected);
}

TEST(OutboxStalledServerTest, AStalledRequestEndsWithTheClientsTransferTimeOut) {
    QTemporaryDir dir;
    test::VirtualTime time;
    TobrixDatabase db(dir.filePath(QStringLiteral("tobrix.sqlite")));
    FakeNetworkLink link(true);
    OnlineMonitor monitor(
        true, link, [] { return testsupport::alwaysReachable(); }, time);
    QueryClient cache(QStringLiteral("1:test"), db, monitor, time, time);
    test::LoopbackHttpServer server;
    server.on("POST", "/api/v1/groups", test::ScriptedAnswer::stalled());
    api::MemoryTokenStore tokens(QStringLiteral("access"), QStringLiteral("refresh"));
    api::TransportSettings transport;
    // Real milliseconds, not virtual ones: the time-out is due after 0.3 s, well inside the 5 s
    // given to runTask below, so a request that hangs on shows up as a failure.
    transport.transferTimeoutMs = 300;
    api::ApiClient client(api::ApiConfig{server.origin()}, tokens, core::SystemClock::instance(), transport);
    ApiOutboxSender sender(client);
    Outbox outbox(
        cache, [] { return std::optional<QString>(QStringLiteral("u1")); }, db, monitor, sender, time, time);

    const OutboxRequest request = group(QStringLiteral("Trip"), QStringLiteral("EUR"));
    const auto result = test::runTask(outbox.submit(request), std::chrono::seconds(5));
    EXPECT_EQ(result.outcome, SubmitOutcome::queued);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code(), "offline");
    EXPECT_FALSE(outbox.isRunning());
    // One request in total: the time-out ends this round and does not lead to an immediate second
    // try.
    EXPECT_EQ(server.count("POST", "/api/v1/groups"), 1);
    test::runTask(db.close());
}

}  // namespace

namespace {

// A refresh that fails without signing the user out must never park a valid creation: the row
// stays queued, as after any 401, and the tokens stay unless the refresh itself refused them.
TEST(OutboxRefreshTest, AFailedRefreshLeavesTheCreationQueued) {
    using test::ScriptedAnswer;
    // In every case the creation itself gets a 401; what varies is the answer to the token refresh
    // that follows, and what it leaves behind.
    struct Case {
        const char* name;
        ScriptedAnswer refresh;
        qint64 attempts;  // a refresh without answer counts as an attempt without answer
        bool signedOut;
    };
    // Two rows stand out: without an answer the attempt count rises to 1, and a 401 to the refresh
    // itself clears the access token. The malformed 200 carries an access token but no refresh
    // token.
    const Case cases[] = {
        {"400", ScriptedAnswer::error(400, "badRequest"), 0, false},
        {"404", ScriptedAnswer::error(404, "notFound"), 0, false},
        {"500", ScriptedAnswer::error(500, "generic"), 0, false},
        {"503", ScriptedAnswer::error(503, "maintenance"), 0, false},
        {"malformed 200", ScriptedAnswer::data(R"({"accessToken":"a2"})"), 0, false},
        {"no answer", ScriptedAnswer::dropped(), 1, false},
        {"401", ScriptedAnswer::error(401, "unauthorized"), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        test::VirtualTime time(testsupport::kStart);
        TobrixDatabase db(dir.filePath(QStringLiteral("tobrix.sqlite")));
        FakeNetworkLink link(true);
        OnlineMonitor monitor(
            true, link, [] { return testsupport::alwaysReachable(); }, time);
        QueryClient cache(QStringLiteral("1:test"), db, monitor, time, time);
        test::LoopbackHttpServer server;
        server.on("POST", "/api/v1/groups", ScriptedAnswer::error(401, "unauthorized"));
        server.on("POST", "/api/v1/auth/refresh", c.refresh);
        api::MemoryTokenStore tokens(QStringLiteral("a1"), QStringLiteral("r1"));
        api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
        ApiOutboxSender sender(client);
        // Held by pointer so that it can be destroyed before the database is closed, while the
        // database is still in scope.
        auto outbox = std::make_unique<Outbox>(
            cache, [] { return std::optional<QString>(QStringLiteral("u1")); }, db, monitor, sender, time,
            time);

        const auto result = test::runTask(outbox->submit(testsupport::groupRequest(QStringLiteral("Trip"))));
        EXPECT_EQ(result.outcome, SubmitOutcome::queued);
        const auto items = test::runTask(outbox->items());
        // Guards items[0] below; a failure ends the whole test, including the cases not yet run.
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].state, OutboxState::pending);
        EXPECT_EQ(items[0].attempts, c.attempts);
        // Compares presence alone: an access token must remain after each case but the last.
        EXPECT_EQ(tokens.accessToken().has_value(), !c.signedOut);
        outbox.reset();
        test::runTask(db.close());
    }
}

}  // namespace
