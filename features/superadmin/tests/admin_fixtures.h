/*
 * Builds users, pages, statistics and overviews from JSON literals, reading them through the
 * records' own fromJson, and wraps the results in successful or failed query states. On top of
 * these stand ready-made screen inputs whose callbacks answer at once, so a test needs no service
 * and no waiting. FeedScript does the same for the user list: it creates a feed when one is asked
 * for, feeds it a first page, and writes down which feeds and later pages were requested. The
 * scripted feeds, and the retry counter handed to the statistics inputs, point back at objects of
 * the test, which must outlive them.
 */
#pragma once

// Users, pages, statistics and overviews as the service sends them, and screen inputs over them.

#include <QDate>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include "api/src/tobrix_api.h"
#include "core/src/util/json.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "features/superadmin/src/ui/stats_screen.h"
#include "features/superadmin/src/ui/superadmin_screen.h"
#include "features/superadmin/src/ui/user_panel.h"

namespace tobrix::superadmin::fixtures {

struct Person {
    const char* id;
    std::optional<const char*> name;
    const char* email;
    const char* role = "user";
    std::optional<const char*> lastLogin = std::nullopt;
    std::optional<const char*> deletion = std::nullopt;
};

inline api::AdminUserRow row(const Person& p) {
    // An absent name or date is written as an empty Json value, so its key is still present in the
    // object.
    return api::AdminUserRow::fromJson(
        core::Json{{"id", p.id},
                   {"name", p.name ? core::Json(*p.name) : core::Json()},
                   {"email", p.email},
                   {"image", nullptr},
                   {"role", p.role},
                   {"isPlaceholder", false},
                   {"lastLoginAt", p.lastLogin ? core::Json(*p.lastLogin) : core::Json()},
                   {"createdAt", "2025-02-14T10:00:00.000Z"},
                   {"deletionScheduledAt", p.deletion ? core::Json(*p.deletion) : core::Json()}});
}

inline api::AdminUserRow numbered(qint64 n) {
    // The placeholder id and name are overwritten in the JSON, since the record is built from JSON
    // and not changed in place. Number 7 becomes id "p7" and "Paged User 7"; the email stays the
    // same for every number.
    core::Json json = row({"", "Paged User", "paged@example.org"}).toJson();
    json["id"] = "p" + std::to_string(n);
    json["name"] = "Paged User " + std::to_string(n);
    return api::AdminUserRow::fromJson(json);
}

// The signed-in superadmin is "me".
inline QList<api::AdminUserRow> people() {
    // The rows differ on purpose-relevant points: two superadmins, a right-to-left name, a user
    // without name or last sign-in, and one with a scheduled deletion.
    return {row({"me", "Ada Admin", "admin@tobrix.test", "superadmin", "2026-12-16T18:00:00.000Z"}),
            row({"root", "Root Operator", "root@tobrix.test", "superadmin", "2026-12-10T09:00:00.000Z"}),
            row({"u1", "Bo Lindqvist", "bo@example.org", "user", "2026-12-15T12:00:00.000Z"}),
            row({"u2", "ليلى حداد", "layla@example.org", "user", "2026-11-02T12:00:00.000Z"}),
            row({"u3", std::nullopt, "no.name@example.org"}),
            row({"u4", "Cy Deleting", "cy@example.org", "user", "2026-10-01T08:00:00.000Z",
                 "2026-12-30T08:00:00.000Z"})};
}

// The count and hasMore are passed through and not derived from the rows, so a short page can
// claim to belong to a much longer list.
inline api::AdminUsersPage pageOf(const QList<api::AdminUserRow>& rows, qint64 count, bool hasMore) {
    core::Json users = core::Json::array();
    for (const auto& r : rows) {
        users.push_back(r.toJson());
    }
    return api::AdminUsersPage::fromJson(
        core::Json{{"users", users}, {"count", count}, {"hasMore", hasMore}});
}

inline data::QueryState<api::AdminUsersPage> loaded(const api::AdminUsersPage& page) {
    data::QueryState<api::AdminUsersPage> state;
    state.status = data::QueryStatus::success;
    state.data = page;
    state.hasData = true;
    return state;
}

// Takes the page by value so that the coroutine frame owns it; it never suspends before returning.
inline QCoro::Task<api::AdminUsersPage> answerAtOnce(api::AdminUsersPage page) {
    co_return page;
}

// Feeds made on demand, each fed a first page by `firstPage` (or left loading without one);
// later pages come from `laterPage` at once.
struct FeedScript {
    std::function<std::optional<api::AdminUsersPage>(const AdminListQuery&)> firstPage;
    std::function<api::AdminUsersPage(const api::AdminUsersQuery&)> laterPage;
    std::vector<AdminListQuery> made;
    std::vector<api::AdminUsersQuery> laterRequests;
    // Weak pointers, so the script does not keep a feed alive. Once the last holder lets go, the
    // same query gets a new feed and is entered in `made` a second time.
    std::map<AdminListQuery, std::weak_ptr<AdminUsersFeedController>> live;

