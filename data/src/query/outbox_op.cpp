/*
 * Converts outbox kinds to and from their wire text. Both directions use the same switch, so they
 * cannot disagree, but a new kind needs a case there and a place in kOutboxOps.
 */
#include "data/src/query/outbox_op.h"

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
    // Only a value outside the enumerators gets here.
    return "";
}

}  // namespace

QString wireText(OutboxOp op) {
    return QString::fromLatin1(opName(op));
}

std::optional<OutboxOp> outboxOpFromWire(const QString& text) {
    // A kind absent from kOutboxOps could be written but would read back as none.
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

}  // namespace tobrix::data
