#pragma once

// The wallet list and one wallet's detail: their cached queries and the tolerant readers of the
// copies the query cache stored.

#include <QList>

#include "api/src/dto/wallets_records.h"
#include "core/src/util/json.h"
#include "data/src/query/query_client.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::wallet {

// Key ["wallets"]; fetches with api.wallets(), which must outlive the definition.
data::QueryDef<QList<api::WalletSummary>> walletsQuery(api::TobrixApi& api);
// Key ["wallet", walletId]; fetches with api.walletDetail(walletId).
data::QueryDef<api::WalletDetail> walletQuery(api::TobrixApi& api, const QString& walletId);

// The cached wallet list. Rows that are not objects or do not read are dropped; every field
// reads leniently (a numeric id becomes its digits, a missing kind "personal", a missing
// currency "EUR", amounts their whole part or 0). Throws data::FormatError "Not a wallets
// answer" for a value that is not a list.
QList<api::WalletSummary> decodeWallets(const core::Json& value);

// The cached wallet detail, read as leniently. Members without an id, invites without an id and
// transactions without a text id or time are dropped; a transaction without its own currency
// takes the wallet's. Throws data::FormatError "Not a wallet detail" for a value that is not an
// object and "No wallet" when its "wallet" is not one.
api::WalletDetail decodeWalletDetail(const core::Json& value);

}  // namespace tobrix::wallet
