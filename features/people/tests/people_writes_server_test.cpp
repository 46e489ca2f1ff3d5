/*
 * Runs the people feature's writes, queries and list streams against a server process and checks
 * what a watching screen would find in the cache afterwards. The fixture signs up two accounts,
 * links them as friends and group members, and hands the first one's write objects a sink that
 * records events before passing them to the cache. Tests watch a query, run a write, then read the
 * cache at once, with no further wait, so they also prove that the refetch ends before the write
 * does. Data posted straight through the API skips the sink, and the cache shows it after an
 * explicit refresh or a later fetch. One test without a server covers how failures turn into text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/group_view.h"
#include "features/people/public/people_lists.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/translator.h"
#include "platform/providers/provider.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace tobrix::people;
using test::runTask;

namespace {

using Account = data::testsupport::ServerAccount;
using data::testsupport::signUp;

// Sends the request straight through the account's client, past the write objects and their sink.
// No cache event follows, so a query that is already watched keeps its old data until something
// refreshes it.
void post(Account& account, const QString& path, const core::Json& body) {
    runTask(account.client->request(QStringLiteral("POST"), path, {.body = body}));
}

// Builds the body of an expense split by exact amounts. The total is summed from the shares, so
// the two cannot disagree: shares of 500 and 500 give an amount of 1000 cents.
core::Json groupExpense(const QString& id, const QString& groupId, const QString& payer,
                        const QList<std::pair<QString, qint64>>& shares) {
    QList<api::SplitInput> splits;
    qint64 total = 0;
    for (const auto& [userId, cents] : shares) {
        splits.append(api::SplitInput({.userId = userId, .inviteEmail = std::nullopt, .amountCents = cents}));
        total += cents;
    }
    return api::ExpenseCreate({.id = id,
                               .groupId = groupId,
                               .friendId = std::nullopt,
                               .description = QStringLiteral("Dinner"),
                               .amountCents = total,
                               .currency = QStringLiteral("EUR"),
                               .category = QStringLiteral("food"),
                               .paidById = payer,
                               .splitMode = QStringLiteral("exact"),
                               .note = std::nullopt,
                               .occurredAt = QStringLiteral("2026-03-01T10:00:00.000Z"),
                               .splits = splits})
        .toJson();
}

// Returns the query with its fetch wrapped so that each run raises the counter. The key stays as
// it was, so the counted query and the plain one name the same cache entry. The wrapper holds the
// counter by reference, so the counter must outlive every fetch.
template <typename T>
data::QueryDef<T> counted(data::QueryDef<T> def, int& fetches) {
    // Copied out before the field is overwritten, so that the wrapper calls the original fetch and
    // not itself.
    auto fetch = def.fetch;
    def.fetch = [fetch, &fetches] {
        ++fetches;
        return fetch();
    };
    return def;
}

// Ana, Bo and a group they share on the real stand-in server. Ana's query client keeps its cache
// in a real database file and hears of her writes through the writes' sink.
class PeopleWritesServerTest : public ::testing::Test {
  protected:
    // Builds the shared state in the order it depends on: server, accounts, group, friendship,
    // membership, then the write objects. The translator gets an empty catalog, so looking up a
    // text gives back its key, and the tests compare keys.
    PeopleWritesServerTest() : strings_(l10n::MessageCatalog(), std::nullopt, false, QStringLiteral("en")) {
        server_.start();
        ana_ = signUp(server_.origin(), QStringLiteral("Ana"));
        bo_ = signUp(server_.origin(), QStringLiteral("Bo"));
        post(*ana_, QStringLiteral("/groups"),
             api::GroupCreate({.id = kGroup, .name = "Trip", .type = "trip", .currency = "EUR"}).toJson());
        // Bo becomes Ana's friend before she adds him to the group, because the membership is
        // meant for a person she already knows. These calls use the API directly and leave events_
        // empty.
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));
        runTask(ana_->api->addGroupMember(kGroup, api::AddGroupMemberInput({.memberUserId = bo_->id})));
        // The event is recorded first, so it is kept even if applying it fails. Handing back the
        // result of apply lets a write wait for the refetches its event causes, which the tests
        // rely on when they read the cache straight after a write.
        const auto sink = [this](data::CacheEvent event) {
            events_.push_back(event);
            return cache_.apply(event);
        };
        friends_ = std::make_unique<FriendWrites>(*ana_->api, sink);
        groups_ = std::make_unique<GroupWrites>(*ana_->api, sink);
    }
    // The subscriptions must end before the stores they depend on are closed. Member destruction
    // alone would be too late for that, since it starts after this body has run.
    ~PeopleWritesServerTest() override {
        watches_.clear();
        stores_.close();
    }

    // Watches the query as a screen would and waits until its first run has ended (a write's
    // refetch joins a run still in flight instead of starting a new one).
    template <typename T>
    void watch(data::QueryDef<T> def) {
        // The callback does nothing because the tests read the state with peek. What counts is the
        // subscription, which keeps the query watched until the destructor clears the list.
        watches_.push_back(cache_.queryValue(def, &context_, [](const data::QueryState<T>&) {}));
        ASSERT_TRUE(test::waitUntil([&] {
            const auto state = cache_.peek(def);
            return state.hasData && !state.fetching;
        }));
    }

    // Records a payment outside any group, from Ana to Bo, without telling the cache. It must come
    // before the first watch, or be followed by something that refetches, for a view to show it.
    QString settleFromAnaToBo(const QString& id, qint64 cents) {
        post(*ana_, QStringLiteral("/settlements"),
             api::SettlementCreate({.id = id,
                                    .groupId = std::nullopt,
                                    .fromUserId = ana_->id,
                                    .toUserId = bo_->id,
                                    .amountCents = cents,
                                    .currency = QStringLiteral("EUR"),
                                    .note = std::nullopt,
                                    .occurredAt = QStringLiteral("2026-03-02T10:00:00.000Z")})
                 .toJson());
        return id;
    }

    const QString kGroup = QStringLiteral("g-people");
    l10n::Translator strings_;
    test::ServerProcess server_;
    std::unique_ptr<Account> ana_;
    std::unique_ptr<Account> bo_;
    data::testsupport::LocalStores stores_;
    // Refers to the cache inside stores_, so it is usable only as long as stores_ lives.
    data::QueryClient& cache_ = stores_.cache;
    std::unique_ptr<FriendWrites> friends_;
    std::unique_ptr<GroupWrites> groups_;
    // Holds the events in the order the sink received them. The newest tells what the last write
    // announced, and an unchanged size shows that a refused write announced nothing.
    std::vector<data::CacheEvent> events_;
    QObject context_;
    std::vector<platform::Subscription> watches_;
};

// Expects at least one recorded event, since back() on an empty vector is undefined. If the newest
// event is of another kind, std::get throws and the test fails.
data::EntityChanged lastChange(const std::vector<data::CacheEvent>& events) {
    return std::get<data::EntityChanged>(events.back());
}

}  // namespace

// Each write reaches the service, then the cache: the watched query was refetched and shows the
// change by the time the write completes.
TEST_F(PeopleWritesServerTest, GroupWritesRefreshTheWatchedGroupBeforeTheyComplete) {
    int fetches = 0;
    const auto def = counted(groupQuery(*ana_->api, kGroup), fetches);
    watch(def);
    // Reads the cache anew on each call, so it gives the state after the latest refetch. The query
    // must have been watched first, as the data is dereferenced unchecked.
    const auto group = [&] { return *cache_.peek(def).data; };
    const auto memberNamed = [&](const QString& name) -> std::optional<api::GroupMember> {
        // Kept in a named local so that the detail stays alive for the whole loop over its
        // members.
        const api::GroupDetail detail = group();
        for (const auto& member : detail.members()) {
            if (member.name() == name) {
                return member;
            }
        }
        return std::nullopt;
    };

    // The write and its check are stored as functions, so they run when their turn comes and not
    // when the table is built. That lets a step look up a member whom an earlier step created.
    struct Step {
        const char* name;
        std::function<QCoro::Task<>()> write;
        std::function<bool()> shows;
        data::ChangedKind kind;
    };
    // The order matters: Pat must be added before the rename to Patty, and Patty must exist before
    // the removal. Likewise the restore undoes the archiving just before it.
    const std::vector<Step> steps{
        {"add by name", [&] { return groups_->addByName(kGroup, QStringLiteral("Pat")); },
         [&] { return memberNamed("Pat").has_value(); }, data::ChangedKind::group},
        {"rename a member",
         [&] { return groups_->renameMember(kGroup, memberNamed("Pat")->ref(), QStringLiteral("Patty")); },
         [&] { return memberNamed("Patty").has_value(); }, data::ChangedKind::group},
        {"remove a member", [&] { return groups_->removeMember(kGroup, memberNamed("Patty")->ref()); },
         [&] { return !memberNamed("Patty").has_value(); }, data::ChangedKind::group},
        {"rename", [&] { return groups_->rename(kGroup, QStringLiteral("Ski trip")); },
         [&] { return group().group().name() == "Ski trip"; }, data::ChangedKind::group},
        {"archive", [&] { return groups_->setArchived(kGroup, true); },
         [&] { return group().group().archived(); }, data::ChangedKind::group},
        {"restore", [&] { return groups_->setArchived(kGroup, false); },
         [&] { return !group().group().archived(); }, data::ChangedKind::group},
    };
    for (const Step& step : steps) {
        const int before = fetches;
        runTask(step.write());
        // Asks for at least one more fetch than before, not for an exact number, so an additional
        // refetch does not fail the step.
        EXPECT_GT(fetches, before) << step.name;
        EXPECT_TRUE(step.shows()) << step.name;
        EXPECT_EQ(lastChange(events_).kind, step.kind) << step.name;
        EXPECT_EQ(lastChange(events_).id, kGroup) << step.name;
    }

    // An expense of the group, deleted through the group's writes.
    post(*ana_, QStringLiteral("/expenses"),
         groupExpense("e-del", kGroup, ana_->id, {{ana_->id, 500}, {bo_->id, 500}}));
    // The expense was posted past the sink, so the watched group learns of it through this
    // refresh. The counter is read afterwards, so that the refresh is not mistaken for the
    // deletion's refetch.
    runTask(cache_.refresh(def.key));
    ASSERT_EQ(group().activity().size(), 1);
    const int before = fetches;
    runTask(groups_->deleteExpense(QStringLiteral("e-del")));
    EXPECT_GT(fetches, before);
    EXPECT_TRUE(group().activity().isEmpty());
    // The event names the expense and not the group, yet the group query was refetched, so an
    // expense change has to reach the group's entry too.
    EXPECT_EQ(lastChange(events_).kind, data::ChangedKind::expense);
}

TEST_F(PeopleWritesServerTest, AddingAKnownPersonAndTheFriendWrites) {
    // Cy is Ana's friend, so Ana knows Cy and can add Cy to the trip.
    auto cy = signUp(server_.origin(), QStringLiteral("Cy"));
    runTask(
        ana_->api->addFriend(api::AddFriendInput({.name = "Cy", .email = QStringLiteral("cy@example.org")})));
    watch(knownPeopleQuery(*ana_->api));
    int groupFetches = 0;
    const auto trip = counted(groupQuery(*ana_->api, kGroup), groupFetches);
    watch(trip);
    // Bo is already a member of the trip, so Cy is the one person left to suggest.
    const QList<api::KnownPerson> suggestions =
        inviteSuggestions(*cache_.peek(knownPeopleQuery(*ana_->api)).data, cache_.peek(trip).data->members());
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_EQ(suggestions[0].userId(), cy->id);
    runTask(groups_->addKnown(kGroup, cy->id));
    // Ana, Bo and now Cy, read without waiting because the write ends after its refetch.
    EXPECT_EQ(cache_.peek(trip).data->members().size(), 3);

    int friendFetches = 0;
    const auto list = counted(friendsQuery(*ana_->api), friendFetches);
    watch(list);
    // Finds Bo's row in the current list and throws if it is gone. The archiving check below
    // therefore also proves that an archived friend stays in this list.
    const auto boRow = [&] {
        const api::FriendsResponse answer = *cache_.peek(list).data;
        for (const auto& row : answer.byCurrency()) {
            if (row.id() == bo_->id) {
                return row;
            }
        }
        throw std::runtime_error("Bo is not listed");
    };
    int before = friendFetches;
    runTask(friends_->setArchived(bo_->id, true));
    EXPECT_GT(friendFetches, before);
    // The flag is optional, and a missing one counts as not archived.
    EXPECT_TRUE(boRow().archived().value_or(false));
    EXPECT_EQ(lastChange(events_).kind, data::ChangedKind::friend_);
    runTask(friends_->setArchived(bo_->id, false));
    EXPECT_FALSE(boRow().archived().value_or(false));

    // Only a person added by name can be renamed.
    runTask(ana_->api->addFriend(api::AddFriendInput({.name = "Pat"})));
    // Pat was added through the API directly, so the list must be refreshed before it can show the
    // new row. The id is not known here and is looked up by name.
    runTask(cache_.refresh(list.key));
    QString patId;
    const api::FriendsResponse withPat = *cache_.peek(list).data;
    for (const auto& row : withPat.byCurrency()) {
        if (row.name() == "Pat") {
            patId = row.id();
        }
    }
    ASSERT_FALSE(patId.isEmpty());
    before = friendFetches;
    runTask(friends_->rename(patId, QStringLiteral("Patricia")));
    EXPECT_GT(friendFetches, before);
    bool renamed = false;
    const api::FriendsResponse afterRename = *cache_.peek(list).data;
    for (const auto& row : afterRename.byCurrency()) {
        // Id and name must match in the same row, so the check proves that Pat's own entry changed
        // and that no new person took the name.
        renamed = renamed || (row.id() == patId && row.name() == "Patricia");
    }
    EXPECT_TRUE(renamed);
}

TEST_F(PeopleWritesServerTest, PaymentsAreUpdatedAndDeletedThroughTheFriendWrites) {
    // Posted before the query is first watched, so the first fetch already contains the payment
    // and no refresh is needed.
    settleFromAnaToBo(QStringLiteral("p-1"), 1500);
    int fetches = 0;
    const auto def = counted(friendQuery(*ana_->api, bo_->id), fetches);
    watch(def);
    const auto view = [&] { return FriendView(*cache_.peek(def).data, QStringLiteral("EUR")); };
    // Money Ana paid to Bo raises the balance on her side, so 1500 cents paid show as plus 1500.
    ASSERT_EQ(view().primaryBalance(), (core::FriendBalance{"EUR", 1500}));

    const api::SettlementUpdate update({.amountCents = 2000,
                                        .currency = QStringLiteral("EUR"),
                                        .occurredAt = QStringLiteral("2026-03-02T10:00:00.000Z"),
                                        .note = api::Patch<QString>::set(QStringLiteral("cash")),
                                        .fromUserId = ana_->id,
                                        .toUserId = bo_->id});
    int before = fetches;
    runTask(friends_->updateSettlement(QStringLiteral("p-1"), update));
    EXPECT_GT(fetches, before);
    // The new amount replaces the old one: the balance is 2000, not 1500 + 2000 = 3500.
    EXPECT_EQ(view().primaryBalance(), (core::FriendBalance{"EUR", 2000}));
    EXPECT_EQ(lastChange(events_).kind, data::ChangedKind::settlement);

    before = fetches;
    runTask(friends_->deleteSettlement(QStringLiteral("p-1")));
    EXPECT_GT(fetches, before);
    EXPECT_TRUE(view().isEmpty());

    settleFromAnaToBo(QStringLiteral("p-2"), 700);
    // This payment belongs to no group, so the group writes must be able to delete it by its id
    // alone.
    runTask(groups_->deleteSettlement(QStringLiteral("p-2")));
    EXPECT_TRUE(view().isEmpty());
}

// A refused write reaches nobody's cache, and its message names the refusal.
TEST_F(PeopleWritesServerTest, DeletingSomeoneElsesExpenseIsRefusedAsNotOwn) {
    // Bo creates and pays this expense, while both write objects under test act for Ana. Her share
    // of 300 does not make it hers to delete.
    post(*bo_, QStringLiteral("/expenses"),
         groupExpense("e-bo", kGroup, bo_->id, {{ana_->id, 300}, {bo_->id, 300}}));
    const size_t eventsBefore = events_.size();
    for (const auto& write : std::vector<std::function<QCoro::Task<>()>>{
             [&] { return friends_->deleteExpense(QStringLiteral("e-bo")); },
             [&] { return groups_->deleteExpense(QStringLiteral("e-bo")); }}) {
        try {
            runTask(write());
            // Reached only when the deletion did not throw. The failure is not fatal, so the loop
            // still tries the other write object.
            ADD_FAILURE() << "the deletion was accepted";
        } catch (const api::ApiError& error) {
            EXPECT_EQ(error.code(), "notOwn");
            // The empty catalog returns the key, which shows that the text chosen was the one for
            // the refusal and not the given fallback.
            EXPECT_EQ(writeErrorText(strings_, error, QStringLiteral("common.deleteFailed")),
                      "errors.notOwn");
            // The same error is passed as an exception pointer and must give the same text.
            // std::current_exception() refers to it only while this handler is running.
            EXPECT_EQ(writeErrorText(strings_, std::current_exception(), QStringLiteral("x")),
                      "errors.notOwn");
        }
    }
    EXPECT_EQ(events_.size(), eventsBefore);
}

// The catalog holds two texts and leaves out the fallback key, so a case that falls back yields
// the key itself, "common.deleteFailed".
TEST(WriteErrorTextTest, ChoosesByTheKindOfFailure) {
    const l10n::Translator strings(l10n::MessageCatalog({{"common.needsInternet", "Needs a connection"},
                                                         {"errors.notOwn", "Not yours"}}),
                                   std::nullopt, false, QStringLiteral("en"));
    const QString fallback = QStringLiteral("common.deleteFailed");
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString expected;
    };
    // Status 0 stands for no answer and gets the connection text, whatever the code says. A code
    // with an entry under "errors." gets that entry: notOwn gives "Not yours". The code conflict
    // has no entry, so it falls back, as do a foreign exception and a null pointer.
    const Case cases[] = {
        {"offline", std::make_exception_ptr(api::OfflineError()), "Needs a connection"},
        {"no answer", std::make_exception_ptr(api::ApiError(QStringLiteral("timeout"), 0)),
         "Needs a connection"},
        {"a known code", std::make_exception_ptr(api::ApiError(QStringLiteral("notOwn"), 403)), "Not yours"},
        {"an unknown code", std::make_exception_ptr(api::ApiError(QStringLiteral("conflict"), 409)),
         fallback},
        {"not a service error", std::make_exception_ptr(std::runtime_error("boom")), fallback},
        {"nothing thrown", std::exception_ptr(), fallback},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writeErrorText(strings, c.error, fallback), c.expected) << c.name;
    }
}

// The screens' streams through the container, and the pull-to-refresh of the people screen.
TEST_F(PeopleWritesServerTest, TheListStreamsFollowARefreshOfBoth) {
    api::MemoryTokenStore tokens;
    // The container gets the fixture's own cache and API in shared pointers whose deleters do
    // nothing. stores_ and ana_ remain the owners, and an ordinary deleter would destroy both
    // objects a second time.
    platform::ProviderContainer container(
        {platform::ProviderContainer::overrideWith(data::queryClientProvider,
                                                   std::shared_ptr<data::QueryClient>(&cache_, [](auto*) {})),
         platform::ProviderContainer::overrideWith(
             data::apiProvider, std::shared_ptr<api::TobrixApi>(ana_->api.get(), [](auto*) {}))});
    QObject screen;
    // The callbacks write into these two by reference. They are declared before the subscriptions,
    // so they are destroyed after them and no callback can outlive its target.
    std::optional<api::FriendsResponse> friends;
    std::optional<QList<api::GroupSummary>> groups;
    const platform::Subscription friendsWatch =
        friendsProvider(container, &screen,
                        [&](const data::QueryState<api::FriendsResponse>& state) { friends = state.data; });
    const platform::Subscription groupsWatch =
        groupsProvider(container, &screen,
                       [&](const data::QueryState<QList<api::GroupSummary>>& state) { groups = state.data; });
    // Waits until both queries are idle, not just until data is there. A refresh that joined a run
    // still in flight could miss the friend and the group added below.
    ASSERT_TRUE(test::waitUntil([&] {
        return friends && groups && !cache_.peek(friendsQuery(*ana_->api)).fetching &&
               !cache_.peek(groupsQuery(*ana_->api)).fetching;
    }));
    ASSERT_EQ(friends->byCurrency().size(), 1);
    ASSERT_EQ(groups->size(), 1);

    // Changes the cache has not heard of arrive with the refresh.
    runTask(ana_->api->addFriend(api::AddFriendInput({.name = "Pat"})));
    post(*ana_, QStringLiteral("/groups"),
         api::GroupCreate({.id = "g-flat", .name = "Flat", .type = "flatshare", .currency = "EUR"}).toJson());
    runTask(refreshPeople(container));
    // The cache can be checked at once because refreshPeople ends after both refetches: Bo and
    // Pat, then Trip and Flat.
    EXPECT_EQ(cache_.peek(friendsQuery(*ana_->api)).data->byCurrency().size(), 2);
    EXPECT_EQ(cache_.peek(groupsQuery(*ana_->api)).data->size(), 2);
    // The streams may deliver later than the cache changes, so their copies are waited for.
    ASSERT_TRUE(test::waitUntil([&] { return friends->byCurrency().size() == 2 && groups->size() == 2; }));

    std::optional<api::FriendDetail> detail;
    const platform::Subscription friendWatch =
        friendDetailProvider(container, bo_->id, &screen,
                             [&](const data::QueryState<api::FriendDetail>& state) { detail = state.data; });
    ASSERT_TRUE(test::waitUntil([&] { return detail.has_value(); }));
    EXPECT_EQ(detail->friendInfo().name(), "Bo");
}
