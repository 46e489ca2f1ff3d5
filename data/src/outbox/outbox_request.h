#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "api/src/dto/comment_entity.h"
#include "api/src/dto/requests_records.h"
#include "core/src/util/json.h"
#include "data/src/query/outbox_op.h"

namespace tobrix::data {

// Text parameters in the order they were set.
using OutboxParams = QList<QPair<QString, QString>>;

// A random version-4 UUID, made once per creation before its body; every attempt sends it again.
QString newClientId();

// One queued creation: sent with POST to path() under the API root, with body unchanged on
// every attempt. Built only through the factories below (or restore() from a stored row).
class OutboxRequest {
  public:
    OutboxOp op() const { return op_; }
    const QString& id() const { return id_; }
    const core::Json& body() const { return body_; }
    const OutboxParams& params() const { return params_; }
    // The parameter's value; none when it is not set.
    std::optional<QString> param(const QString& name) const;

    // The service path relative to the API root, e.g. "/wallets/w%2F1/transactions". Fails with
    // core::ArgumentError ("entity", "unknown comment target") for a stored comment whose entity
    // parameter names no known target, since such a row has no address.
    QString path() const;

    // Rebuilds a request from stored parts without any check.
    static OutboxRequest restore(OutboxOp op, QString id, core::Json body, OutboxParams params);

    static OutboxRequest createExpense(const api::ExpenseCreate& record);
    static OutboxRequest createSettlement(const api::SettlementCreate& record);
    static OutboxRequest addWalletTx(const api::WalletTxCreate& record);
    static OutboxRequest createWallet(const api::WalletCreate& record);
    static OutboxRequest createGroup(const api::GroupCreate& record);
    // Throws core::ArgumentError("email", "online only", <e-mail>) for an invitation by e-mail.
    static OutboxRequest addFriend(const api::AddFriendInput& input);
    static OutboxRequest addComment(const QString& text, api::CommentEntity entity, const QString& entityId,
                                    const QString& clientId);
    // Throws core::ArgumentError("fileKey", "online only", <file key>) for a receipt with a file.
    static OutboxRequest createReceipt(const api::ReceiptCreate& record);

  private:
    OutboxRequest(OutboxOp op, QString id, core::Json body, OutboxParams params)
        : op_(op), id_(std::move(id)), body_(std::move(body)), params_(std::move(params)) {}

    OutboxOp op_;
    QString id_;
    core::Json body_;
    OutboxParams params_;
};

}  // namespace tobrix::data
