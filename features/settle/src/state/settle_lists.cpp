/*
 * Turns query states and server rows into what the settle-up lists show: the friends and groups to
 * offer, the choice between spinner, error, "all settled" and list, and the text of each row.
 * pickerState() joins two queries and filters their data through openFriends() and openGroups(),
 * while groupSettleState() handles one query and passes its transfers on unfiltered. The functions
 * keep no state, so they are simply called again when a query changes.
 */
#include "features/settle/src/state/settle_lists.h"

#include <algorithm>

#include "features/settle/public/party_flow.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/widgets/money.h"

namespace tobrix::settle {

namespace {

// One currency with a net other than 0 is enough. Nets are not added up across currencies, so 500
// in one and -500 in another still count as open; an empty list does not.
bool hasOpenBalance(const QList<api::CurrencyBalance>& balances) {
    return std::any_of(balances.begin(), balances.end(),
                       [](const api::CurrencyBalance& balance) { return balance.net() != 0; });
}

// A refetch over data already held does not count, so rows stay visible during a refresh. A query
// that stopped without data does not count either, which lets the caller show the error.
template <typename T>
bool loading(const std::optional<data::QueryState<T>>& state) {
    return !state || (!state->hasData && state->fetching);
}

QString plainMoney(qint64 cents, const QString& currency, const QString& languageCode, bool showPlus) {
    return ui::moneySpokenText(ui::buildMoneyText(cents, currency, languageCode, showPlus));
}

}  // namespace

QList<api::FriendCurrencyBalance> openFriends(const QList<api::FriendCurrencyBalance>& rows) {
    QList<api::FriendCurrencyBalance> open;
    for (const api::FriendCurrencyBalance& row : rows) {
        if (row.archived() != true && hasOpenBalance(row.balances())) {
            open.append(row);
        }
    }
    return open;
}

QList<api::GroupSummary> openGroups(const QList<api::GroupSummary>& groups) {
    QList<api::GroupSummary> open;
    for (const api::GroupSummary& group : groups) {
        if (!group.archived() && hasOpenBalance(group.balances())) {
            open.append(group);
        }
    }
    return open;
}

PickerState pickerState(const std::optional<data::QueryState<api::FriendsResponse>>& friends,
                        const std::optional<data::QueryState<QList<api::GroupSummary>>>& groups) {
    PickerState state;
    const bool friendsData = friends && friends->hasData && friends->data;
    const bool groupsData = groups && groups->hasData && groups->data;
    const bool anyLoading = loading(friends) || loading(groups);
    // With no data at all, one query still loading is enough for the spinner; the error waits
    // until both have stopped.
    if (!friendsData && !groupsData) {
        state.content = anyLoading ? ListContent::spinner : ListContent::error;
        return state;
    }
    if (friendsData) {
        state.friends = openFriends(friends->data->byCurrency());
    }
    if (groupsData) {
        state.groups = openGroups(*groups->data);
    }
    // An empty result from one query proves nothing while the other loads: no open friends with
    // groups still fetching gives the spinner.
    if (state.friends.isEmpty() && state.groups.isEmpty()) {
        state.content = anyLoading ? ListContent::spinner : ListContent::allSettled;
        return state;
    }
    state.content = ListContent::list;
    state.showHeaders = !state.friends.isEmpty() && !state.groups.isEmpty();
    return state;
}

QString pickerRowLabel(const QString& name, const QList<api::CurrencyBalance>& balances,
                       const QString& languageCode) {
    QStringList parts{name};
    for (const api::CurrencyBalance& balance : balances) {
        // Settled currencies are skipped, so nets of 1250, 0 and -300 give the name and two
        // amounts.
        if (balance.net() != 0) {
            parts.append(plainMoney(balance.net(), balance.currency(), languageCode, true));
        }
    }
    return parts.join(QStringLiteral(", "));
}

QList<Suggestion> friendSuggestions(const api::FriendCurrencyBalance& friendRow) {
    QList<Suggestion> suggestions;
    for (const api::CurrencyBalance& balance : friendRow.balances()) {
        suggestions.append(Suggestion{balance.currency(), balance.net()});
    }
    return suggestions;
}

QString friendFallbackCurrency(const api::FriendCurrencyBalance& friendRow) {
    // Zero nets drop out and the largest magnitude comes first, compared in plain cents without an
    // exchange rate: -9000 in one currency goes before 5000 in another.
    const QList<Suggestion> sorted = sortedSuggestions(friendSuggestions(friendRow));
    if (!sorted.isEmpty()) {
        return sorted.first().currency;
    }
    return friendRow.lastCurrency().value_or(QStringLiteral("EUR"));
}

TransferRowState transferRowState(const api::GroupTransfer& transfer, const QString& myId,
                                  const l10n::Strings& strings, const QString& languageCode) {
    TransferRowState row;
    const QString you = strings.commonYou();
    // An absent id never equals myId, so a side without an account keeps its own name.
    row.payerLabel = transfer.fromUserId() == myId ? you : transfer.fromName();
    row.payeeLabel = transfer.toUserId() == myId ? you : transfer.toName();
    row.recordable = transfer.fromUserId().has_value() && transfer.toUserId().has_value();
    std::optional<QString> withoutAccount;
    // The payer is tested first, so when neither side has an account the subtitle names the payer
    // alone.
    if (!transfer.fromUserId()) {
        withoutAccount = transfer.fromName();
    } else if (!transfer.toUserId()) {
        withoutAccount = transfer.toName();
    }
    row.title = strings.groupsTransferLine(row.payerLabel, row.payeeLabel);
    if (withoutAccount) {
        row.subtitle = strings.groupsNoAccountYet(*withoutAccount);
    }
    row.spokenLabel = flowLabel(strings, row.payerLabel, row.payeeLabel) + QStringLiteral(", ") +
                      plainMoney(transfer.amountCents(), transfer.currency(), languageCode, false);
    if (withoutAccount) {
        row.spokenLabel += QStringLiteral(", ") + row.subtitle;
    }
    return row;
}

GroupSettleState groupSettleState(const std::optional<data::QueryState<api::GroupDetail>>& state) {
    GroupSettleState out;
    // Data already held keeps the list up during a refetch; the error is left for a query that
    // stopped without any.
    if (!state || (!state->hasData && state->fetching)) {
        out.content = ListContent::spinner;
    } else if (state->hasData && state->data) {
        out.transfers = state->data->transfers();
        out.content = out.transfers.isEmpty() ? ListContent::allSettled : ListContent::list;
    } else {
        out.content = ListContent::error;
    }
    return out;
}

}  // namespace tobrix::settle
