/*
 * Runs wallet writes for two signed-up accounts against a live server process and checks both what
 * the server stored and what the client cache was told. A write made through either account's
 * WalletWrites ends in a sink that records the event in events_ and passes it to the one shared
 * cache_. expectOneEvent then checks that exactly one event arrived and empties the list, so the
 * next write is judged alone. Where a query is being watched, tests peek at the cache as soon as
 * runTask returns; otherwise they ask the server again through detail().
 */
#include <gtest/gtest.h>

#include "api/src/api_client.h"
#include "api/src/dto/invites_records.h"
#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "core/src/time/zone_rules.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "data/tests/local_stores.h"
#include "data/tests/server_account.h"
#include "features/wallet/public/wallet_providers.h"
#include "features/wallet/public/wallet_queries.h"
#include "features/wallet/public/wallet_tx_form.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::wallet;
using test::runTask;

namespace {

using Account = data::testsupport::ServerAccount;
using data::testsupport::signUp;

// Ana owns a savings wallet that Bo belongs to, on the real stand-in server. Ana's query client
// keeps its cache in a real database file and hears of her writes through the writes' sink.
class WalletWritesServerTest : public ::testing::Test {
  protected:
    // The server has to be up before anyone signs up. The wallet, the friendship and the
    // membership are made through Ana's client and api rather than through WalletWrites, so
    // events_ is still empty when a test body begins.
    WalletWritesServerTest() {
        server_.start();
        ana_ = signUp(server_.origin(), QStringLiteral("Ana"));
        bo_ = signUp(server_.origin(), QStringLiteral("Bo"));
        runTask(ana_->client->request(QStringLiteral("POST"), QStringLiteral("/wallets"),
                                      {.body = api::WalletCreate({.id = kWallet,
                                                                  .name = "Holiday",
                                                                  .kind = "savings_group",
                                                                  .currency = "EUR",
                                                                  .targetAmountCents = 50000,
                                                                  .startingAmountCents = std::nullopt})
                                                   .toJson()}));
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));
        runTask(ana_->api->addWalletMember(
            kWallet, api::AddWalletMemberInput({.memberUserId = bo_->id, .viewScope = "all"})));
        anaWrites_ = writesOf(*ana_);
        boWrites_ = writesOf(*bo_);
    }
    ~WalletWritesServerTest() override { stores_.close(); }

    // Both accounts get the same sink, so a write by Bo also reaches the cache that holds Ana's
    // queries. The event is recorded before it is applied, and the result of apply goes back to
    // WalletWrites. The lambda captures this, so the writes must not outlive the fixture.
    std::unique_ptr<WalletWrites> writesOf(Account& account) {
        return std::make_unique<WalletWrites>(*account.api, [this](data::CacheEvent event) {
            events_.push_back(event);
            return cache_.apply(event);
        });
    }

    // Asks the server directly and bypasses cache_, so it shows stored state even when no query is
    // watched.
    api::WalletDetail detail(Account& account) { return runTask(account.api->walletDetail(kWallet)); }

    data::QueryDef<api::WalletDetail> counted(data::QueryDef<api::WalletDetail> def) {
        // The init-capture copies the original fetch before the assignment replaces it; capturing
        // def by reference would make the wrapper call itself.
        def.fetch = [this, fetch = def.fetch] {
            ++detailFetches_;
            return fetch();
        };
        return def;
    }

    // Watches the definition and waits for its first answer to settle.
    template <typename T>
    platform::Subscription watch(const data::QueryDef<T>& def) {
        platform::Subscription handle = cache_.queryValue(def, &context_, [](const data::QueryState<T>&) {});
        // Waits for data and for the end of fetching, since data alone could still be replaced by
        // a request in flight. EXPECT is used because gtest's ASSERT macros cannot appear in a
        // function that returns a value.
        EXPECT_TRUE(test::waitUntil([&] {
            const auto state = cache_.peek(def);
            return state.hasData && !state.fetching;
        }));
        return handle;
    }

    // For a wallet event the id is the wallet itself and walletId is empty; for a transaction
    // event walletId names the wallet around it. A failed ASSERT leaves only this helper: the
    // calling test goes on, with events_ not cleared.
    void expectOneEvent(data::ChangedKind kind, const QString& id, const std::optional<QString>& walletId) {
        ASSERT_EQ(events_.size(), 1u);
        const auto* changed = std::get_if<data::EntityChanged>(&events_[0]);
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(changed->kind, kind);
        EXPECT_EQ(changed->id, id);
        EXPECT_EQ(changed->walletId, walletId);
        events_.clear();
    }

    const QString kWallet = QStringLiteral("w-writes");
    // Declared ahead of the accounts, so it is built before them and destroyed after them.
    test::ServerProcess server_;
    std::unique_ptr<Account> ana_;
    std::unique_ptr<Account> bo_;
    data::testsupport::LocalStores stores_;
    // Refers into stores_, which therefore has to be declared first.
    data::QueryClient& cache_ = stores_.cache;
    QObject context_;
    std::unique_ptr<WalletWrites> anaWrites_;
    std::unique_ptr<WalletWrites> boWrites_;
    std::vector<data::CacheEvent> events_;
    // Counts fetches over the whole test, so compare it with a value taken beforehand.
    int detailFetches_ = 0;
};

}  // namespace

