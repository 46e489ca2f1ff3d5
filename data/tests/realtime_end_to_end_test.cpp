#include <gtest/gtest.h>

#include <map>

#include "api/src/dto/requests_records.h"
#include "api/src/tobrix_api.h"
#include "data/src/query/cache_event.h"
#include "data/src/realtime/realtime_coordinator.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace tobrix::data;
using test::runTask;

namespace {

class StaticSession final : public api::SessionSource {
  public:
    explicit StaticSession(api::SessionState state) : state_(std::move(state)) {}
    api::SessionState current() const override { return state_; }

  private:
    api::SessionState state_;
};

struct Person {
    api::MemoryTokenStore tokens;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
    std::shared_ptr<const api::AuthUser> user;
};

std::unique_ptr<Person> join(const QString& origin, const QString& name, const QString& email) {
    auto p = std::make_unique<Person>();
    p->client = std::make_unique<api::ApiClient>(api::ApiConfig{origin}, p->tokens);
    p->api = std::make_unique<api::TobrixApi>(*p->client);
    const api::RegisterInput input({.name = name, .email = email, .password = "correct horse", .locale = "en"});
    const auto session = runTask(p->api->registerAccount(input));
    runTask(p->tokens.setTokens(session.accessToken(), session.refreshToken()));
    p->user = std::make_shared<const api::AuthUser>(session.user());
    return p;
}

core::Json groupExpense(const QString& id, const QString& groupId, const QString& payer,
                        const QStringList& members) {
    core::Json body = core::Json::object();
    body["id"] = id.toStdString();
    body["groupId"] = groupId.toStdString();
    body["friendId"] = nullptr;
    body["description"] = "Tickets";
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
    auto ana = join(server.origin(), QStringLiteral("Ana"), QStringLiteral("ana@example.org"));
    auto bo = join(server.origin(), QStringLiteral("Bo"), QStringLiteral("bo@example.org"));

    const QString groupId = QStringLiteral("g-rt");
    runTask(ana->client->request(QStringLiteral("POST"), QStringLiteral("/groups"),
                                 {.body = api::GroupCreate({.id = groupId,
                                                            .name = "Trip",
                                                            .type = "trip",
                                                            .currency = "EUR"})
                                              .toJson()}));
    runTask(ana->api->addFriend(api::AddFriendInput({.name = QStringLiteral("Bo"), .email = QStringLiteral("bo@example.org")})));
    runTask(ana->api->addGroupMember(groupId, api::AddGroupMemberInput({.memberUserId = bo->user->id()})));

    StaticSession session(api::SessionState{api::SessionStatus::authed, bo->user, false});
    std::vector<CacheEvent> events;
    RealtimeCoordinator::Dependencies deps;
    deps.session = &session;
    deps.client = bo->client.get();
    deps.applyEvent = [&events](const CacheEvent& event) { events.push_back(event); };
    RealtimeCoordinator coordinator(std::move(deps));
    coordinator.start();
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
    for (int i = 0; i < 40 && !announced(); ++i) {
        runTask(
            ana->client->request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                 {.body = groupExpense(QStringLiteral("e-%1").arg(i), groupId,
                                                       ana->user->id(), {ana->user->id(), bo->user->id()})}));
        test::waitUntil(announced, std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(announced());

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
    const auto covered = [&keys](const QueryKey& watched) {
        return std::any_of(keys.begin(), keys.end(),
                           [&](const QueryKey& k) { return k.isPrefixOf(watched); });
    };
    EXPECT_TRUE(covered(QueryKeys::group(groupId)));
    EXPECT_TRUE(covered(QueryKeys::dashboard()));
    EXPECT_FALSE(covered(QueryKeys::wallets()));
}
