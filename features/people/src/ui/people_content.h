#pragma once

// What the people screen's content shows, from the two lists, the chosen view, the search, the
// limits, the queued creations and the width. No widget, network or database here.

#include <QList>
#include <QString>
#include <optional>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "features/people/public/balance_widgets.h"
#include "features/people/public/people_lists.h"
#include "ui/src/widgets/outbox_views.h"

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::people {

inline constexpr int kPeoplePageSize = 15;
inline constexpr int kSearchThreshold = 6;  // the search shows above this many active entries
inline constexpr int kTwoColumnWidth = 760;

enum class PeopleRowKind { person, group, ghost };

struct PeopleRow {
    PeopleRowKind kind = PeopleRowKind::person;
    QString id;
    QString title;
    QString subtitle;
    bool placeholder = false;
    bool archived = false;
    bool selected = false;
    QList<BalanceAmount> pills;
    QString fallbackCurrency;
    bool settled = true;  // a friend without open balances, a group whose nets are all 0
    std::optional<ui::PendingEntryView> ghost;
    // The row's record, for its menu and its sheets.
    std::optional<api::FriendCurrencyBalance> person;
    std::optional<api::GroupSummary> groupRow;
};

struct PeopleSection {
    bool present = false;
    QList<PeopleRow> rows;  // the ghost rows first
    bool loadMore = false;
};

struct PeopleContentState {
    bool empty = false;
    PeopleView view = PeopleView::active;
    bool showSegmented = false;
    int archivedCount = 0;
    bool showSearch = false;
    bool noResults = false;
    bool twoColumns = false;
    PeopleSection friends;
    PeopleSection groups;
};

struct PeopleContentInputs {
    QList<api::FriendCurrencyBalance> friends;
    QList<api::GroupSummary> groups;
    PeopleView view = PeopleView::active;
    QString query;
    int friendsLimit = kPeoplePageSize;
    int groupsLimit = kPeoplePageSize;
    QList<ui::PendingEntryView> friendGhosts;
    QList<ui::PendingEntryView> groupGhosts;
    int width = 0;
    std::optional<PeopleSelection> selection;
    QString userCurrency = QStringLiteral("EUR");  // the first of the user's currencies
};

PeopleContentState peopleContent(const PeopleContentInputs& inputs, const l10n::Strings& strings);

// The entries of a row's menu, in order.
enum class PeopleRowAction { open, addExpense, settleUp, archive, restore };
struct PeopleRowActionState {
    PeopleRowAction kind = PeopleRowAction::open;
    bool needsInternet = false;

    friend bool operator==(const PeopleRowActionState&, const PeopleRowActionState&) = default;
};
// Adding an expense is offered only when the app can open the expense sheet.
QList<PeopleRowActionState> peopleRowActions(const PeopleRow& row, bool online, bool canAddExpense);

}  // namespace tobrix::people