TEST_F(WalletWritesServerTest, WalletUpdatesChangeOnlyTheirOwnField) {
    ASSERT_EQ(detail(*ana_).wallet().targetAmountCents(), 50000);

    // A rename leaves the target, the archived flag and the view scope alone.
    runTask(anaWrites_->rename(kWallet, QStringLiteral("Summer")));
    expectOneEvent(data::ChangedKind::wallet, kWallet, std::nullopt);
    api::WalletDetail now = detail(*ana_);
    EXPECT_EQ(now.wallet().name(), "Summer");
    EXPECT_EQ(now.wallet().targetAmountCents(), 50000);
    EXPECT_FALSE(now.wallet().archived());

    runTask(anaWrites_->setTarget(kWallet, 75000));
    EXPECT_EQ(detail(*ana_).wallet().targetAmountCents(), 75000);
    // An empty optional removes the target: 75000 becomes unset, while the name from the earlier
    // rename stays.
    runTask(anaWrites_->setTarget(kWallet, std::nullopt));
    now = detail(*ana_);
    EXPECT_FALSE(now.wallet().targetAmountCents().has_value());
    EXPECT_EQ(now.wallet().name(), "Summer");

    // The view scope belongs to the member, not the wallet: Bo now reads "mine" and Ana still
    // reads "all".
    runTask(boWrites_->setViewScope(kWallet, QStringLiteral("mine")));
    EXPECT_EQ(detail(*bo_).viewScope(), "mine");
    EXPECT_EQ(detail(*ana_).viewScope(), "all");

    runTask(anaWrites_->setArchived(kWallet, true));
    now = detail(*ana_);
    EXPECT_TRUE(now.wallet().archived());
    EXPECT_EQ(now.wallet().name(), "Summer");
    // Two target changes, one view scope and one archive make four; expectOneEvent already cleared
    // the rename's event.
    EXPECT_EQ(events_.size(), 4u);  // one per write after the rename
}

TEST_F(WalletWritesServerTest, RefusedArchiveTellsTheCacheNothing) {
    const auto list = walletsQuery(*ana_->api);
    const platform::Subscription watching = watch(list);
    // A copy of the list, so the later comparison is against the old value and not the cache's
    // current one.
    const QList<api::WalletSummary> before = *cache_.peek(list).data;
    ASSERT_EQ(before.size(), 1);

    // Only the owner may archive; Bo is refused.
    try {
        runTask(boWrites_->setArchived(kWallet, true));
        // Without this line an accepted archive would pass through the try block unnoticed.
        // EXPECT_THROW alone would not show the status code.
        ADD_FAILURE() << "the archive was accepted";
    } catch (const api::ApiError& error) {
        EXPECT_EQ(error.status(), 403);
    }
    EXPECT_TRUE(events_.empty());
    const auto state = cache_.peek(list);
    // No fetch under way and an unchanged list show that the refusal did not set off a refresh.
    EXPECT_FALSE(state.fetching);
    EXPECT_EQ(*state.data, before);
    EXPECT_FALSE(detail(*ana_).wallet().archived());
}

