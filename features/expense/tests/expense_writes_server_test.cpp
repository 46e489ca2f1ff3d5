/*
 * Runs the expense writes against a server process and checks both sides of each write: what the
 * server stores and what the cache is told. The fixture signs up two accounts, puts them in one
 * group and records each cache event before handing it to Ana's query cache. One test rewrites an
 * expense and reads it back through the API. The other adds a person while the group query is
 * watched and expects the refetch to be over when the write completes. Both end with a refused
 * write that must leave the event count unchanged.
 */
#include <gtest/gtest.h>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "data/src/query/query_key.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/expense/src/state/expense_writes.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::expense;
using test::runTask;

namespace {

QString writesLabel(const QString& key) {
    return QStringLiteral("categories.") + key;
}

using Account = data::testsupport::ServerAccount;
using data::testsupport::signUp;

// Builds the value addPerson is expected to return for a registered member: the account id serves
// as both ref and userId, and there is no invite email. A nameless account gets an empty name.
Participant participant(const Account& account) {
    return Participant{account.id, account.id, std::nullopt, account.user->name().value_or(QString())};
}

// Ana and Bo share a group on the real stand-in server; Ana's query client keeps her cache in a
// real database file and hears of her writes through the writes' cache-event sink.
class ExpenseWritesServerTest : public ::testing::Test {
  protected:
    // The order matters: the accounts need the running server's origin, and the membership needs
    // both the group and Bo's id.
    ExpenseWritesServerTest() {
        server_.start();
        ana_ = signUp(server_.origin(), QStringLiteral("Ana"));
        bo_ = signUp(server_.origin(), QStringLiteral("Bo"));
        runTask(ana_->client->request(
            QStringLiteral("POST"), QStringLiteral("/groups"),
            {.body = api::GroupCreate({.id = kGroup, .name = "Trip", .type = "trip", .currency = "EUR"})
                         .toJson()}));
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));
        runTask(ana_->api->addGroupMember(kGroup, api::AddGroupMemberInput({.memberUserId = bo_->id})));
        // The event is recorded first, then the cache's own result is returned, so the writes can
        // wait for the refetches an event causes.
        writes_ = std::make_unique<ExpenseWrites>(*ana_->api, [this](data::CacheEvent event) {
            events_.push_back(event);
            return cache_.apply(event);
        });
    }
    // Closes the stores while the accounts and the server still exist; the members are destroyed
    // only after this body.
    ~ExpenseWritesServerTest() override { stores_.close(); }

    // Each call gives a new definition under the same key, so watching and peeking meet in one
    // cache entry. The fetcher counts its runs, which is how a test sees a refetch.
    data::QueryDef<api::GroupDetail> groupQuery() {
        return {data::QueryKeys::group(kGroup),
                [this] {
                    ++groupFetches_;
                    return ana_->api->groupDetail(kGroup);
                },
                [](const core::Json& json) { return api::GroupDetail::fromJson(json); },
                [](const api::GroupDetail& detail) { return detail.toJson(); }};
    }

    const QString kGroup = QStringLiteral("g-writes");
    // Declared before the accounts and the stores, so it is destroyed after them.
    test::ServerProcess server_;
    std::unique_ptr<Account> ana_;
    std::unique_ptr<Account> bo_;
    data::testsupport::LocalStores stores_;
    // Refers into stores_, so it must stay declared after it.
    data::QueryClient& cache_ = stores_.cache;
    std::unique_ptr<ExpenseWrites> writes_;
    std::vector<data::CacheEvent> events_;
    int groupFetches_ = 0;
};

}  // namespace

