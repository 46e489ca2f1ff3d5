/*
 * Builds the cached administration queries, a user list feed that grows page by page, and the
 * actions on users. The first page comes from the query cache and reaches the controller through
 * build, while loadMore fetches the following pages directly and holds them only in the
 * controller. Both publish a complete AdminUsersFeed built from the same joined rows. A changed
 * first page discards the later pages and the answer of a load still running.
 */
#include "features/superadmin/src/state/admin_feed.h"

#include <QSet>

#include "api/src/errors.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/auth/public/impersonation.h"
#include "features/auth/public/session_source.h"

namespace tobrix::superadmin {

// Rejects a non-object before a fromJson sees it: a cached `[]` throws FormatError carrying the
// text "[]". Returns the argument itself, so the result is valid only as long as value is.
const core::Json& requireMap(const core::Json& value) {
    if (!value.is_object()) {
        throw data::FormatError(QStringLiteral("Not an object"), core::toQString(value.dump()));
    }
    return value;
}

// A superadmin who is impersonating someone is refused here until the impersonation ends. The null
// check on user must stay ahead of the role check, which dereferences it.
bool mayAskAdministration(const api::SessionState& state) {
    return state.status == api::SessionStatus::authed && !state.impersonating && state.user &&
           state.user->role() == QLatin1String("superadmin");
}

const platform::Provider<AdminGate> administrationGateProvider(
    QStringLiteral("administrationGateProvider"), [](platform::ProviderContainer& container) {
        std::shared_ptr<api::SessionSource> session = auth::sessionSourceOf(container);
        // Captures the session source, not its state, so each call of the gate judges the session
        // as it is at that moment.
        return std::make_shared<AdminGate>([session] { return mayAskAdministration(session->current()); });
    });

namespace {

// The fetch when the gate is open; otherwise a refusal that never reaches the service.
template <typename T>
std::function<QCoro::Task<T>()> gated(AdminGate gate, std::function<QCoro::Task<T>()> fetch) {
    // An empty gate means no restriction, and calling an empty std::function would throw.
    if (!gate) {
        return fetch;
    }
    // The gate is asked at every fetch, not when the query is built, so a query created earlier
    // still follows later session changes. This lambda is not a coroutine: the refusal is thrown
    // by the call itself, before any task exists.
    return [gate = std::move(gate), fetch = std::move(fetch)]() -> QCoro::Task<T> {
        if (!gate()) {
            throw api::ApiError(QStringLiteral("forbidden"), 403);
        }
        return fetch();
    };
}

}  // namespace

// Caches only the first page, hence request(0). The query is copied into the fetch, but api is
// held by pointer and must outlive the definition.
data::QueryDef<api::AdminUsersPage> adminUsersQuery(api::TobrixApi& api, const AdminListQuery& query,
                                                    AdminGate gate) {
    return {query.key(),
            gated<api::AdminUsersPage>(std::move(gate),
                                       [api = &api, query] { return api->adminUsers(query.request(0)); }),
            [](const core::Json& value) { return api::AdminUsersPage::fromJson(requireMap(value)); },
            [](const api::AdminUsersPage& page) { return page.toJson(); }};
}

data::QueryDef<api::AdminUserStats> adminUserStatsQuery(api::TobrixApi& api, const QString& userId,
                                                        AdminGate gate) {
    return {data::QueryKeys::adminUserStats(userId),
            gated<api::AdminUserStats>(std::move(gate),
                                       [api = &api, userId] { return api->adminUserStats(userId); }),
            [](const core::Json& value) { return api::AdminUserStats::fromJson(requireMap(value)); },
            [](const api::AdminUserStats& stats) { return stats.toJson(); }};
}

data::QueryDef<api::AdminUserOverview> adminOverviewQuery(api::TobrixApi& api, AdminGate gate) {
    return {data::QueryKeys::adminOverview(),
            gated<api::AdminUserOverview>(std::move(gate), [api = &api] { return api->adminOverview(); }),
            [](const core::Json& value) { return api::AdminUserOverview::fromJson(requireMap(value)); },
            [](const api::AdminUserOverview& overview) { return overview.toJson(); }};
}

AdminUsersFeedController::AdminUsersFeedController(AdminListQuery query, FetchPage fetch, QObject* parent)
    : QObject(parent), query_(std::move(query)), fetch_(std::move(fetch)) {}

AdminUsersFeedController::~AdminUsersFeedController() = default;

// Counts rows as the service sent them, duplicates included, because loadMore uses this as the
// next request's starting point. With pages of 50 and 50 sharing one user it gives 100, though
// joinedRows shows 99.
qint64 AdminUsersFeedController::received() const {
    return (page_ ? page_->users().size() : 0) + laterRows_.size();
}

QList<api::AdminUserRow> AdminUsersFeedController::joinedRows() const {
    QList<api::AdminUserRow> rows;
    QSet<QString> seen;
    const auto add = [&](const QList<api::AdminUserRow>& from) {
        for (const api::AdminUserRow& row : from) {
            // Views key rows by id: a user the list moved onto a later page shows once.
            if (!seen.contains(row.id())) {
                seen.insert(row.id());
                rows.append(row);
            }
        }
    };
    if (page_) {
        // The first page goes in before the later rows, so its copy of a duplicated user wins.
        add(page_->users());
    }
    add(laterRows_);
    return rows;
}

void AdminUsersFeedController::build(const data::QueryState<api::AdminUsersPage>& state) {
    // A state that changes only its status keeps the later pages. Different data makes them
    // unreliable as a continuation, so they are dropped, and advancing the generation makes a
    // running loadMore discard its answer.
    if (state.data != page_) {
        page_ = state.data;
        laterRows_.clear();
        laterHasMore_ = false;
        generation_.advance();
    }
    AdminUsersFeed next;
    next.users = joinedRows();
    next.count = page_ ? page_->count() : 0;
    next.hasData = state.hasData;
    // An error counts as failure only when there is nothing to show; a failed refresh over
    // existing data leaves the rows in place.
    next.failed = !state.hasData && state.status == data::QueryStatus::error;
    // The last page loaded decides: once later rows exist, the first page's own hasMore is out of
    // date.
    next.hasMore = !laterRows_.isEmpty() ? laterHasMore_ : (page_ && page_->hasMore());
    publish(std::move(next));
}

QCoro::Task<> AdminUsersFeedController::loadMore() {
    // loadingMore is published before the first suspension, so a second call during a load returns
    // here instead of requesting the same rows twice.
    if (!feed().hasMore || feed().loadingMore) {
        co_return;
    }
    const core::LifetimeGuard::Token token = generation_.token();
    AdminUsersFeed loading = feed();
    loading.loadingMore = true;
    loading.moreFailed = false;
    publish(std::move(loading));
    std::optional<api::AdminUsersPage> answer;
    try {
        // Calling fetch_ belongs inside the try as well as awaiting it, since a closed gate throws
        // from the call. Any exception just leaves answer empty, which is reported below as
        // moreFailed.
        auto call = fetch_(query_.request(received()));
        answer = co_await std::move(call);
    } catch (...) {
    }
    // Must come before any member is touched after the suspension: a stale token means these rows
    // continue a list that has been replaced.
    if (!token.isCurrent()) {
        co_return;
    }
    // Starts from the feed as it is now, not the copy taken before the wait, so anything published
    // meanwhile survives.
    AdminUsersFeed next = feed();
    next.loadingMore = false;
    if (!answer) {
        next.moreFailed = true;
        publish(std::move(next));
        co_return;
    }
    laterRows_.append(answer->users());
    laterHasMore_ = answer->hasMore();
    next.users = joinedRows();
    next.hasMore = laterHasMore_;
    next.moreFailed = false;
    publish(std::move(next));
}

const platform::ProviderFamily<AdminUsersFeedController, AdminListQuery> adminUsersFeedProvider(
    QStringLiteral("adminUsersFeedProvider"),
    [](platform::ProviderContainer& container, const AdminListQuery& query) {
        // Both live as long as the container, and so longer than any feed.
        api::TobrixApi* api = container.read(data::apiProvider).get();
        data::QueryClient* cache = container.read(data::queryClientProvider).get();
        AdminGate gate = *container.read(administrationGateProvider);
        auto controller = std::make_shared<AdminUsersFeedController>(
            query, [api, gate](api::AdminUsersQuery request) -> QCoro::Task<api::AdminUsersPage> {
                // Later pages bypass the query and its gated fetch, so the gate is asked again for
                // each of them.
                if (!gate()) {
                    throw api::ApiError(QStringLiteral("forbidden"), 403);
                }
                return api->adminUsers(request);
            });
        // The callback needs the controller, so the subscription is made after construction. It
        // takes a raw pointer because the controller keeps the subscription, and a shared_ptr
        // there could keep the controller alive through itself.
        AdminUsersFeedController* raw = controller.get();
        controller->keep(cache->queryValue(
            adminUsersQuery(*api, query, gate), raw,
            [raw](const data::QueryState<api::AdminUsersPage>& state) { raw->build(state); }));
        return controller;
    });

// Refreshes the cached first page only; later pages go when build receives different data.
QCoro::Task<> refreshAdminUsers(platform::ProviderContainer& container, const AdminListQuery& query) {
    return container.read(data::queryClientProvider)->refresh(query.key());
}

// Unlike mayAskAdministration, this stays true during impersonation: a session acting as an
// ordinary user passes here but is refused there.
bool adminDebugEnabled(const api::SessionState& state) {
    if (state.user && state.user->role() == QLatin1String("superadmin")) {
        return true;
    }
    return state.impersonating;
}

namespace {

// Every cached page of every user-list query.
QList<data::QueryKey> everyUserList() {
    return {data::QueryKey{QStringLiteral("admin-users")}};
}

}  // namespace

QCoro::Task<> AdminActions::openAs(QString userId) {
    return impersonate_(std::move(userId));
}

// The list is invalidated only after the deletion succeeds; if it throws, the cache is left alone
// and the caller gets the exception. Taking userId by value keeps it in the coroutine frame across
// the waits.
QCoro::Task<> AdminActions::deleteUser(QString userId) {
    auto remove = api_.adminDeleteUser(userId);
    co_await std::move(remove);
    auto stale = cache_.invalidate(everyUserList());
    co_await std::move(stale);
}

const platform::Provider<AdminActions> adminActionsProvider(
    QStringLiteral("adminActionsProvider"), [](platform::ProviderContainer& container) {
        // Impersonation runs after this factory has returned, so the container must outlive the
        // actions that point to it.
        platform::ProviderContainer* owner = &container;
        return std::make_shared<AdminActions>(
            *container.read(data::apiProvider), *container.read(data::queryClientProvider),
            [owner](QString userId) { return auth::impersonate(*owner, std::move(userId)); });
    });

}  // namespace tobrix::superadmin
