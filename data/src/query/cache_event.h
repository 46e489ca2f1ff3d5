#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

#include "api/src/dto/comment_entity.h"
#include "data/src/query/outbox_op.h"
#include "data/src/query/query_key.h"

namespace tobrix::data {

class OutboxRequest;

// What an online edit changed, in this order.
enum class ChangedKind { expense, settlement, walletTx, wallet, group, friend_, receipt, comment, me };

// "ChangedKind." followed by the value's name.
QString toString(ChangedKind kind);

// A commented entry: its kind and id.
using CommentTarget = std::pair<CommentEntity, QString>;

// The events after which cached query results may be out of date.

// An online edit of the user's own succeeded.
struct EntityChanged {
    ChangedKind kind;
    std::optional<QString> id;
    std::optional<QString> walletId;
    std::optional<CommentTarget> target;
};

// The server accepted a queued creation.
struct CreateAccepted {
    OutboxOp op;
    std::optional<QString> walletId;
    std::optional<CommentTarget> target;

    // Wallet id from the "walletId" parameter; the target from "entity" (a key name) and
    // "entityId", present only when both give a value. Defined with the outbox's requests.
    static CreateAccepted of(const OutboxRequest& request);
};

// A realtime message about anybody's change.
struct RealtimeChange {
    QString type;
    std::optional<QString> groupId;
    std::optional<QString> walletId;
    std::optional<QString> friendId;
};

// The realtime stream reconnected: anything may have changed meanwhile.
struct RealtimeCatchUp {};

// The assistant saved entries.
struct AssistantSaved {};

using CacheEvent =
    std::variant<EntityChanged, CreateAccepted, RealtimeChange, RealtimeCatchUp, AssistantSaved>;

// The keys to invalidate after the event, first occurrence of each kept.
QList<QueryKey> invalidationsFor(const CacheEvent& event);

}  // namespace tobrix::data
