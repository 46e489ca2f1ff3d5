#pragma once

// What the group screen shows, as plain values built from the group's detail, the queued entries,
// the activity's window and the online flag. No widget, network or database here.

#include <QList>
#include <QString>
#include <optional>

#include "api/src/dto/groups_records.h"
#include "data/src/query/paged_list.h"
#include "data/src/query/query_client.h"
#include "features/people/public/balance_widgets.h"
#include "features/people/public/group_view.h"
#include "features/people/public/page_parts.h"
#include "features/people/public/people_rules.h"
#include "ui/src/widgets/outbox_views.h"

namespace tobrix::core {
class Clock;
}
namespace tobrix::l10n {
class Strings;
}

namespace tobrix::people {

inline constexpr int kActivityPageSize = data::PagedList::kGroupActivityPageSize;

// The part of the activity the card shows, and the group it belongs to.
struct ActivityWindow {
    QString groupId;
    data::PagedList paging{kActivityPageSize};

    // This window for the loaded group: a fresh one when it belonged to another group.
    ActivityWindow forGroup(const QString& loadedId) const;

    friend bool operator==(const ActivityWindow&, const ActivityWindow&) = default;
};

enum class GroupScreenMode { loading, error, content };

struct MemberRowState {
    QString ref;
    QString title;  // the name, and for the user "name (You)"
    bool placeholder = false;
    bool canInvite = false;  // a placeholder with a user id
    bool removable = false;  // everybody but the user
    QList<BalanceAmount> open;

    friend bool operator==(const MemberRowState&, const MemberRowState&) = default;
};

struct ActivityRowState {
    QString id;
    bool payment = false;
    QString title;
    QString subtitle;
    QString category;
    qint64 amountCents = 0;
    QString currency;
    QString spoken;
    bool divider = false;
    bool deletable = false;

    friend bool operator==(const ActivityRowState&, const ActivityRowState&) = default;
};

// A queued expense or payment of this group, shown dimmed on top of the activity.
using GroupPendingEntry = PendingPageEntry;

struct GroupScreenState {
    GroupScreenMode mode = GroupScreenMode::loading;
    std::optional<GroupView> view;

    QString title;
    QString subtitle;
    bool archived = false;
    bool onlyMe = false;
    bool hasActivity = false;
    // Header, footer and commands.
    bool showPdf = false;
    bool showFooter = false;
    bool exportEnabled = false;

    BalanceSummary::Content hero;
    QList<BalanceAmount> totalSpent;
    QList<BalanceAmount> yourShare;

    QList<MemberRowState> members;

    bool showActivity = false;
    QString activityHeading;
    QList<GroupPendingEntry> pending;
    bool emptyCard = false;  // no activity: the empty state (not for a group of the user alone)
    QList<ActivityRowState> rows;
    bool loadMore = false;
};

struct GroupScreenInputs {
    std::optional<data::QueryState<api::GroupDetail>> query;
    QString myId;
    QList<GroupPendingEntry> pending;
    ActivityWindow window;
    bool canExport = true;  // a statement exporter is there
    QString languageCode = QStringLiteral("en");
    const core::Clock* clock = nullptr;
};

GroupScreenState groupScreenState(const GroupScreenInputs& inputs, const l10n::Strings& strings);

// Adds the rows of a wider activity window to a state of the same inputs; the rows shown stay
// as they are (loading more formats only the new ones).
void widenActivity(GroupScreenState& state, const GroupScreenInputs& inputs, const l10n::Strings& strings);

// The label of the hero and of its further lines, by the sign of the balance.
QString groupBalanceLabel(qint64 net, const l10n::Strings& strings);

// The actions of one entry's menu, in order.
using GroupEntryAction = EntryActionKind;
using GroupEntryActionState = EntryActionState;
QList<GroupEntryActionState> groupEntryActions(const api::GroupActivity& entry, bool online);

// The member menu, in order.
enum class MemberAction { edit, invite, remove };
struct MemberActionState {
    MemberAction kind = MemberAction::edit;
    bool needsInternet = false;

    friend bool operator==(const MemberActionState&, const MemberActionState&) = default;
};
QList<MemberActionState> memberActions(const api::GroupMember& member, bool online);

bool isPayment(const api::GroupActivity& entry);

}  // namespace tobrix::people
