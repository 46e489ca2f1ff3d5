#pragma once

// The cached queries of the entry detail screens: one expense, one payment, one wallet
// transaction, and the comments of one of them.

#include <QList>
#include <QString>

#include "api/src/dto/comment_entity.h"
#include "api/src/dto/details_records.h"
#include "core/src/util/json.h"
#include "data/src/query/query_client.h"

namespace tobrix::api {
class TobrixApi;
}

namespace tobrix::entry {

// Each definition captures the facade, which must outlive it, and the id.
data::QueryDef<api::ExpenseDetail> expenseDetailQuery(api::TobrixApi& api, const QString& id);
data::QueryDef<api::SettlementDetail> settlementDetailQuery(api::TobrixApi& api, const QString& id);
data::QueryDef<api::WalletTxDetail> walletTxDetailQuery(api::TobrixApi& api, const QString& id);
data::QueryDef<QList<api::TxComment>> commentsQuery(api::TobrixApi& api, api::CommentEntity entity,
                                                    const QString& entityId);

// The stored copies read back. A detail that is not a JSON object fails with data::FormatError
// "Not an object"; comments that are not a list with "Not a list", and elements of a list that are
// not objects are skipped.
api::ExpenseDetail decodeExpenseDetail(const core::Json& value);
api::SettlementDetail decodeSettlementDetail(const core::Json& value);
api::WalletTxDetail decodeWalletTxDetail(const core::Json& value);
QList<api::TxComment> decodeComments(const core::Json& value);

// The name of an entity in element keys: "expense", "settlement", "walletTx".
QString commentEntityValueName(api::CommentEntity entity);

}  // namespace tobrix::entry
