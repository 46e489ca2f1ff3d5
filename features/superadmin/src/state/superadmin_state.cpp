/*
 * Derives what the user list shows from the feed, the query and the signed-in user. The feed and
 * query decide the header and which form the list area takes; each loaded row then becomes a row
 * state that also depends on layout and selection. Input flows back as values: a tapped column
 * yields a new query rather than changing the old one. Labels come from the strings passed in,
 * whose language code also formats the dates.
 */
#include "features/superadmin/src/state/superadmin_state.h"

#include "core/src/time/dates.h"
#include "core/src/util/clock.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::superadmin {

using api::AdminUserRow;

bool hasPane(AdminLayout layout) {
    return layout != AdminLayout::cards;
}

QString sortLabel(AdminSort sort, const l10n::Strings& s) {
    switch (sort) {
        case AdminSort::lastLogin:
            return s.superadminSortLastLogin();
        case AdminSort::name:
            return s.superadminSortName();
        case AdminSort::created:
            return s.superadminSortCreated();
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a new order lacks its label.
    return {};
}

QString filterLabel(std::optional<AdminFilter> filter, const l10n::Strings& s) {
    if (!filter) {
        return s.superadminFilterAll();
    }
    switch (*filter) {
        case AdminFilter::active:
            return s.superadminFilterActive();
        case AdminFilter::google:
            return s.superadminFilterGoogle();
        case AdminFilter::password:
            return s.superadminFilterPassword();
        case AdminFilter::deleting:
            return s.superadminFilterDeleting();
    }
    return {};
}

// The list is built once and shared, so the returned reference stays valid for callers to keep.
const std::vector<AdminSort>& sortOrders() {
    static const std::vector<AdminSort> orders{AdminSort::lastLogin, AdminSort::name, AdminSort::created};
    return orders;
}

std::vector<std::optional<AdminFilter>> filterChoices() {
    std::vector<std::optional<AdminFilter>> filters{std::nullopt};
    for (const AdminFilter filter : kFilterChipOrder) {
        filters.emplace_back(filter);
    }
    return filters;
}

// Until data arrives the subtitle stays empty, so the feed's initial count of 0 is not shown as a
// real one. The results text is filled in regardless; resultsShown decides whether it appears.
AdminHeaderState adminHeaderState(const AdminUsersFeed& feed, const AdminListQuery& query,
                                  const l10n::Strings& s) {
    AdminHeaderState header;
    header.subtitle = feed.hasData ? s.superadminUserCount(feed.count) : QString();
    header.loading = !feed.hasData && !feed.failed;
    header.results = s.superadminResults(feed.count);
    header.resultsShown = !query.q.isEmpty() && feed.hasData;
    return header;
}

// The order of the tests matters. Loaded rows win over a failure, so a failed refetch does not
// blank the list, and a failure wins over the two empty forms, which would claim that nobody was
// found. Between those two only the search text decides, not the filter.
AdminListMode adminListMode(const AdminUsersFeed& feed, const AdminListQuery& query) {
    if (!feed.users.isEmpty()) {
        return AdminListMode::rows;
    }
    if (!feed.hasData && !feed.failed) {
        return AdminListMode::loading;
    }
    if (feed.failed) {
        return AdminListMode::failed;
    }
    return query.q.isEmpty() ? AdminListMode::empty : AdminListMode::noResults;
}

std::vector<AdminColumn> adminColumns(const AdminListQuery& query, const l10n::Strings& s) {
    std::vector<AdminColumn> columns{{AdminSort::name, s.superadminSortName()},
                                     {AdminSort::lastLogin, s.superadminLastLogin()},
                                     {AdminSort::created, s.superadminStatsCreated()}};
    for (AdminColumn& column : columns) {
        column.current = column.order == query.sort;
    }
    return columns;
}

// Another column takes over the current direction: from name ascending, a tap on created gives
// created ascending, and a second tap turns it descending.
AdminListQuery columnTapped(const AdminListQuery& query, AdminSort order) {
    return query.sort == order ? query.flipped() : query.sortedBy(order);
}

QString markLabel(AdminMark mark, const l10n::Strings& s) {
    switch (mark) {
        case AdminMark::superadmin:
            return s.superadminRoleSuperadminShort();
        case AdminMark::you:
            return s.superadminYou();
        case AdminMark::deleting:
            // Leaves the switch for the return below, which gives every path a value.
            break;
    }
    return s.superadminPillDeleting();
}

AdminRowState adminRowState(const AdminUserRow& row, const AdminRowContext& context, const l10n::Strings& s) {
    AdminRowState state;
    state.id = row.id();
    state.name = adminDisplayName(row);
    state.email = row.email();
    // The three tests are independent, so one user can carry several marks. They run in the order
    // the marks are shown.
    if (row.role() == QLatin1String("superadmin")) {
        state.marks.push_back(AdminMark::superadmin);
    }
    if (row.id() == context.signedInUserId) {
        state.marks.push_back(AdminMark::you);
    }
    if (row.deletionScheduledAt()) {
        state.marks.push_back(AdminMark::deleting);
    }
    state.actable = canActOn(row, context.signedInUserId);
    const bool pane = hasPane(context.layout);
    // Beside the pane a tap just selects, which any row allows. Without a pane a tap means open
    // as, so rows that cannot be acted on do not react.
    state.tappable = pane || state.actable;
    if (state.tappable) {
        state.tapLabel =
            state.actable ? s.superadminOpenAs() + QStringLiteral(": ") + state.name : state.name;
    }
    // An empty selectedId equals no id. Without a pane a remembered selection is ignored rather
    // than shown.
    state.selected = pane && context.selectedId == row.id();
    const QString locale = s.translator().code();
    // Without a clock in the context the system clock serves. A supplied one is held by pointer
    // and must outlive this call.
    const core::Clock& clock = context.clock ? *context.clock : core::SystemClock::instance();
    // A user who never signed in is passed on as an empty optional, leaving the wording to the
    // formatter.
    const std::optional<core::DateValue> last =
        row.lastLoginAt() ? std::optional<core::DateValue>(*row.lastLoginAt()) : std::nullopt;
    state.lastLogin = core::formatRelativeTime(last, locale, clock);
    state.lastLoginLine = s.superadminLastLogin() + QStringLiteral(": ") + state.lastLogin;
    state.created = core::formatDate(row.createdAt(), locale);
    return state;
}

// Searches the loaded rows only, so a selected user whom a new search or filter leaves out yields
// nothing. The result is a copy and stays usable after the feed changes.
std::optional<AdminUserRow> selectedUser(const AdminUsersFeed& feed, const std::optional<QString>& id) {
    if (!id) {
        return std::nullopt;
    }
    for (const AdminUserRow& user : feed.users) {
        if (user.id() == *id) {
            return user;
        }
    }
    return std::nullopt;
}

}  // namespace tobrix::superadmin
