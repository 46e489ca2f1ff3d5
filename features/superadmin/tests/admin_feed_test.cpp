// The user-list feed: the first page from the cache, later pages by offset, and the guards that
// keep late answers out.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::superadmin;

namespace {

api::AdminUserRow user(int n) {
    const std::string id = "u" + std::to_string(n);
    return api::AdminUserRow::fromJson(core::Json{{"id", id},
                                                  {"name", "User " + std::to_string(n)},
                                                  {"email", id + "@example.org"},
                                                  {"image", nullptr},
                                                  {"role", "user"},
                                                  {"isPlaceholder", false},
                                                  {"lastLoginAt", nullptr},
                                                  {"createdAt", "2025-01-02T10:00:00.000Z"},
                                                  {"deletionScheduledAt", nullptr}});
}

// Users first … last (inclusive).
api::AdminUsersPage page(int first, int last, qint64 count, bool hasMore) {
    core::Json users = core::Json::array();
    for (int n = first; n <= last; ++n) {
        users.push_back(user(n).toJson());
    }
    return api::AdminUsersPage::fromJson(
        core::Json{{"users", users}, {"count", count}, {"hasMore", hasMore}});
}

data::QueryState<api::AdminUsersPage> feedLoaded(const api::AdminUsersPage& p) {
    data::QueryState<api::AdminUsersPage> state;
    state.status = data::QueryStatus::success;
    state.data = p;
    state.hasData = true;
    return state;
}

data::QueryState<api::AdminUsersPage> failedState() {
    data::QueryState<api::AdminUsersPage> state;
    state.status = data::QueryStatus::error;
    state.error = std::make_exception_ptr(api::ApiError("server", 500));
    return state;
}

// Later-page requests that the test answers when it chooses.
class ScriptedPages {
  public:
    struct Call {
        api::AdminUsersQuery request;
        std::optional<api::AdminUsersPage> answer;
        bool fail = false;
        bool done = false;
        core::Wakeup wake;
    };

    AdminUsersFeedController::FetchPage fetch() {
        return [this](api::AdminUsersQuery request) {
            auto call = std::make_shared<Call>();
            call->request = request;
            calls.push_back(call);
            return answer(call);
        };
    }
    void resolve(std::size_t index, api::AdminUsersPage p) {
        calls.at(index)->answer = std::move(p);
        calls.at(index)->done = true;
        calls.at(index)->wake.notify();
    }
    void reject(std::size_t index) {
        calls.at(index)->fail = true;
        calls.at(index)->done = true;
        calls.at(index)->wake.notify();
    }

    std::vector<std::shared_ptr<Call>> calls;

  private:
    static QCoro::Task<api::AdminUsersPage> answer(std::shared_ptr<Call> call) {
        if (!call->done) {
            co_await call->wake.wait();
        }
        if (call->fail) {
            throw api::ApiError("server", 500);
        }
        co_return api::AdminUsersPage(*call->answer);
    }
};

QStringList ids(const AdminUsersFeed& feed) {
    QStringList out;
    for (const auto& row : feed.users) {
        out.append(row.id());
    }
    return out;
}

class AdminFeedTest : public ::testing::Test {
  protected:
    AdminFeedTest()
        : query_{true, api::AdminFilter::google, "ann", api::AdminSort::name},
          feed_(query_, pages_.fetch()) {}

    void loadMore() { core::spawn(feed_.loadMore(), "test load more"); }

    AdminListQuery query_;
    ScriptedPages pages_;
    AdminUsersFeedController feed_;
};

}  // namespace

TEST_F(AdminFeedTest, BeforeAndWithoutTheFirstPage) {
    EXPECT_EQ(feed_.feed(), AdminUsersFeed{});
    feed_.build(data::QueryState<api::AdminUsersPage>{});
    EXPECT_FALSE(feed_.feed().hasData);
    EXPECT_FALSE(feed_.feed().failed);
    feed_.build(failedState());
    EXPECT_TRUE(feed_.feed().failed);
    EXPECT_FALSE(feed_.feed().hasMore);
    // Nothing more can load without a first page.
    loadMore();
    EXPECT_TRUE(pages_.calls.empty());

    // A failed refetch keeps what was shown.
    feed_.build(feedLoaded(page(1, 3, 3, false)));
    auto refetchFailed = feedLoaded(page(1, 3, 3, false));
    refetchFailed.error = std::make_exception_ptr(api::ApiError("server", 500));
    feed_.build(refetchFailed);
    EXPECT_FALSE(feed_.feed().failed);
    EXPECT_EQ(feed_.feed().users.size(), 3);
    EXPECT_EQ(feed_.feed().count, 3);
}

