// The administration's data side against the real stand-in server: the demo seed, a superadmin
// made from the command line, and a query cache in a real database file.

#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>
#include <memory>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "platform/providers/provider.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace tobrix::superadmin;
using test::runTask;

namespace {

// The online monitor's probe. It answers true at once without touching the network, so no test
// waits for a real reachability check.
QCoro::Task<bool> reachable() {
    co_return true;
}

// One connection to the server, signed in or anonymous. The client is built on the token store and
// the API on the client; members are destroyed in reverse order, so each goes before what it was
// built on. Keep that order when adding to it.
struct Account {
    std::shared_ptr<api::MemoryTokenStore> tokens = std::make_shared<api::MemoryTokenStore>();
    std::shared_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
    QString id;
};

class AdminServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new test::ServerProcess();
        // The first run has only the demo seed. The account is made during it and the restart
        // below grants the role, so what the server stores has to outlive stop().
        server_->start({"--demo"});
        // Registered first, then made a superadmin from the command line, as an operator would.
        auto ana = connect({}, {});
        const auto session = runTask(ana->api->registerAccount(api::RegisterInput(
            {.name = "Ana Admin", .email = "ana@example.org", .password = "correct horse", .locale = "en"})));
        // Kept for the whole suite, since each test connects afresh with this same pair. Tokens a
        // client gets during a test are not written back here.
        anaTokens_ = {session.accessToken(), session.refreshToken()};
        anaId_ = session.user().id();
        server_->stop();
        server_->start({"--demo", "--grant-superadmin", "ana@example.org"});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // With an empty access token the store stays empty and the client is anonymous, as it is for
    // the registration. The origin is read on each call, so a client made after the restart points
    // at the running server.
    static std::unique_ptr<Account> connect(const QString& access, const QString& refresh) {
        auto account = std::make_unique<Account>();
        account->client =
            std::make_shared<api::ApiClient>(api::ApiConfig{server_->origin()}, *account->tokens);
        account->api = std::make_unique<api::TobrixApi>(*account->client);
        if (!access.isEmpty()) {
            runTask(account->tokens->setTokens(access, refresh));
        }
        return account;
    }

    // Each test gets its own directory and database file, so nothing cached carries over. The
    // server is shared, with whatever earlier tests did to it, so a test that changes users
    // compares with counts it read first.
    AdminServerTest()
        : db_(dir_.filePath(QStringLiteral("tobrix.sqlite"))),
          link_(true),
          monitor_(true, link_, [] { return reachable(); }),
          cache_(std::make_shared<data::QueryClient>(QStringLiteral("1:test@admin"), db_, monitor_)) {
        ana_ = connect(anaTokens_.first, anaTokens_.second);
        container_ =
            std::make_unique<platform::ProviderContainer>(std::vector<platform::ProviderContainer::Override>{
                platform::ProviderContainer::overrideWith(data::apiClientProvider, ana_->client),
                platform::ProviderContainer::overrideWith(data::queryClientProvider, cache_),
                platform::ProviderContainer::overrideWith(administrationGateProvider,
                                                          std::make_shared<AdminGate>([] { return true; }))});
    }
    ~AdminServerTest() override {
        // The container goes first because what it made may still use the cache, and the database
        // is closed before the members go. dir_ is declared first and so destroyed last, when the
        // file in it is no longer open.
        container_.reset();
        runTask(db_.close());
    }

    // The feed of a query once its first page is there.
    std::shared_ptr<AdminUsersFeedController> feed(const AdminListQuery& query) {
        // The caller must keep the returned pointer, as a feed that nobody holds is dropped. A
        // timeout only records a failure; the feed is then returned without data.
        auto feed = container_->read(adminUsersFeedProvider, query);
        EXPECT_TRUE(test::waitUntil([&] { return feed->feed().hasData; }));
        return feed;
    }

    // Loads pages until there are no more.
    void loadAll(AdminUsersFeedController& feed) {
        while (feed.feed().hasMore) {
            const auto before = feed.feed().users.size();
            runTask(feed.loadMore());
            // Keeps a page that fails or brings nothing from looping for ever while hasMore stays
            // true. The assertion leaves only this helper, so the calling test goes on with what
            // was loaded.
            ASSERT_GT(feed.feed().users.size(), before);
        }
    }

    // Looks only at rows already loaded and gives an empty string when none matches, so callers
    // load the pages first and check the result.
    static QString idOf(const AdminUsersFeed& feed, const QString& email) {
        for (const auto& row : feed.users) {
            if (row.email() == email) {
                return row.id();
            }
        }
        return {};
    }

    static inline test::ServerProcess* server_ = nullptr;
    static inline std::pair<QString, QString> anaTokens_;
    static inline QString anaId_;

    QTemporaryDir dir_;
    data::TobrixDatabase db_;
    data::FakeNetworkLink link_;
    data::OnlineMonitor monitor_;
    std::shared_ptr<data::QueryClient> cache_;
    std::unique_ptr<Account> ana_;
    std::unique_ptr<platform::ProviderContainer> container_;
};

}  // namespace

