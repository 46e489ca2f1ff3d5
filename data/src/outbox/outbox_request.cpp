#include "data/src/outbox/outbox_request.h"

#include "core/src/format/argument_error.h"
#include "core/src/util/encoding.h"
#include "core/src/util/uuid.h"
#include "data/src/query/query_key.h"

namespace tobrix::data {

namespace {

const char* opName(OutboxOp op) {
    switch (op) {
        case OutboxOp::createExpense:
            return "createExpense";
        case OutboxOp::createSettlement:
            return "createSettlement";
        case OutboxOp::addWalletTx:
            return "addWalletTx";
        case OutboxOp::createWallet:
            return "createWallet";
        case OutboxOp::createGroup:
            return "createGroup";
        case OutboxOp::addFriend:
            return "addFriend";
        case OutboxOp::addComment:
            return "addComment";
        case OutboxOp::createReceipt:
            return "createReceipt";
    }
    return "";
}

// A body member that is a JSON string; none when it is missing, null or of another type.
std::optional<QString> textMember(const core::Json& body, const char* key) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        return std::nullopt;
    }
    return core::toQString(it->get<std::string>());
}

QString requiredText(const core::Json& body, const char* key) {
    return textMember(body, key).value_or(QString());
}

// Any non-null value counts as set, so a malformed body is refused rather than queued.
std::optional<QString> setMember(const core::Json& body, const char* key) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        return std::nullopt;
    }
    return it->is_string() ? core::toQString(it->get<std::string>()) : core::toQString(it->dump());
}

}  // namespace

QString wireText(OutboxOp op) {
    return QString::fromLatin1(opName(op));
}

std::optional<OutboxOp> outboxOpFromWire(const QString& text) {
    for (const OutboxOp op : kOutboxOps) {
        if (text == QLatin1String(opName(op))) {
            return op;
        }
    }
    return std::nullopt;
}

QString toString(OutboxOp op) {
    return QStringLiteral("OutboxOp.") + wireText(op);
}

QString newClientId() {
    return core::uuidV4();
}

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
            return QStringLiteral("/wallets/") +
                   core::encodePathSegment(param(QStringLiteral("walletId")).value_or(QString())) +
                   QStringLiteral("/transactions");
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
    return QString();
}

OutboxRequest OutboxRequest::restore(OutboxOp op, QString id, core::Json body, OutboxParams params) {
    return OutboxRequest(op, std::move(id), std::move(body), std::move(params));
}

OutboxRequest OutboxRequest::createExpenseBody(core::Json body) {
    OutboxParams params;
    if (const auto groupId = textMember(body, "groupId")) {
        params.append({QStringLiteral("groupId"), *groupId});
    }
    if (const auto friendId = textMember(body, "friendId")) {
        params.append({QStringLiteral("friendId"), *friendId});
    }
    QString id = requiredText(body, "id");
    return OutboxRequest(OutboxOp::createExpense, std::move(id), std::move(body), std::move(params));
}

OutboxRequest OutboxRequest::createSettlementBody(core::Json body) {
    OutboxParams params;
    if (const auto groupId = textMember(body, "groupId")) {
        params.append({QStringLiteral("groupId"), *groupId});
    }
    params.append({QStringLiteral("fromUserId"), requiredText(body, "fromUserId")});
    params.append({QStringLiteral("toUserId"), requiredText(body, "toUserId")});
    QString id = requiredText(body, "id");
    return OutboxRequest(OutboxOp::createSettlement, std::move(id), std::move(body), std::move(params));
}

OutboxRequest OutboxRequest::addWalletTxBody(core::Json body) {
    OutboxParams params{{QStringLiteral("walletId"), requiredText(body, "walletId")}};
    QString id = requiredText(body, "id");
    return OutboxRequest(OutboxOp::addWalletTx, std::move(id), std::move(body), std::move(params));
}

OutboxRequest OutboxRequest::createWalletBody(core::Json body) {
    QString id = requiredText(body, "id");
    return OutboxRequest(OutboxOp::createWallet, std::move(id), std::move(body), {});
}

OutboxRequest OutboxRequest::createGroupBody(core::Json body) {
    QString id = requiredText(body, "id");
    return OutboxRequest(OutboxOp::createGroup, std::move(id), std::move(body), {});
}

OutboxRequest OutboxRequest::addFriendBody(core::Json input) {
    if (const auto email = setMember(input, "email")) {
        throw core::ArgumentError(QStringLiteral("email"), QStringLiteral("online only"), *email);
    }
    const QString id = newClientId();
    core::Json body = input.is_object() ? std::move(input) : core::Json::object();
    body["placeholderUserId"] = core::toStdString(id);
    return OutboxRequest(OutboxOp::addFriend, id, std::move(body), {});
}

OutboxRequest OutboxRequest::createReceiptBody(core::Json body) {
    if (const auto fileKey = setMember(body, "fileKey")) {
        throw core::ArgumentError(QStringLiteral("fileKey"), QStringLiteral("online only"), *fileKey);
    }
    QString id = requiredText(body, "id");
    return OutboxRequest(OutboxOp::createReceipt, std::move(id), std::move(body), {});
}

OutboxRequest OutboxRequest::addComment(const QString& text, api::CommentEntity entity,
                                        const QString& entityId, const QString& clientId) {
    core::Json body = core::Json::object();
    body["body"] = core::toStdString(text);
    body["id"] = core::toStdString(clientId);
    OutboxParams params{{QStringLiteral("entity"), commentEntityKeyName(entity)},
                        {QStringLiteral("entityId"), entityId}};
    return OutboxRequest(OutboxOp::addComment, clientId, std::move(body), std::move(params));
}

}  // namespace tobrix::data
