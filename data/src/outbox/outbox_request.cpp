/*
 * Turns each kind of creation into a queued request and later derives from that request its
 * service path and the event for the query cache. The factories take the body from the record's
 * own JSON and copy the ids needed later into text parameters. path() and CreateAccepted::of()
 * read only those parameters and the op, so a row rebuilt with restore() works without its body
 * being parsed again. A parameter name written by a factory must therefore stay the same as the
 * one read here and in stored rows.
 */
#include "data/src/outbox/outbox_request.h"

#include "core/src/format/argument_error.h"
#include "core/src/util/encoding.h"
#include "core/src/util/uuid.h"
#include "data/src/query/cache_event.h"
#include "data/src/query/query_key.h"

namespace tobrix::data {

QString newClientId() {
    return core::uuidV4();
}

// Scans in stored order, so the first entry wins if a name occurs twice. A parameter set to an
// empty text is returned as such and differs from none.
std::optional<QString> OutboxRequest::param(const QString& name) const {
    for (const auto& [key, value] : params_) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

QString OutboxRequest::path() const {
    switch (op_) {
        case OutboxOp::createExpense:
            return QStringLiteral("/expenses");
        case OutboxOp::createSettlement:
            return QStringLiteral("/settlements");
        case OutboxOp::createWallet:
            return QStringLiteral("/wallets");
        case OutboxOp::createGroup:
            return QStringLiteral("/groups");
        case OutboxOp::addFriend:
            return QStringLiteral("/friends");
        case OutboxOp::createReceipt:
            return QStringLiteral("/receipts");
        case OutboxOp::addWalletTx:
            // The id is encoded so that a slash in it cannot split the segment: "w/1" becomes
            // "w%2F1".
            return QStringLiteral("/wallets/") +
                   core::encodePathSegment(param(QStringLiteral("walletId")).value_or(QString())) +
                   QStringLiteral("/transactions");
        // The stored key name is turned back into the enum value first, because the address uses
        // the entity's path segment and not the name kept in the parameter.
        case OutboxOp::addComment: {
            const QString name = param(QStringLiteral("entity")).value_or(QString());
            const auto entity = commentEntityFromKeyName(name);
            if (!entity) {
                throw core::ArgumentError(QStringLiteral("entity"), QStringLiteral("unknown comment target"),
                                          name);
            }
            return QLatin1Char('/') + api::pathSegment(*entity) + QLatin1Char('/') +
                   core::encodePathSegment(param(QStringLiteral("entityId")).value_or(QString())) +
                   QStringLiteral("/comments");
        }
    }
    // Reached only when op_ holds a value outside the cases above.
    return QString();
}

// A comment with an unknown entity passes here and fails only when path() is called.
OutboxRequest OutboxRequest::restore(OutboxOp op, QString id, core::Json body, OutboxParams params) {
    return OutboxRequest(op, std::move(id), std::move(body), std::move(params));
}

// The ids are set only when the record has them, since the mere presence of groupId marks the row
// as a group's and keeps it out of a friend's list.
OutboxRequest OutboxRequest::createExpense(const api::ExpenseCreate& record) {
    OutboxParams params;
    if (record.groupId()) {
        params.append({QStringLiteral("groupId"), *record.groupId()});
    }
    if (record.friendId()) {
        params.append({QStringLiteral("friendId"), *record.friendId()});
    }
    return OutboxRequest(OutboxOp::createExpense, record.id(), record.toJson(), std::move(params));
}

// Both users are stored, so the waiting settlement can be found from either side.
OutboxRequest OutboxRequest::createSettlement(const api::SettlementCreate& record) {
    OutboxParams params;
    if (record.groupId()) {
        params.append({QStringLiteral("groupId"), *record.groupId()});
    }
    params.append({QStringLiteral("fromUserId"), record.fromUserId()});
    params.append({QStringLiteral("toUserId"), record.toUserId()});
    return OutboxRequest(OutboxOp::createSettlement, record.id(), record.toJson(), std::move(params));
}

OutboxRequest OutboxRequest::addWalletTx(const api::WalletTxCreate& record) {
    OutboxParams params{{QStringLiteral("walletId"), record.walletId()}};
    return OutboxRequest(OutboxOp::addWalletTx, record.id(), record.toJson(), std::move(params));
}

OutboxRequest OutboxRequest::createWallet(const api::WalletCreate& record) {
    return OutboxRequest(OutboxOp::createWallet, record.id(), record.toJson(), {});
}

OutboxRequest OutboxRequest::createGroup(const api::GroupCreate& record) {
    return OutboxRequest(OutboxOp::createGroup, record.id(), record.toJson(), {});
}

// The id is made here rather than taken from the input, so two calls with the same input give two
// separate creations. The same id goes into the body as placeholderUserId, which ties the queued
// row to the user it creates.
OutboxRequest OutboxRequest::addFriend(const api::AddFriendInput& input) {
    if (input.email()) {
        throw core::ArgumentError(QStringLiteral("email"), QStringLiteral("online only"), *input.email());
    }
    const QString id = newClientId();
    core::Json body = input.toJson();
    body["placeholderUserId"] = core::toStdString(id);
    return OutboxRequest(OutboxOp::addFriend, id, std::move(body), {});
}

OutboxRequest OutboxRequest::createReceipt(const api::ReceiptCreate& record) {
    if (record.fileKey()) {
        throw core::ArgumentError(QStringLiteral("fileKey"), QStringLiteral("online only"), *record.fileKey());
    }
    return OutboxRequest(OutboxOp::createReceipt, record.id(), record.toJson(), {});
}

// clientId serves as both the row's id and the id in the body, so the two cannot differ.
OutboxRequest OutboxRequest::addComment(const QString& text, api::CommentEntity entity,
                                        const QString& entityId, const QString& clientId) {
    core::Json body = api::CommentCreate({.body = text, .id = clientId}).toJson();
    OutboxParams params{{QStringLiteral("entity"), commentEntityKeyName(entity)},
                        {QStringLiteral("entityId"), entityId}};
    return OutboxRequest(OutboxOp::addComment, clientId, std::move(body), std::move(params));
}

// Built here rather than with the event: the query cache does not know the outbox's requests.
CreateAccepted CreateAccepted::of(const OutboxRequest& request) {
    // The target is set only when the entity is known and entityId is present; with one of them
    // missing the event carries no target at all, and nothing is thrown as path() would.
    CreateAccepted event{request.op(), request.param(QStringLiteral("walletId")), std::nullopt};
    const auto entity = commentEntityFromKeyName(request.param(QStringLiteral("entity")).value_or(QString()));
    const auto entityId = request.param(QStringLiteral("entityId"));
    if (entity && entityId) {
        event.target = CommentTarget{*entity, *entityId};
    }
    return event;
}

}  // namespace tobrix::data
