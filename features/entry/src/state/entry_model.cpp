/*
 * Pure helpers that turn entry records into the values the detail screens need: the page to go
 * back to, a wallet transaction in list form, its archived flag and a settlement ready for
 * editing. Nothing here fetches or keeps state. Missing records are accepted by the back links and
 * the archived lookup, which then give a general page or false.
 */
#include "features/entry/public/entry_model.h"

#include "platform/router/location.h"

namespace tobrix::entry {

namespace {

const QString kFriendsHref = QStringLiteral("/friends");
const QString kWalletHref = QStringLiteral("/wallet");

// Joins base and encoded id, for example "/groups" and "g1" into "/groups/g1".
QString locationOf(const QString& base, const QString& id) {
    return base + QLatin1Char('/') + platform::encodeComponent(id);
}

}  // namespace

// The group wins when the expense has both a group and a friend. With neither, or before the
// detail has loaded, the friends list is the target.
QString expenseBackHref(const std::optional<api::ExpenseDetail>& detail) {
    if (!detail) {
        return kFriendsHref;
    }
    if (detail->groupId()) {
        return locationOf(QStringLiteral("/groups"), *detail->groupId());
    }
    if (detail->friendId()) {
        return locationOf(kFriendsHref, *detail->friendId());
    }
    return kFriendsHref;
}

QString settlementBackHref(const std::optional<api::SettlementDetail>& detail) {
    if (!detail) {
        return kFriendsHref;
    }
    if (detail->groupId()) {
        return locationOf(QStringLiteral("/groups"), *detail->groupId());
    }
    // Outside a group the way back is the other party: the payee when you paid, otherwise the
    // payer. A party with an empty id has no page of its own, so the list is used.
    const api::PartyRef& other = detail->from().isYou() ? detail->to() : detail->from();
    return other.id().isEmpty() ? kFriendsHref : locationOf(kFriendsHref, other.id());
}

QString walletTxBackHref(const std::optional<api::WalletTxDetail>& detail) {
    return detail ? locationOf(kWalletHref, detail->walletId()) : kWalletHref;
}

api::WalletTx walletTxOf(const api::WalletTxDetail& detail) {
    // The author becomes the user id. The archived flag is left unset here; walletTxArchived()
    // looks it up in the wallet instead.
    return api::WalletTx({.id = detail.id(),
                          .userId = detail.author().id(),
                          .direction = detail.direction(),
                          .amountCents = detail.amountCents(),
                          .currency = detail.currency(),
                          .category = detail.category(),
                          .note = detail.note(),
                          .occurredAt = detail.occurredAt(),
                          .archived = std::nullopt});
}

// False also covers a wallet not loaded yet, a transaction not in its list and a flag that was
// never set, so it does not prove that the entry is active.
bool walletTxArchived(const std::optional<api::WalletDetail>& wallet, const QString& txId) {
    if (!wallet) {
        return false;
    }
    for (const api::WalletTx& tx : wallet->transactions()) {
        if (tx.id() == txId) {
            return tx.archived().value_or(false);
        }
    }
    return false;
}

settle::EditableSettlement editableSettlement(const api::SettlementDetail& detail, const QString& youLabel) {
    settle::EditableSettlement editable;
    editable.id = detail.id();
    editable.amountCents = detail.amountCents();
    editable.currency = detail.currency();
    editable.occurredAt = detail.occurredAt();
    editable.note = detail.note();
    editable.fromUserId = detail.from().id();
    // Only the shown name is replaced for the user's own side; the ids stay those of the record.
    editable.fromName = detail.from().isYou() ? youLabel : detail.from().name();
    editable.toUserId = detail.to().id();
    editable.toName = detail.to().isYou() ? youLabel : detail.to().name();
    return editable;
}

}  // namespace tobrix::entry