TEST_F(WalletWritesServerTest, UpdateTxRefetchesTheWatchedWalletBeforeItCompletes) {
    // Milliseconds since the epoch: 2026-03-01 10:11:12.345 UTC. The body builders take the day
    // from their date argument and the time of day from this clock.
    test::VirtualTime clock(1772359872345);
    const core::ZoneRules& utc = core::FixedOffsetZone::utc();
    const api::WalletTxCreate created =
        walletTxBody(1250, QStringLiteral("salary"), "EUR", "2026-02-27", "income", "t-writes", " pay ",
                     clock, true, kWallet, &utc);
    // Posted with the plain client, so no event is recorded, and before the watch starts, so the
    // first answer already holds the transaction.
    runTask(ana_->client->request(QStringLiteral("POST"),
                                  QStringLiteral("/wallets/") + kWallet + "/transactions",
                                  {.body = created.toJson()}));

    const auto def = counted(walletQuery(*ana_->api, kWallet));
    const platform::Subscription watching = watch(def);
    ASSERT_EQ(cache_.peek(def).data->transactions().size(), 1);
    // Copied out of the cache because the update below replaces the cached transaction, while its
    // id and old fields are still needed.
    const api::WalletTx stored = cache_.peek(def).data->transactions()[0];
    EXPECT_EQ(stored.note(), QStringLiteral("pay"));
    const int fetchesBefore = detailFetches_;

    // An emptied note clears the stored one; the amount and day change, the direction stays.
    const api::WalletTxUpdate update =
        walletTxUpdateBody(4000, std::nullopt, "EUR", "2026-02-20", "   ", clock, stored, &utc);
    // There is no wait after this call: the peeks below see new values only if the write's task
    // finishes after the refetch does.
    runTask(anaWrites_->updateTx(kWallet, stored.id(), update));
    expectOneEvent(data::ChangedKind::walletTx, stored.id(), kWallet);
    EXPECT_GT(detailFetches_, fetchesBefore);
    const api::WalletTx fresh = cache_.peek(def).data->transactions()[0];
    EXPECT_EQ(fresh.amountCents(), 4000);
    EXPECT_EQ(fresh.direction(), "income");
    // The update was built with no category, which reads back as "general" in place of "salary".
    EXPECT_EQ(fresh.category(), "general");
    EXPECT_FALSE(fresh.note().has_value());
    // The day comes from the "2026-02-20" argument and 10:11:12.345 from the virtual clock; the
    // fixed UTC zone keeps the machine's own zone out of the result.
    EXPECT_EQ(fresh.occurredAt(), "2026-02-20T10:11:12.345Z");
    EXPECT_EQ(cache_.peek(def).data->balanceCents(), 4000);

    // Archiving the transaction refetches the same way.
    runTask(anaWrites_->setTxArchived(kWallet, stored.id(), true));
    expectOneEvent(data::ChangedKind::walletTx, stored.id(), kWallet);
    // The archived flag is optional, and a missing one counts as not archived.
    EXPECT_TRUE(cache_.peek(def).data->transactions()[0].archived().value_or(false));
    // An archived transaction no longer counts, so the balance falls from 4000 to 0.
    EXPECT_EQ(cache_.peek(def).data->balanceCents(), 0);

    // Bo may not edit Ana's transaction: refused, and the cache hears nothing.
    EXPECT_THROW(runTask(boWrites_->updateTx(kWallet, stored.id(), update)), api::ApiError);
    EXPECT_TRUE(events_.empty());
}

TEST_F(WalletWritesServerTest, MembersAndInvites) {
    const auto def = walletQuery(*ana_->api, kWallet);
    const platform::Subscription watching = watch(def);
    // Peeks at the cache on each call, so the same lambda shows the list before and after a write.
    // Archived members stay in the list and are marked by a suffix.
    const auto memberIds = [&] {
        QStringList ids;
        const auto state = cache_.peek(def);
        for (const api::WalletMember& m : state.data->members()) {
            ids.append(m.userId() + (m.archived() ? QStringLiteral("(archived)") : QString()));
        }
        return ids;
    };
    ASSERT_EQ(memberIds(), (QStringList{ana_->id, bo_->id}));

    runTask(anaWrites_->setMemberArchived(kWallet, bo_->id, true));
    expectOneEvent(data::ChangedKind::wallet, kWallet, std::nullopt);
    EXPECT_EQ(memberIds(), (QStringList{ana_->id, bo_->id + "(archived)"}));

    // Adding back without a display name keeps the account's name.
    runTask(anaWrites_->addMember(kWallet, bo_->id, QStringLiteral("mine")));
    expectOneEvent(data::ChangedKind::wallet, kWallet, std::nullopt);
    // Bo's old entry is active again; a second entry for him would make the list three long.
    EXPECT_EQ(memberIds(), (QStringList{ana_->id, bo_->id}));
    EXPECT_EQ(cache_.peek(def).data->members()[1].name(), "Bo");
    EXPECT_FALSE(cache_.peek(def).data->members()[1].customName().has_value());

    const api::CreatedInvite invite =
        runTask(ana_->api->createInvite(api::InviteCreate({.groupId = std::nullopt,
                                                           .walletId = kWallet,
                                                           .placeholderUserId = std::nullopt,
                                                           .email = std::nullopt})));
    // The invite was created through the api, which sends no event to the sink, so the watched
    // query has to be refreshed by hand.
    runTask(cache_.refresh(def.key));
    ASSERT_EQ(cache_.peek(def).data->pendingInvites().size(), 1);
    EXPECT_EQ(cache_.peek(def).data->pendingInvites()[0].id(), invite.code());
    // The invite's code doubles as its id in the pending list, and is what revoking takes.
    runTask(anaWrites_->revokeInvite(kWallet, invite.code()));
    expectOneEvent(data::ChangedKind::wallet, kWallet, std::nullopt);
    EXPECT_TRUE(cache_.peek(def).data->pendingInvites().isEmpty());

    // The owner cannot leave; Bo can.
    EXPECT_THROW(runTask(anaWrites_->leave(kWallet, ana_->id)), api::ApiError);
    EXPECT_TRUE(events_.empty());
    // Bo's own write refreshes Ana's watched query through the shared sink. Leaving drops him from
    // the list, where archiving had only marked him.
    runTask(boWrites_->leave(kWallet, bo_->id));
    expectOneEvent(data::ChangedKind::wallet, kWallet, std::nullopt);
    EXPECT_EQ(memberIds(), (QStringList{ana_->id}));
}