// Pages load by offset: the rows received so far, with the list's own query.
TEST_F(AdminFeedTest, PagesByOffset) {
    feed_.build(feedLoaded(page(1, 20, 45, true)));
    EXPECT_TRUE(feed_.feed().hasMore);
    loadMore();
    ASSERT_EQ(pages_.calls.size(), 1u);
    EXPECT_EQ(pages_.calls[0]->request.offset, 20);
    EXPECT_EQ(pages_.calls[0]->request.q, "ann");
    EXPECT_EQ(pages_.calls[0]->request.sort, api::AdminSort::name);
    EXPECT_TRUE(pages_.calls[0]->request.ascending);
    EXPECT_EQ(pages_.calls[0]->request.filter, api::AdminFilter::google);
    EXPECT_TRUE(feed_.feed().loadingMore);

    // While one runs, another sends nothing.
    loadMore();
    EXPECT_EQ(pages_.calls.size(), 1u);

    pages_.resolve(0, page(21, 40, 45, true));
    EXPECT_FALSE(feed_.feed().loadingMore);
    EXPECT_EQ(feed_.feed().users.size(), 40);
    EXPECT_EQ(feed_.feed().count, 45);
    loadMore();
    ASSERT_EQ(pages_.calls.size(), 2u);
    EXPECT_EQ(pages_.calls[1]->request.offset, 40);

    // A later page that says no more ends paging, whatever the first page said.
    pages_.resolve(1, page(41, 45, 45, false));
    EXPECT_FALSE(feed_.feed().hasMore);
    EXPECT_EQ(ids(feed_.feed()).last(), "u45");
    loadMore();
    EXPECT_EQ(pages_.calls.size(), 2u);

    // The same first page fetched again keeps the later rows.
    feed_.build(feedLoaded(page(1, 20, 45, true)));
    EXPECT_EQ(feed_.feed().users.size(), 45);
    EXPECT_FALSE(feed_.feed().hasMore);
}

// A later page that answers after the first page changed belongs to a list no longer shown.
TEST_F(AdminFeedTest, LatePageAfterANewFirstPageIsDropped) {
    feed_.build(feedLoaded(page(1, 20, 45, true)));
    loadMore();
    feed_.build(feedLoaded(page(2, 21, 44, true)));  // someone was deleted meanwhile
    EXPECT_FALSE(feed_.feed().loadingMore);
    pages_.resolve(0, page(21, 40, 45, true));
    EXPECT_EQ(ids(feed_.feed()).first(), "u2");
    EXPECT_EQ(feed_.feed().users.size(), 20);
    EXPECT_EQ(feed_.feed().count, 44);
    // A failure that arrives late is dropped as well.
    loadMore();
    feed_.build(feedLoaded(page(3, 22, 43, true)));
    pages_.reject(1);
    EXPECT_FALSE(feed_.feed().moreFailed);
}

TEST_F(AdminFeedTest, AFailedLaterPageKeepsTheRowsAndRetriesTheSameOffset) {
    feed_.build(feedLoaded(page(1, 25, 60, true)));
    loadMore();
    pages_.reject(0);
    EXPECT_TRUE(feed_.feed().moreFailed);
    EXPECT_FALSE(feed_.feed().loadingMore);
    EXPECT_TRUE(feed_.feed().hasMore);
    EXPECT_EQ(feed_.feed().users.size(), 25);
    loadMore();
    ASSERT_EQ(pages_.calls.size(), 2u);
    EXPECT_EQ(pages_.calls[1]->request.offset, 25);
    EXPECT_FALSE(feed_.feed().moreFailed);
    pages_.resolve(1, page(26, 50, 60, true));
    EXPECT_EQ(feed_.feed().users.size(), 50);
}

// A user the list moved onto the next page between two loads is shown once; the next offset
// still counts every row received, so nobody is skipped.
TEST_F(AdminFeedTest, ARepeatedUserShowsOnce) {
    feed_.build(feedLoaded(page(1, 20, 41, true)));
    loadMore();
    pages_.resolve(0, page(20, 39, 41, true));  // u20 again
    EXPECT_EQ(feed_.feed().users.size(), 39);
    EXPECT_EQ(ids(feed_.feed()).count("u20"), 1);
    EXPECT_EQ(feed_.received(), 40);
    loadMore();
    ASSERT_EQ(pages_.calls.size(), 2u);
    EXPECT_EQ(pages_.calls[1]->request.offset, 40);
}
