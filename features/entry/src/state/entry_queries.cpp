/*
 * Defines how the entry records are fetched, decoded and written back as JSON. Each query
 * definition bundles a cache key, a fetch through the api, a decoder and a writer, and the last
 * two have to stay a matching pair. The decoders check the outer JSON shape before any field is
 * read and throw a FormatError when it is wrong.
 */
#include "features/entry/public/entry_queries.h"

#include "api/src/tobrix_api.h"
#include "data/src/query/query_key.h"

namespace tobrix::entry {

namespace {

// Stops null, a list or a bare value before fromJson() sees it. The error carries the dumped JSON,
// so the message shows what actually arrived.
template <typename Record>
Record objectOnly(const core::Json& value) {
    if (!value.is_object()) {
        throw data::FormatError(QStringLiteral("Not an object"), core::toQString(value.dump()));
    }
    return Record::fromJson(value);
}

// Gives the record's toJson() the shape of a free function, so that it can be passed as the writer
// of a definition.
template <typename Record>
core::Json writeRecord(const Record& record) {
    return record.toJson();
}

}  // namespace

api::ExpenseDetail decodeExpenseDetail(const core::Json& value) {
    return objectOnly<api::ExpenseDetail>(value);
}

api::SettlementDetail decodeSettlementDetail(const core::Json& value) {
    return objectOnly<api::SettlementDetail>(value);
}

api::WalletTxDetail decodeWalletTxDetail(const core::Json& value) {
    return objectOnly<api::WalletTxDetail>(value);
}

// Strict about the outer list but lenient inside it: a list of an object, a null and another
// object gives two comments, in their original order.
QList<api::TxComment> decodeComments(const core::Json& value) {
    if (!value.is_array()) {
        throw data::FormatError(QStringLiteral("Not a list"), core::toQString(value.dump()));
    }
    QList<api::TxComment> comments;
    for (const core::Json& element : value) {
        // One stray element never spoils the thread.
        if (element.is_object()) {
            comments.append(api::TxComment::fromJson(element));
        }
    }
    return comments;
}

QString commentEntityValueName(api::CommentEntity entity) {
    // There is no default case, so compilers that check enum switches can point here when an
    // entity is added. The last case breaks out to the return below, which gives the function a
    // value on all paths.
    switch (entity) {
        case api::CommentEntity::expense:
            return QStringLiteral("expense");
        case api::CommentEntity::settlement:
            return QStringLiteral("settlement");
        case api::CommentEntity::walletTx:
            break;
    }
    return QStringLiteral("walletTx");
}

data::QueryDef<api::ExpenseDetail> expenseDetailQuery(api::TobrixApi& api, const QString& id) {
    // The fetch runs after this function has returned, so the id is captured by value. The api is
    // captured as a pointer and must outlive the definition and its fetches.
    return data::QueryDef<api::ExpenseDetail>{data::QueryKeys::expenseDetail(id),
                                              [api = &api, id] { return api->expenseDetail(id); },
                                              decodeExpenseDetail, writeRecord<api::ExpenseDetail>};
}

data::QueryDef<api::SettlementDetail> settlementDetailQuery(api::TobrixApi& api, const QString& id) {
    return data::QueryDef<api::SettlementDetail>{data::QueryKeys::settlementDetail(id),
                                                 [api = &api, id] { return api->settlementDetail(id); },
                                                 decodeSettlementDetail, writeRecord<api::SettlementDetail>};
}

data::QueryDef<api::WalletTxDetail> walletTxDetailQuery(api::TobrixApi& api, const QString& id) {
    return data::QueryDef<api::WalletTxDetail>{data::QueryKeys::walletTxDetail(id),
                                               [api = &api, id] { return api->walletTxDetail(id); },
                                               decodeWalletTxDetail, writeRecord<api::WalletTxDetail>};
}

data::QueryDef<QList<api::TxComment>> commentsQuery(api::TobrixApi& api, api::CommentEntity entity,
                                                    const QString& entityId) {
    return data::QueryDef<QList<api::TxComment>>{
        data::QueryKeys::comments(entity, entityId),
        [api = &api, entity, entityId] { return api->comments(entity, entityId); },
        decodeComments,
        [](const QList<api::TxComment>& comments) {
            // Starts as an explicit array so that an empty thread is written as an empty list and
            // not as null, which decodeComments() would refuse.
            core::Json list = core::Json::array();
            for (const api::TxComment& comment : comments) {
                list.push_back(comment.toJson());
            }
            return list;
        },
    };
}

}  // namespace tobrix::entry
