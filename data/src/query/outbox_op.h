#pragma once

#include <QString>
#include <array>
#include <optional>

namespace tobrix::data {

// The eight kinds of creation the outbox queues, in this order. The wire text (the op column of
// an outbox row) equals the value's name.
enum class OutboxOp {
    createExpense,
    createSettlement,
    addWalletTx,
    createWallet,
    createGroup,
    addFriend,
    addComment,
    createReceipt,
};

inline constexpr std::array<OutboxOp, 8> kOutboxOps = {
    OutboxOp::createExpense, OutboxOp::createSettlement, OutboxOp::addWalletTx, OutboxOp::createWallet,
    OutboxOp::createGroup,   OutboxOp::addFriend,        OutboxOp::addComment,  OutboxOp::createReceipt};

QString wireText(OutboxOp op);
// The value whose wire text equals text exactly (case included), or none.
std::optional<OutboxOp> outboxOpFromWire(const QString& text);
// "OutboxOp." followed by the value's name.
QString toString(OutboxOp op);

}  // namespace tobrix::data