TEST_F(ExpenseWritesServerTest, UpdateClearsTheNoteAndChangesTheSplit) {
    test::VirtualTime clock(1772359872345);
    const QList<ParticipantShare> equal{{participant(*ana_), 1000}, {participant(*bo_), 1000}};
    const api::ExpenseCreate created =
        groupExpenseBody(2000, QStringLiteral("food"), writesLabel, QStringLiteral("EUR"),
                         QStringLiteral("2026-02-27"), QStringLiteral("Dinner"), kGroup,
                         QStringLiteral("e-writes"), QStringLiteral("with tip"), clock, ana_->id, equal);
    // Sent through the plain client rather than writes_, so no cache event is recorded and the
    // single event expected later can come only from the update.
    runTask(ana_->client->request(QStringLiteral("POST"), QStringLiteral("/expenses"),
                                  {.body = created.toJson()}));
    // Makes sure there is a note to clear; without it the later check would pass on an expense
    // that never had one.
    ASSERT_EQ(runTask(ana_->api->expenseDetail(created.id())).note(), QStringLiteral("with tip"));

    // The shares add up to the new total: 500 + 2500 = 3000.
    const QList<ParticipantShare> custom{{participant(*ana_), 500}, {participant(*bo_), 2500}};
    // A note of blanks only clears the stored one. The reprice carries total, currency, payer and
    // shares together, so the payer moves from Ana to Bo in the same write.
    const api::ExpenseUpdate update =
        expenseUpdateBody(QString(), QStringLiteral("food"), writesLabel, QStringLiteral("2026-02-27"),
                          QStringLiteral("Dinner"), QStringLiteral("  "), clock,
                          GroupReprice{3000, QStringLiteral("EUR"), bo_->id, custom});
    runTask(writes_->update(created.id(), update));

    const api::ExpenseDetail detail = runTask(ana_->api->expenseDetail(created.id()));
    EXPECT_FALSE(detail.note().has_value());
    EXPECT_EQ(detail.amountCents(), 3000);
    EXPECT_EQ(detail.paidBy().id(), bo_->id);
    // Keyed by user id, so the order of the server's lines doesn't matter. A line without a user
    // id would land under the empty key and fail the comparison.
    QMap<QString, qint64> split;
    for (const auto& line : detail.splits()) {
        split.insert(line.userId().value_or(QString()), line.amountCents());
    }
    EXPECT_EQ(split, (QMap<QString, qint64>{{ana_->id, 500}, {bo_->id, 2500}}));
    ASSERT_EQ(events_.size(), 1u);
    const auto* changed = std::get_if<data::EntityChanged>(&events_[0]);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->kind, data::ChangedKind::expense);
    EXPECT_EQ(changed->id, created.id());

    // A refused update tells the cache nothing.
    try {
        runTask(writes_->update(QStringLiteral("no-such-expense"), update));
        // Reached only if nothing was thrown. The catch, unlike EXPECT_THROW, can also check the
        // status.
        ADD_FAILURE() << "the update was accepted";
    } catch (const api::ApiError& error) {
        EXPECT_EQ(error.status(), 404);
    }
    EXPECT_EQ(events_.size(), 1u);
}

TEST_F(ExpenseWritesServerTest, AddPersonGivesTheNewMemberAfterTheWatchedGroupIsFresh) {
    int states = 0;
    QObject context;
    // The subscription lives until the test ends, so the group query is still watched when
    // addPerson sends its event.
    const platform::Subscription watch = cache_.queryValue(
        groupQuery(), &context, [&states](const data::QueryState<api::GroupDetail>&) { ++states; });
    // Until the first run has ended: a refetch asked for while it runs joins it.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto state = cache_.peek(groupQuery());
        return state.hasData && !state.fetching;
    }));
    // Taken once the first load is over, so a higher count afterwards means a new fetch: from 1,
    // say, to at least 2.
    const int fetchesBefore = groupFetches_;

    const QList<Participant> members = runTask(writes_->addPerson(kGroup, QStringLiteral("Sam")));
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(members[0], participant(*ana_));
    EXPECT_EQ(members[1], participant(*bo_));
    const Participant& sam = members[2];
    EXPECT_EQ(sam.name, "Sam");
    ASSERT_TRUE(sam.userId.has_value());  // a placeholder person with an id of its own
    EXPECT_FALSE(sam.userId->isEmpty());
    EXPECT_EQ(sam.ref, *sam.userId);
    EXPECT_FALSE(sam.inviteEmail.has_value());

    // The watched group query was refetched before addPerson completed.
    EXPECT_GT(groupFetches_, fetchesBefore);
    // Peeked without any further wait: the new member must already be in the cache when
    // addPerson's task has ended.
    const auto state = cache_.peek(groupQuery());
    ASSERT_TRUE(state.data.has_value());
    EXPECT_EQ(state.data->members().size(), 3);
    EXPECT_EQ(state.data->members().last().name(), "Sam");

    // Adding nobody: the service refuses and nothing is sent to the cache.
    const size_t eventsBefore = events_.size();
    // A name of blanks only is refused. The count is compared with the one just before, since
    // adding Sam may already have recorded events.
    EXPECT_THROW(runTask(writes_->addPerson(kGroup, QStringLiteral("  "))), api::ApiError);
    EXPECT_EQ(events_.size(), eventsBefore);
}
