/*
 * Runs one scenario against a real server process: Ana shares a group with Bo, Bo's coordinator
 * listens, and Ana's new expense must arrive there as a RealtimeChange. The order matters:
 * accounts, group and membership come before the coordinator starts, and expenses are posted after
 * that. The received change then goes to invalidationsFor(), whose keys must cover the group and
 * the dashboard but not the wallets.
 */
#include <gtest/gtest.h>

#include <map>

#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "data/src/query/cache_event.h"
#include "data/src/realtime/realtime_coordinator.h"
#include "data/tests/server_account.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace tobrix::data;
using test::runTask;

namespace {

// Never notifies, so the coordinator has to take the signed-in state from current() when it
// starts.
class StaticSession final : public api::SessionSource {
  public:
    explicit StaticSession(api::SessionState state) : state_(std::move(state)) {}
    api::SessionState current() const override { return state_; }

  private:
    api::SessionState state_;
};

core::Json groupExpense(const QString& id, const QString& groupId, const QString& payer,
                        const QStringList& members) {
    core::Json body = core::Json::object();
    body["id"] = id.toStdString();
    body["groupId"] = groupId.toStdString();
    body["friendId"] = nullptr;
    body["description"] = "Tickets";
    // Keeps the total equal to the sum of the shares: two members give 200 cents, split as 100
    // each.
    body["amountCents"] = 100 * members.size();
    body["currency"] = "EUR";
    body["category"] = "general";
    body["paidById"] = payer.toStdString();
    body["splitMode"] = "equal";
    body["occurredAt"] = "2026-03-01T19:00:00.000Z";
    core::Json splits = core::Json::array();
    for (const QString& member : members) {
        core::Json share = core::Json::object();
        share["userId"] = member.toStdString();
        share["inviteEmail"] = nullptr;
        share["amountCents"] = 100;
        splits.push_back(share);
    }
    body["splits"] = splits;
    return body;
}

}  // namespace

// A change made by one member through the server reaches the other member's coordinator over the
// real event stream and invalidates the group's queries.
TEST(RealtimeEndToEnd, AnotherMembersExpenseInvalidatesTheGroup) {
    test::ServerProcess server;
    server.start();
    auto ana = testsupport::signUp(server.origin(), QStringLiteral("Ana"));
    auto bo = testsupport::signUp(server.origin(), QStringLiteral("Bo"));

    const QString groupId = QStringLiteral("g-rt");
    runTask(ana->client->request(
        QStringLiteral("POST"), QStringLiteral("/groups"),
        {.body =
             api::GroupCreate({.id = groupId, .name = "Trip", .type = "trip", .currency = "EUR"}).toJson()}));
    runTask(ana->api->addFriend(
        api::AddFriendInput({.name = QStringLiteral("Bo"), .email = QStringLiteral("bo@example.org")})));
    runTask(ana->api->addGroupMember(groupId, api::AddGroupMemberInput({.memberUserId = bo->user->id()})));

    StaticSession session(api::SessionState{api::SessionStatus::authed, bo->user, false});
    std::vector<CacheEvent> events;
    // No transport is set here, so the coordinator opens its stream to the server process. The
    // events vector is declared before the coordinator and therefore outlives the callback that
    // refers to it.
    RealtimeCoordinator::Dependencies deps;
    deps.session = &session;
    deps.client = bo->client.get();
    deps.applyEvent = [&events](const CacheEvent& event) { events.push_back(event); };
    RealtimeCoordinator coordinator(std::move(deps));
    coordinator.start();
    // True once the coordinator is running; it does not show that the stream is open, hence the
    // retries below.
    ASSERT_TRUE(coordinator.isConnected());

    // The stream opens asynchronously: keep adding expenses until one is announced.
    const auto announced = [&events] {
        for (const auto& event : events) {
            if (const auto* change = std::get_if<RealtimeChange>(&event);
                change && change->type == "expense.created") {
                return true;
            }
        }
        return false;
    };
    // An expense posted before the stream is open may go unannounced, so each round posts a new
    // one under its own id (e-0, e-1 and so on) and waits up to 1.5 s. Forty rounds bound that
    // waiting at 60 s.
    for (int i = 0; i < 40 && !announced(); ++i) {
        runTask(
            ana->client->request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                 {.body = groupExpense(QStringLiteral("e-%1").arg(i), groupId,
                                                       ana->user->id(), {ana->user->id(), bo->user->id()})}));
        test::waitUntil(announced, std::chrono::milliseconds(1500));
    }
    ASSERT_TRUE(announced());

    // Will point into events, so nothing may be appended while it is in use; the code below runs
    // no tasks and does not wait.
    const RealtimeChange* change = nullptr;
    for (const auto& event : events) {
        if (const auto* c = std::get_if<RealtimeChange>(&event); c && c->type == "expense.created") {
            change = c;
            break;
        }
    }
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->groupId, groupId);
    // Invalidation works by key prefix: the group's detail and the dashboard must be covered.
    const QList<QueryKey> keys = invalidationsFor(*change);
    // The invalidation key must be the prefix: ["group"] or ["group","g-rt"] would cover the
    // group's detail, a longer key would not.
    const auto covered = [&keys](const QueryKey& watched) {
        return std::any_of(keys.begin(), keys.end(),
                           [&](const QueryKey& k) { return k.isPrefixOf(watched); });
    };
    EXPECT_TRUE(covered(QueryKeys::group(groupId)));
    EXPECT_TRUE(covered(QueryKeys::dashboard()));
    // Shows that the change invalidates selectively and does not simply refresh everything.
    EXPECT_FALSE(covered(QueryKeys::wallets()));
}