    std::shared_ptr<AdminUsersFeedController> feedFor(const AdminListQuery& query) {
        // For a query not seen before, the lookup inserts an empty weak pointer, whose lock() is
        // null, and a feed is made below.
        if (auto existing = live[query].lock()) {
            return existing;
        }
        made.push_back(query);
        // The callback captures this script, so the script must stay at its address for as long as
        // a feed may ask for later pages. Without `laterPage` the answer is an empty page that
        // ends paging.
        auto feed = std::make_shared<AdminUsersFeedController>(query, [this](api::AdminUsersQuery request) {
            laterRequests.push_back(request);
            return answerAtOnce(laterPage ? laterPage(request) : pageOf({}, 0, false));
        });
        // The first page is built in before the feed is handed out, so the caller sees its rows
        // from the start.
        if (firstPage) {
            if (auto page = firstPage(query)) {
                feed->build(loaded(*page));
            }
        }
        live[query] = feed;
        return feed;
    }
};

inline api::AdminUserStats statsOf(bool deleting) {
    // The storage of 15728640 bytes is 15 times 1024 * 1024.
    return api::AdminUserStats::fromJson(
        core::Json{{"friends", 12},
                   {"groups", 3},
                   {"wallets", 2},
                   {"receipts", 41},
                   {"expenses", 187},
                   {"entriesLast30d", 23},
                   {"storageBytes", 15728640},
                   {"locale", "de"},
                   {"createdAt", "2025-02-14T10:00:00.000Z"},
                   {"lastLoginAt", "2026-12-15T12:00:00.000Z"},
                   {"deletionScheduledAt", deleting ? core::Json("2026-12-30T08:00:00.000Z") : core::Json()},
                   {"googleLinked", true},
                   {"hasPassword", false}});
}

// Statistics delivered once, at once.
inline UserStatsInputs fixedStats(std::optional<UserStatsInputs::StatsState> state, int* retries = nullptr) {
    UserStatsInputs inputs;
    // The state arrives inside the watch call itself, before the subscription is returned, so the
    // receiver must be ready by then. Without a state nothing is ever delivered.
    inputs.watch = [state](QObject*, std::function<void(const UserStatsInputs::StatsState&)> onState) {
        if (state) {
            onState(*state);
        }
        return platform::Subscription();
    };
    inputs.retry = [retries]() -> QCoro::Task<> {
        // The counter is borrowed from the test and may be null when retries are of no interest.
        if (retries) {
            ++*retries;
        }
        return core::ready();
    };
    return inputs;
}

inline UserStatsInputs::StatsState statsState(const api::AdminUserStats& stats) {
    UserStatsInputs::StatsState state;
    state.status = data::QueryStatus::success;
    state.data = stats;
    state.hasData = true;
    return state;
}

// `n` months ending December 2026, joined by the list given (cycled).
inline api::AdminUserOverview overview(int n, QList<qint64> joined, qint64 total = 1234,
                                       qint64 active = 318) {
    core::Json months = core::Json::array();
    // The first month lies n - 1 months before December 2026: n = 3 starts at October 2026, n = 14
    // at November 2025.
    const QDate first = QDate(2026, 12, 1).addMonths(1 - n);
    for (int i = 0; i < n; ++i) {
        // The list repeats when it is shorter than n: {4, 2} over five months gives 4, 2, 4, 2, 4.
        // The check for an empty list also avoids a remainder by zero.
        months.push_back(
            core::Json{{"month", first.addMonths(i).toString(QStringLiteral("yyyy-MM")).toStdString()},
                       {"joined", joined.isEmpty() ? 0 : joined[i % joined.size()]},
                       {"total", 0}});
    }
    return api::AdminUserOverview::fromJson(
        core::Json{{"total", total}, {"active30d", active}, {"months", months}});
}

inline StatsScreenInputs::OverviewState overviewState(const api::AdminUserOverview& value) {
    StatsScreenInputs::OverviewState state;
    state.status = data::QueryStatus::success;
    state.data = value;
    state.hasData = true;
    return state;
}

inline StatsScreenInputs fixedOverview(std::optional<api::AdminUserOverview> value, bool failed = false) {
    StatsScreenInputs inputs;
    inputs.watchOverview =
        [value, failed](QObject*, std::function<void(const StatsScreenInputs::OverviewState&)> onState) {
            // A value wins over `failed`. With neither, the default state is still delivered,
            // unlike fixedStats, which stays silent without a state.
            StatsScreenInputs::OverviewState state;
            if (value) {
                state.status = data::QueryStatus::success;
                state.data = value;
                state.hasData = true;
            } else if (failed) {
                state.status = data::QueryStatus::error;
                state.error = std::make_exception_ptr(std::runtime_error("down"));
            }
            onState(state);
            return platform::Subscription();
        };
    inputs.refresh = [] { return core::ready(); };
    return inputs;
}

}  // namespace tobrix::superadmin::fixtures
