#pragma once

// What the entry detail screens derive from a loaded detail: where to go back to, the record an
// edit sheet takes, and whether a wallet transaction is archived.

#include <QString>
#include <optional>

#include "api/src/dto/details_records.h"
#include "api/src/dto/wallets_records.h"
#include "features/settle/public/settle_sheets.h"

namespace tobrix::entry {

// The group's page, else the friend's, else "/friends".
QString expenseBackHref(const std::optional<api::ExpenseDetail>& detail);
// The group's page, else the other party's friend page (when it has an id), else "/friends".
QString settlementBackHref(const std::optional<api::SettlementDetail>& detail);
// The wallet's page, else "/wallet".
QString walletTxBackHref(const std::optional<api::WalletTxDetail>& detail);

// The wallet row the transaction sheet edits; its archived flag stays unset.
api::WalletTx walletTxOf(const api::WalletTxDetail& detail);

// True only when the first row of that id in the wallet's list is archived; false without a
// wallet detail or such a row.
bool walletTxArchived(const std::optional<api::WalletDetail>& wallet, const QString& txId);

// The payment as the edit sheet takes it; the user's side is named `youLabel`.
settle::EditableSettlement editableSettlement(const api::SettlementDetail& detail, const QString& youLabel);

}  // namespace tobrix::entry
