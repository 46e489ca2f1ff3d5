#pragma once

// The administration's cached queries, the user-list feed that joins the first page with the
// pages loaded later, and the two actions on a user.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/admin_records.h"
#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "core/src/util/json.h"
#include "data/src/query/query_client.h"
#include "features/superadmin/src/state/admin_model.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::superadmin {

// Whether the administration may be asked now: a superadmin signed in as themself. Open as
// switches the session while the panel still watches its queries, and the refetch that follows a
// session switch must not send them with the other user's tokens.
bool mayAskAdministration(const api::SessionState& state);
using AdminGate = std::function<bool()>;
// mayAskAdministration over the container's session.
extern const platform::Provider<AdminGate> administrationGateProvider;

// The three cached queries. The cached value must be a JSON object ("Not an object" otherwise).
// With a gate, a fetch while it is closed fails as forbidden without asking the service.
data::QueryDef<api::AdminUsersPage> adminUsersQuery(api::TobrixApi& api, const AdminListQuery& query,
                                                    AdminGate gate = {});
data::QueryDef<api::AdminUserStats> adminUserStatsQuery(api::TobrixApi& api, const QString& userId,
                                                        AdminGate gate = {});
data::QueryDef<api::AdminUserOverview> adminOverviewQuery(api::TobrixApi& api, AdminGate gate = {});

// Throws data::FormatError "Not an object" for anything but a JSON object.
const core::Json& requireMap(const core::Json& value);

// What the user list shows for one query.
struct AdminUsersFeed {
    QList<api::AdminUserRow> users;  // first page, then later pages; a repeated user only once
    qint64 count = 0;
    bool hasData = false;
    bool failed = false;
    bool hasMore = false;
    bool loadingMore = false;
    bool moreFailed = false;

    bool operator==(const AdminUsersFeed&) const = default;
};

// Owns the feed of one query. build() takes each state of the first-page query; loadMore() adds
// the next page at the offset of every row received so far. A later page that answers after the
// first page changed is dropped.
class AdminUsersFeedController : public QObject {
    Q_OBJECT

  public:
    using FetchPage = std::function<QCoro::Task<api::AdminUsersPage>(api::AdminUsersQuery)>;

    AdminUsersFeedController(AdminListQuery query, FetchPage fetch, QObject* parent = nullptr);
    ~AdminUsersFeedController() override;

    const AdminListQuery& query() const { return query_; }
    const AdminUsersFeed& feed() const { return feed_.value(); }
    const platform::Watched<AdminUsersFeed>& feedWatch() const { return feed_; }
    // Rows received so far (first page and later pages, repeats included): the next offset.
    qint64 received() const;

    void build(const data::QueryState<api::AdminUsersPage>& state);
    QCoro::Task<> loadMore();

    // Keeps the first-page subscription alive with the controller.
    void keep(platform::Subscription subscription) { firstPage_ = std::move(subscription); }

  private:
    QList<api::AdminUserRow> joinedRows() const;
    void publish(AdminUsersFeed next) { feed_.set(std::move(next)); }

    AdminListQuery query_;
    FetchPage fetch_;
    std::optional<api::AdminUsersPage> page_;
    QList<api::AdminUserRow> laterRows_;
    bool laterHasMore_ = false;
    platform::Watched<AdminUsersFeed> feed_;
    core::LifetimeGuard generation_;
    platform::Subscription firstPage_;
};

// The one feed per query while something holds it; over the container's query client and API.
extern const platform::ProviderFamily<AdminUsersFeedController, AdminListQuery> adminUsersFeedProvider;

// Refetches exactly the first page of the query.
QCoro::Task<> refreshAdminUsers(platform::ProviderContainer& container, const AdminListQuery& query);

// True for a superadmin and while impersonating: failures are then shown to the administrator.
bool adminDebugEnabled(const api::SessionState& state);

// Open as and delete. Errors of the service reach the caller.
class AdminActions {
  public:
    using Impersonate = std::function<QCoro::Task<>(QString)>;

    AdminActions(api::TobrixApi& api, data::QueryClient& cache, Impersonate impersonate)
        : api_(api), cache_(cache), impersonate_(std::move(impersonate)) {}

    // The session switches to that user (the admin's own tokens are set aside, the cache cleared).
    QCoro::Task<> openAs(QString userId);
    // Deletes the user, then marks every user-list page stale.
    QCoro::Task<> deleteUser(QString userId);

  private:
    api::TobrixApi& api_;
    data::QueryClient& cache_;
    Impersonate impersonate_;
};

extern const platform::Provider<AdminActions> adminActionsProvider;

}  // namespace tobrix::superadmin
