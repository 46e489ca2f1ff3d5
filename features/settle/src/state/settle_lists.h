#pragma once

// What the settle-up picker and a group's transfer sheet show, from their query states.

#include <QList>
#include <QString>
#include <optional>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "data/src/query/query_client.h"
#include "features/settle/public/settle_model.h"

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::settle {

// The friends to offer: not archived, with a balance other than 0; in their order.
QList<api::FriendCurrencyBalance> openFriends(const QList<api::FriendCurrencyBalance>& rows);
// The groups to offer: not archived, with a balance other than 0; in their order.
QList<api::GroupSummary> openGroups(const QList<api::GroupSummary>& groups);

enum class ListContent { spinner, allSettled, list, error };

struct PickerState {
    ListContent content = ListContent::spinner;
    QList<api::FriendCurrencyBalance> friends;
    QList<api::GroupSummary> groups;
    bool showHeaders = false;  // only when both sections show
};

// Absent states are queries that produced nothing yet. Data of either query is enough for the
// list; loading (absent, or no data while fetching) shows the spinner rather than "all settled".
PickerState pickerState(const std::optional<data::QueryState<api::FriendsResponse>>& friends,
                        const std::optional<data::QueryState<QList<api::GroupSummary>>>& groups);

// The spoken text of a picker row: the name, then each open balance with its sign, plain.
QString pickerRowLabel(const QString& name, const QList<api::CurrencyBalance>& balances,
                       const QString& languageCode);

// The suggestions of a friend row, in order, zero nets included.
QList<Suggestion> friendSuggestions(const api::FriendCurrencyBalance& friendRow);
// The fallback currency of a friend: the largest open balance's, else the latest used, else "EUR".
QString friendFallbackCurrency(const api::FriendCurrencyBalance& friendRow);

// One suggested transfer of a group as its row shows it.
struct TransferRowState {
    QString title;     // "groups.transferLine"
    QString subtitle;  // "groups.noAccountYet", only with someone without an account
    QString payerLabel;
    QString payeeLabel;
    bool recordable = false;
    QString spokenLabel;
};
TransferRowState transferRowState(const api::GroupTransfer& transfer, const QString& myId,
                                  const l10n::Strings& strings, const QString& languageCode);

struct GroupSettleState {
    ListContent content = ListContent::spinner;
    QList<api::GroupTransfer> transfers;  // the server's order
};
GroupSettleState groupSettleState(const std::optional<data::QueryState<api::GroupDetail>>& state);

}  // namespace tobrix::settle
