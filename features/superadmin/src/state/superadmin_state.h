#pragma once

// What the administration's user list shows, as plain values: the chips' texts, the form and state
// of the list, the table's columns and each user's row. No widget here.

#include <QString>
#include <optional>
#include <vector>

#include "api/src/dto/admin_records.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "features/superadmin/src/state/admin_model.h"

namespace tobrix::core {
class Clock;
}
namespace tobrix::l10n {
class Strings;
}

namespace tobrix::superadmin {

// The list's form by window width: cards alone, cards beside the pane, the table beside the pane.
enum class AdminLayout { cards, cardsBesidePane, tableBesidePane };
bool hasPane(AdminLayout layout);

QString sortLabel(AdminSort sort, const l10n::Strings& strings);
QString filterLabel(std::optional<AdminFilter> filter, const l10n::Strings& strings);
// The orders of the sort sheet, and the filter chips with "all" (none) first.
const std::vector<AdminSort>& sortOrders();
std::vector<std::optional<AdminFilter>> filterChoices();

// Above the list: the user count beside the title, the spinner, the number of search results.
struct AdminHeaderState {
    QString subtitle;
    bool loading = false;
    QString results;
    bool resultsShown = false;
    bool operator==(const AdminHeaderState&) const = default;
};
AdminHeaderState adminHeaderState(const AdminUsersFeed& feed, const AdminListQuery& query,
                                  const l10n::Strings& strings);

// What the list area holds.
enum class AdminListMode { rows, loading, failed, noResults, empty };
AdminListMode adminListMode(const AdminUsersFeed& feed, const AdminListQuery& query);

// One sortable column of the table; tapping the current one flips its direction.
struct AdminColumn {
    AdminSort order;
    QString title;
    bool current = false;
};
std::vector<AdminColumn> adminColumns(const AdminListQuery& query, const l10n::Strings& strings);
AdminListQuery columnTapped(const AdminListQuery& query, AdminSort order);

// The marks beside a user's name, in this order.
enum class AdminMark { superadmin, you, deleting };
QString markLabel(AdminMark mark, const l10n::Strings& strings);

// One user as a card or a table row.
struct AdminRowState {
    QString id;
    QString name;
    QString email;
    std::vector<AdminMark> marks;
    bool actable = false;   // open as and delete are offered
    bool tappable = false;  // a tap selects (beside the pane) or opens as
    QString tapLabel;       // what assistive technology hears for the card's tap
    bool selected = false;  // only beside the pane
    QString lastLogin;      // relative ("yesterday", "never")
    QString lastLoginLine;  // "Last sign-in: yesterday"
    QString created;
};

struct AdminRowContext {
    QString signedInUserId;
    AdminLayout layout = AdminLayout::cards;
    std::optional<QString> selectedId;
    const core::Clock* clock = nullptr;
};
AdminRowState adminRowState(const api::AdminUserRow& row, const AdminRowContext& context,
                            const l10n::Strings& strings);

// The loaded row of the selected user, if any.
std::optional<api::AdminUserRow> selectedUser(const AdminUsersFeed& feed, const std::optional<QString>& id);

}  // namespace tobrix::superadmin
