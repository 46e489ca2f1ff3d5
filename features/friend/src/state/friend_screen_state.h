#pragma once

// What the friend screen shows, as plain values built from the friend's detail, the queued
// entries, the entries' window and the online flag. No widget, network or database here.

#include <QList>
#include <QString>
#include <optional>

#include "api/src/dto/friends_records.h"
#include "data/src/query/paged_list.h"
#include "data/src/query/query_client.h"
#include "features/people/public/balance_widgets.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/page_parts.h"
#include "features/people/public/people_rules.h"
#include "ui/src/widgets/outbox_views.h"

namespace tobrix::core {
class Clock;
}
namespace tobrix::l10n {
class Strings;
}

namespace tobrix::friends {

inline constexpr int kEntryPageSize = data::PagedList::kFriendActivityPageSize;

// The part of the activity the entries card shows, and the friend it belongs to.
struct EntryWindow {
    QString friendId;
    data::PagedList paging{kEntryPageSize};

    // This window for the loaded friend: a fresh one when it belonged to another friend.
    EntryWindow forFriend(const QString& loadedId) const;
    EntryWindow more() const {
        EntryWindow next = *this;
        next.paging.loadMore();
        return next;
    }

    friend bool operator==(const EntryWindow&, const EntryWindow&) = default;
};

enum class FriendScreenMode { loading, error, content };

enum class EntryKind { expense, payment };

// One entry row of the card, with the cycle marker that stands before it.
struct EntryRowState {
    QString id;
    EntryKind kind = EntryKind::expense;
    QString title;
    QString subtitle;
    QString category;  // the expense's category key, for its icon
    qint64 amountCents = 0;
    QString currency;
    bool showPlus = false;  // signed, "+" above zero: the change to the balance with the friend
    QString spoken;
    bool hairline = false;
    std::optional<QString> marker;  // "cycle settled · EUR, USD"
    bool markerHairline = false;
    bool deletable = false;

    friend bool operator==(const EntryRowState&, const EntryRowState&) = default;
};

// One open currency of the who-pays-whom card.
struct WhoPaysRow {
    bool youReceive = false;
    QString text;
    qint64 cents = 0;  // the magnitude
    QString currency;
    QString breakdown;  // "You gave … · You got …"
    QString spoken;

    friend bool operator==(const WhoPaysRow&, const WhoPaysRow&) = default;
};

struct StatTileState {
    QString label;
    QList<people::AmountPair> amounts;
    bool positive = true;

    friend bool operator==(const StatTileState&, const StatTileState&) = default;
};

// A queued entry of this friend, shown dimmed on top of the card.
using PendingEntry = people::PendingPageEntry;

struct FriendScreenState {
    FriendScreenMode mode = FriendScreenMode::loading;
    std::optional<people::FriendView> view;

    QString title;
    QString subtitle;
    bool hasActivity = false;
    bool isPlaceholder = false;
    bool archived = false;
    // Header and commands.
    bool showPdf = false;
    bool showInvite = false;
    bool showMore = false;
    bool showFooter = false;
    bool exportEnabled = false;
    bool refreshEnabled = false;

    people::BalanceSummary::Content hero;
    QList<WhoPaysRow> whoPays;
    QList<StatTileState> stats;  // empty without activity
    int openCount = 0;

    QList<PendingEntry> pending;
    bool emptyCard = false;
    QString emptyTitle;
    QList<EntryRowState> rows;
    bool loadMore = false;
};

struct FriendScreenInputs {
    std::optional<data::QueryState<api::FriendDetail>> query;
    QString fallbackCurrency = QStringLiteral("EUR");
    QList<PendingEntry> pending;
    EntryWindow window;
    bool online = true;
    bool canExport = true;  // a statement exporter is there
    QString languageCode = QStringLiteral("en");
    const core::Clock* clock = nullptr;
};

FriendScreenState friendScreenState(const FriendScreenInputs& inputs, const l10n::Strings& strings);

// Whether the user may delete the entry: when the service says the user created it, or, when it
// does not say, when the user paid it.
bool mayDelete(const api::FriendActivity& entry);

// The actions of one entry's menu, in order.
using RowActionKind = people::EntryActionKind;
using RowActionState = people::EntryActionState;
QList<RowActionState> rowActionStates(const api::FriendActivity& entry, bool online);

// What exporting a statement does for the friend shown.
enum class ExportChoice { nothing, allAtOnce, ask };
ExportChoice exportChoice(const std::optional<people::FriendView>& view);

// The headline of a balance by its sign.
QString balanceHeadline(qint64 net, const QString& name, const l10n::Strings& strings);

}  // namespace tobrix::friends