// The whole user base arrives page by page, each user once, as many as the first page counted.
TEST_F(AdminServerTest, TheFeedPagesThroughEveryUser) {
    auto all = feed(AdminListQuery{});
    const qint64 count = all->feed().count;
    EXPECT_GT(count, 60);
    EXPECT_TRUE(all->feed().hasMore);
    loadAll(*all);
    EXPECT_EQ(all->feed().users.size(), count);
    // Equal totals alone would not show a user sent twice in place of another: 70 rows with one
    // repeat are still 70 rows, but only 69 ids.
    QSet<QString> seen;
    for (const auto& row : all->feed().users) {
        seen.insert(row.id());
    }
    EXPECT_EQ(seen.size(), count);
    EXPECT_FALSE(all->feed().failed);
    EXPECT_FALSE(all->feed().moreFailed);

    // One feed per query while held; a dropped feed is gone.
    EXPECT_EQ(container_->read(adminUsersFeedProvider, AdminListQuery{}).get(), all.get());
    // The pointer returned by the read above was a temporary and is gone, so this is the last
    // holder and the live count must drop to 0.
    all.reset();
    EXPECT_EQ(container_->liveCount(adminUsersFeedProvider), 0);
}

TEST_F(AdminServerTest, SearchSortAndFilter) {
    {
        auto found = feed(AdminListQuery{}.searching("  ana@example "));
        ASSERT_EQ(found->feed().users.size(), 1);
        EXPECT_EQ(found->feed().users[0].id(), anaId_);
        EXPECT_EQ(found->feed().users[0].role(), "superadmin");
    }
    {
        // An empty result still counts as data: feed() waits for the page to arrive, not for rows.
        auto nobody = feed(AdminListQuery{}.searching("no such person anywhere"));
        EXPECT_TRUE(nobody->feed().users.isEmpty());
        EXPECT_EQ(nobody->feed().count, 0);
        EXPECT_FALSE(nobody->feed().hasMore);
    }
    {
        auto deleting = feed(AdminListQuery{}.filteredBy(api::AdminFilter::deleting));
        loadAll(*deleting);
        // Without a row the loop below would pass having checked nothing.
        ASSERT_FALSE(deleting->feed().users.isEmpty());
        for (const auto& row : deleting->feed().users) {
            EXPECT_TRUE(row.deletionScheduledAt().has_value()) << row.email().toStdString();
        }
    }
    {
        auto byName = feed(AdminListQuery{true, std::nullopt, "", api::AdminSort::name});
        loadAll(*byName);
        const auto& rows = byName->feed().users;
        for (qsizetype i = 1; i < rows.size(); ++i) {
            // Comparing neighbours is enough to prove the whole order. Equal names are allowed,
            // and both sides are lower-cased, so "Zoe" after "adam" is right although Z has the
            // smaller character code.
            EXPECT_LE(adminDisplayName(rows[i - 1]).toLower().compare(adminDisplayName(rows[i]).toLower()), 0)
                << adminDisplayName(rows[i - 1]).toStdString() << " then "
                << adminDisplayName(rows[i]).toStdString();
        }
    }
}

// A delete reaches the service and then every cached user list: the watched one refetches and
// shows the user's deletion scheduled (the stand-in keeps a grace period). A superadmin cannot be
// deleted, and nothing changes then.
TEST_F(AdminServerTest, DeletingRefreshesEveryListAndSuperadminsAreRefused) {
    auto all = feed(AdminListQuery{});
    loadAll(*all);
    const qint64 before = all->feed().count;
    const QString root = idOf(all->feed(), "root@tobrix.test");
    ASSERT_FALSE(root.isEmpty());
    QString victim;
    for (const auto& row : all->feed().users) {
        // The victim has to add one to the deleting list, so users already scheduled are passed
        // over, along with placeholders and those the admin may not act on.
        if (canActOn(row, anaId_) && !row.isPlaceholder() && !row.deletionScheduledAt()) {
            victim = row.id();
            break;
        }
    }
    ASSERT_FALSE(victim.isEmpty());
    auto deleting = feed(AdminListQuery{}.filteredBy(api::AdminFilter::deleting));
    const qint64 deletingBefore = deleting->feed().count;
    AdminActions& actions = *container_->read(adminActionsProvider);

    try {
        // runTask() passes the service's error on as an exception, so the next line is reached
        // only if the delete went through.
        runTask(actions.deleteUser(root));
        ADD_FAILURE() << "a superadmin was deleted";
    } catch (const api::ApiError& error) {
        EXPECT_EQ(error.status(), 403);
    }
    try {
        runTask(actions.deleteUser(anaId_));
        ADD_FAILURE() << "the admin deleted herself";
    } catch (const api::ApiError& error) {
        EXPECT_EQ(error.status(), 403);
    }
    EXPECT_EQ(deleting->feed().count, deletingBefore);

    runTask(actions.deleteUser(victim));
    // Every watched list is refetched.
    ASSERT_TRUE(test::waitUntil([&] { return deleting->feed().count == deletingBefore + 1; }));
    bool scheduled = false;
    for (const auto& row : deleting->feed().users) {
        scheduled = scheduled || row.id() == victim;
    }
    // The victim may sort onto a page that is not loaded, so its absence from the rows is accepted
    // as long as there are more.
    EXPECT_TRUE(scheduled || deleting->feed().hasMore);
    // During the grace period a scheduled user still counts among all users, so the total stays.
    EXPECT_EQ(all->feed().count, before);
}

// One user's statistics and the overview decode from the service and are kept on disk.
TEST_F(AdminServerTest, StatisticsAndOverview) {
    api::TobrixApi& api = *container_->read(data::apiProvider);
    const api::AdminUserStats stats = runTask(cache_->read(adminUserStatsQuery(api, anaId_)));
    EXPECT_EQ(stats.locale(), "en");
    EXPECT_TRUE(stats.hasPassword());
    const api::AdminUserOverview overview = runTask(cache_->read(adminOverviewQuery(api)));
    EXPECT_GT(overview.total(), 60);
    EXPECT_GE(overview.months().size(), 8);
    qint64 joined = 0;
    for (const auto& month : overview.months()) {
        joined += month.joined();
    }
    EXPECT_GT(joined, 0);
}
