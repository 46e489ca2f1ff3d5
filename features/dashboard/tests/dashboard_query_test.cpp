/*
 * Checks how stored JSON becomes a dashboard summary and how that summary reaches its readers
 * through the query cache. The decoding tests pass JSON straight to decodeDashboard. The fixture
 * tests put summaries into a QueryClient on a temporary database and read the learned amounts back
 * from the container. The final test takes the whole path, from a started server through the
 * provider's watch into the cache. Wherever a database is opened, it is closed before its
 * directory is removed.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "data/tests/server_account.h"
#include "features/dashboard/public/dashboard_query.h"
#include "platform/providers/provider.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::dashboard;

namespace {

core::Json json(const char* text) {
    return core::Json::parse(text);
}

// A recent item complete enough to be read. It is shared by the test that skips bad rows, where it
// is the one to survive, and by the round trip.
const char* kRecent =
    R"({"id":"r1","kind":"expense","direction":"","description":"Taxi","category":"transport","amountCents":900,)"
    R"("currency":"EUR","occurredAt":"2026-03-01T10:00:00.000Z","paidByYou":true,)"
    R"("context":{"name":"Trip","href":"/groups/g1"}})";

}  // namespace

TEST(DashboardDecode, OnlyAnObjectIsADashboard) {
    for (const char* text : {"[]", "5", "null", "\"dashboard\"", "true"}) {
        try {
            decodeDashboard(json(text));
            // Reached only when decoding did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << text;
        } catch (const data::FormatError& error) {
            EXPECT_STREQ(error.what(), "Not a dashboard");
            // The error must carry the rejected value as text, equal to the sample character for
            // character.
            EXPECT_EQ(error.source(), QString::fromUtf8(text));
        }
    }
}

// Missing lists read as empty, but the last three fields are optional and read as absent. For the
// wallet list this keeps "no list" apart from "a list with no wallets".
TEST(DashboardDecode, AnEmptyObjectIsAnEmptySummary) {
    const api::DashboardData summary = decodeDashboard(json("{}"));
    EXPECT_TRUE(summary.byCurrency().isEmpty());
    EXPECT_TRUE(summary.groupBalances().isEmpty());
    EXPECT_TRUE(summary.friendBalances().isEmpty());
    EXPECT_TRUE(summary.walletTotals().isEmpty());
    EXPECT_TRUE(summary.walletTrend().isEmpty());
    EXPECT_TRUE(summary.recent().isEmpty());
    EXPECT_FALSE(summary.walletList().has_value());
    EXPECT_FALSE(summary.walletCurrency().has_value());
    EXPECT_FALSE(summary.learnedAmounts().has_value());
}

// One bad row costs only itself, and one bad field does not cost the rest of the summary. An
// amount written as a string or too large for an integer drops its row, so USD and CHF go. A field
// that should be a list but is an object, a number or null becomes an empty list, and unknown keys
// are ignored.
TEST(DashboardDecode, RowsThatDoNotReadAreSkipped) {
    core::Json stored = json(R"({
        "byCurrency": [{"currency":"EUR","owedCents":10,"oweCents":0,"netCents":10},
                       {"currency":"USD","owedCents":"10","oweCents":0,"netCents":10},
                       {"currency":"CHF","owedCents":1e30,"oweCents":0,"netCents":0},
                       {"currency":"GBP","owedCents":7.9,"oweCents":0,"netCents":7.9}],
        "groupBalances": {"id":"g1"},
        "friendBalances": 5,
        "walletTotals": null,
        "walletTrend": [{"label":"Mar","value":100}, [], {"label":"Apr"}],
        "walletCurrency": 5,
        "walletList": {"id":"w1"},
        "learnedAmounts": {"expenses":{"EUR":[500]}},
        "ignored": true
    })");
    // Of the three items only the first is kept: the second lacks most of its fields and the third
    // is not an object.
    stored["recent"] = core::Json::array({json(kRecent), json(R"({"id":"r2","kind":"expense"})"), json("5")});
    const api::DashboardData summary = decodeDashboard(stored);
    ASSERT_EQ(summary.byCurrency().size(), 2);
    EXPECT_EQ(summary.byCurrency()[0].currency(), "EUR");
    EXPECT_EQ(summary.byCurrency()[1].currency(), "GBP");
    // The fraction is cut off, not rounded: 7.9 becomes 7, not 8.
    EXPECT_EQ(summary.byCurrency()[1].netCents(), 7);
    EXPECT_TRUE(summary.groupBalances().isEmpty());
    EXPECT_TRUE(summary.friendBalances().isEmpty());
    EXPECT_TRUE(summary.walletTotals().isEmpty());
    // The empty array is not a point and "Apr" has no value, which leaves "Mar".
    ASSERT_EQ(summary.walletTrend().size(), 1);
    ASSERT_EQ(summary.recent().size(), 1);
    EXPECT_EQ(summary.recent()[0].id(), "r1");
    EXPECT_FALSE(summary.walletCurrency().has_value());
    EXPECT_FALSE(summary.walletList().has_value());
    EXPECT_FALSE(summary.learnedAmounts().has_value());  // "wallet" is missing
}

TEST(DashboardDecode, WalletListIsAbsentUnlessAList) {
    struct Case {
        const char* walletList;
        std::optional<int> size;
    };
    // An empty list is present with size 0, while null, an object or a string gives no list at
    // all. In the last case "w2" is incomplete and is skipped, so the list stays present with size
    // 1.
    const Case cases[] = {
        {"null", std::nullopt},
        {"{}", std::nullopt},
        {"\"w1\"", std::nullopt},
        {"[]", 0},
        {R"([{"id":"w1","name":"Cash","kind":"personal","currency":"EUR","balanceCents":100}, {"id":"w2"}])",
         1},
    };
    for (const Case& c : cases) {
        core::Json stored = core::Json::object();
        stored["walletList"] = json(c.walletList);
        // Held by value, because the summary it is read from is a temporary that is gone after
        // this statement.
        const auto list = decodeDashboard(stored).walletList();
        EXPECT_EQ(list ? std::optional<int>(static_cast<int>(list->size())) : std::nullopt, c.size)
            << c.walletList;
    }
}

// Every optional field is filled here, so a field lost in reading or in writing shows up as a
// difference.
TEST(DashboardDecode, AFullSummaryRoundTrips) {
    core::Json stored = json(R"({
        "byCurrency": [{"currency":"EUR","owedCents":1500,"oweCents":300,"netCents":1200}],
        "groupBalances": [{"id":"g1","name":"Trip","currency":"EUR","net":-300}],
        "friendBalances": [{"id":"f1","name":"Fay","balances":[{"currency":"EUR","net":1500}]}],
        "walletTotals": [{"currency":"EUR","cents":9000}],
        "walletTrend": [{"label":"Feb","value":8000},{"label":"Mar","value":9000}],
        "walletCurrency": "EUR",
        "walletList": [{"id":"w1","name":"Cash","kind":"personal","currency":"EUR","balanceCents":9000,
                        "targetAmountCents":null}],
        "recent": [],
        "learnedAmounts": {"expenses":{"EUR":[500,1250]},"wallet":{"USD":[2000]}}
    })");
    stored["recent"].push_back(json(kRecent));
    const api::DashboardData summary = decodeDashboard(stored);
    // The comparison includes the null targetAmountCents: the writer has to spell it out, since a
    // missing key and a null are not equal in JSON.
    EXPECT_EQ(summary.toJson(), stored);
    EXPECT_EQ(decodeDashboard(summary.toJson()), summary);
    EXPECT_EQ(summary.learnedAmounts()->wallet(), (LearnedAmounts{{"USD", {2000}}}));
}

namespace {

// A query client on a real database file, with the API facade the container hands out.
class CachedAmountsTest : public ::testing::Test {
  protected:
    // The container gets the same cache and API that the test holds, so what cache() stores is
    // what the readers find. The API address is never asked for a dashboard, because cache()
    // replaces the fetch.
    CachedAmountsTest()
        : db_(dir_.filePath(QStringLiteral("tobrix.sqlite"))),
          link_(true),
          monitor_(
              true, link_, [] { return online(); }, time_),
          cache_(std::make_shared<data::QueryClient>(QStringLiteral("1:test@http://127.0.0.1"), db_, monitor_,
                                                     time_, time_)),
          client_(api::ApiConfig{QStringLiteral("http://127.0.0.1:9")}, tokens_),
          api_(std::make_shared<api::TobrixApi>(client_)),
          container_({platform::ProviderContainer::overrideWith(data::queryClientProvider, cache_),
                      platform::ProviderContainer::overrideWith(data::apiProvider, api_)}) {}

    // Closing is a task, so it is run to its end here, while the members it needs still exist.
    ~CachedAmountsTest() override { test::runTask(db_.close()); }

    static QCoro::Task<bool> online() { co_return true; }

    // Takes the JSON by value: a coroutine keeps its parameters in its own frame, where a
    // reference could outlive the object it points to.
    static QCoro::Task<api::DashboardData> answer(core::Json summary) {
        co_return api::DashboardData::fromJson(summary);
    }

    // Puts a summary into the cache under the dashboard's key, as a fetch would.
    void cache(const core::Json& summary) {
        // Keeps the key of the real query and swaps only the fetch, so the readers look in the
        // same place and no request is sent.
        data::QueryDef<api::DashboardData> def = dashboardQuery(*api_);
        def.fetch = [summary] { return answer(summary); };
        // Without this step a second call could be answered with the summary stored before, and
        // the new one would never arrive.
        time_.setNow(time_.nowMs() + data::QueryClient::kStaleTimeMs + 1);  // the last answer is stale
        test::runTask(cache_->read(def));
    }

    // The order of declaration matters: members are built from top to bottom and use the ones
    // above them. In reverse it removes the directory last, after the database in it is gone.
    QTemporaryDir dir_;
    test::VirtualTime time_;
    data::TobrixDatabase db_;
    data::FakeNetworkLink link_;
    data::OnlineMonitor monitor_;
    std::shared_ptr<data::QueryClient> cache_;
    api::MemoryTokenStore tokens_;
    api::ApiClient client_;
    std::shared_ptr<api::TobrixApi> api_;
    platform::ProviderContainer container_;
};

// answer() builds the summary with fromJson and not with decodeDashboard, so all the fields are
// spelled out here instead of relying on how missing ones are read.
core::Json summaryWith(const char* learned) {
    core::Json summary = json(R"({"byCurrency":[],"groupBalances":[],"friendBalances":[],"walletTotals":[],
        "walletTrend":[],"walletCurrency":null,"walletList":null,"recent":[]})");
    summary["learnedAmounts"] = json(learned);
    return summary;
}

}  // namespace

// Three stages give different reasons for an answer: nothing cached, a cached summary without
// learned amounts, and one that has them. The first two must look the same to a reader, an empty
// result and no error.
TEST_F(CachedAmountsTest, LearnedAmountsComeFromTheCachedSummaryOnly) {
    EXPECT_TRUE(cachedGlobalAmounts(container_).isEmpty());
    EXPECT_TRUE(cachedWalletAmounts(container_).isEmpty());

    cache(summaryWith("null"));
    EXPECT_TRUE(cachedGlobalAmounts(container_).isEmpty());

    // The two groups use different currencies, so a reader that took the wrong one would be
    // noticed.
    cache(summaryWith(R"({"expenses":{"EUR":[500,1250]},"wallet":{"USD":[2000]}})"));
    EXPECT_EQ(cachedGlobalAmounts(container_), (LearnedAmounts{{"EUR", {500, 1250}}}));
    EXPECT_EQ(cachedWalletAmounts(container_), (LearnedAmounts{{"USD", {2000}}}));
}

namespace {

QCoro::Task<bool> reachable() {
    co_return true;
}

}  // namespace

// The dashboard screen's stream against the real stand-in server: the summary arrives through
// the watch, and ending the watch keeps the cached copy for the readers that never fetch.
TEST(DashboardProviderTest, TheWatchedSummaryComesFromTheServerAndStaysCached) {
    // The server must be running before its origin is used for the cache's name and for signing
    // up.
    test::ServerProcess server;
    server.start();
    QTemporaryDir dir;
    data::TobrixDatabase db(dir.filePath(QStringLiteral("tobrix.sqlite")));
    data::FakeNetworkLink link(true);
    data::OnlineMonitor monitor(true, link, [] { return reachable(); });
    auto cache =
        std::make_shared<data::QueryClient>(QStringLiteral("1:test@") + server.origin(), db, monitor);
    const auto ana = data::testsupport::signUp(server.origin(), QStringLiteral("Ana"));
    platform::ProviderContainer container(
        {platform::ProviderContainer::overrideWith(data::queryClientProvider, cache),
         platform::ProviderContainer::overrideWith(data::apiProvider, ana->api)});

    std::vector<data::QueryStatus> seen;
    std::optional<api::DashboardData> summary;
    QObject context;
    platform::Subscription watch =
        dashboardProvider(container, &context, [&](const data::QueryState<api::DashboardData>& state) {
            seen.push_back(state.status);
            // A state can come without data, as the loading one does. Keeping the last data seen
            // means such a state does not erase a summary that has already arrived.
            if (state.data) {
                summary = state.data;
            }
        });
    ASSERT_TRUE(test::waitUntil([&] { return summary.has_value(); }));
    // Nothing was cached for this new account, so the watch has to report loading before it has
    // data.
    EXPECT_EQ(seen.front(), data::QueryStatus::loading);
    EXPECT_TRUE(summary->recent().isEmpty());

    watch.reset();
    // peek only looks at what is stored, so it shows that the summary outlived the watch.
    EXPECT_TRUE(cache->peek(dashboardQuery(*ana->api)).hasData);
    EXPECT_TRUE(cachedGlobalAmounts(container).isEmpty());
    // Runs while the directory still exists: it was declared before the database and so is removed
    // after it.
    test::runTask(db.close());
}
