/*
 * Turns one cache event into the list of query keys to invalidate. invalidationsFor picks a helper
 * by the event's type, the helper appends keys to a list passed by reference, and repeats are
 * dropped at the end. The query client matches these keys as prefixes: a bare head reaches each
 * cached query under it, while a head with an id reaches that one record's queries. Most helpers
 * therefore use an id when the event has one. Nothing here keeps state or touches the cache
 * itself.
 */
#include "data/src/query/cache_event.h"

namespace tobrix::data {

namespace {

QueryKey key(const char* head) {
    return {QString::fromLatin1(head)};
}
// The id is a second part of the key, not joined to the head, so key("wallet") is a prefix of
// key("wallet", "w7").
QueryKey key(const char* head, const QString& id) {
    return {QString::fromLatin1(head), id};
}

// Takes no ids, so the friend, group and detail heads stay bare and reach each cached friend,
// group and expense, whichever of them the entry involves.
void addExpenseSet(QList<QueryKey>& keys) {
    keys << key("dashboard") << key("friends") << key("groups") << key("friend") << key("group")
         << key("expense-detail");
}

// The single wallet is added only when its id is known; the transaction details are added either
// way, under their bare head.
void addWalletTxSet(QList<QueryKey>& keys, const std::optional<QString>& walletId) {
    keys << key("wallets") << key("wallet-trend") << key("dashboard");
    if (walletId) {
        keys << key("wallet", *walletId);
    }
    keys << key("wallet-tx-detail");
}

// A known target narrows the invalidation to that entry's comments; without one the bare head has
// to cover them all.
void addComments(QList<QueryKey>& keys, const std::optional<CommentTarget>& target) {
    if (target) {
        keys << QueryKeys::comments(target->first, target->second);
    } else {
        keys << key("comments");
    }
}

void addEntityChanged(QList<QueryKey>& keys, const EntityChanged& event) {
    switch (event.kind) {
        case ChangedKind::expense:
            addExpenseSet(keys);
            break;
        case ChangedKind::settlement:
            addExpenseSet(keys);
            keys << key("settlement-detail");
            break;
        case ChangedKind::walletTx:
            addWalletTxSet(keys, event.walletId);
            break;
        case ChangedKind::wallet: {
            keys << key("wallets") << key("wallet-trend") << key("dashboard");
            // The changed record's own id wins over walletId: id "w1" with walletId "w2" gives the
            // key for "w1". With neither, the bare head reaches each cached wallet.
            const auto walletId = event.id ? event.id : event.walletId;
            keys << (walletId ? key("wallet", *walletId) : key("wallet"));
            break;
        }
        case ChangedKind::group:
            keys << key("groups") << key("dashboard") << (event.id ? key("group", *event.id) : key("group"));
            break;
        case ChangedKind::friend_:
            keys << key("friends") << key("dashboard") << key("known-people")
                 << (event.id ? key("friend", *event.id) : key("friend"));
            break;
        case ChangedKind::receipt:
            keys << key("receipts");
            break;
        case ChangedKind::comment:
            addComments(keys, event.target);
            break;
        case ChangedKind::me:
            keys << key("me");
            break;
    }
}

// The event has no id for the record just created, so a new wallet, group or friend refreshes the
// lists and the dashboard but no single-record key. Transactions and comments belong to something
// that already exists, which walletId or target names.
void addCreateAccepted(QList<QueryKey>& keys, const CreateAccepted& event) {
    switch (event.op) {
        case OutboxOp::createExpense:
        case OutboxOp::createSettlement:
            addExpenseSet(keys);
            break;
        case OutboxOp::addWalletTx:
            addWalletTxSet(keys, event.walletId);
            break;
        case OutboxOp::createWallet:
            keys << key("wallets") << key("wallet-trend") << key("dashboard");
            break;
        case OutboxOp::createGroup:
            keys << key("groups") << key("dashboard");
            break;
        case OutboxOp::addFriend:
            keys << key("friends") << key("dashboard");
            break;
        case OutboxOp::addComment:
            addComments(keys, event.target);
            break;
        case OutboxOp::createReceipt:
            keys << key("receipts");
            break;
    }
}

// The first five tests match a prefix, so "expense.x" and "expense.y" act alike; the later ones
// need the exact text. No type can satisfy two branches, so their order does not matter. Matching
// is case-sensitive, and an unknown type adds no keys.
void addRealtimeChange(QList<QueryKey>& keys, const RealtimeChange& event) {
    const QString& type = event.type;
    // A realtime message has no field for the commented entry, so the comments of each entry are
    // invalidated.
    if (type.startsWith(QLatin1String("comment"))) {
        keys << key("comments");
    } else if (type.startsWith(QLatin1String("expense"))) {
        addExpenseSet(keys);
    } else if (type.startsWith(QLatin1String("settlement"))) {
        addExpenseSet(keys);
        keys << key("settlement-detail");
    } else if (type.startsWith(QLatin1String("wallet"))) {
        addWalletTxSet(keys, event.walletId);
    } else if (type.startsWith(QLatin1String("group"))) {
        keys << key("groups") << key("dashboard");
        if (event.groupId) {
            keys << key("group", *event.groupId);
        }
    } else if (type == QLatin1String("friend.added")) {
        keys << key("friends") << key("dashboard");
    } else if (type == QLatin1String("friend.archived") || type == QLatin1String("friend.renamed")) {
        keys << key("friends") << key("dashboard")
             << (event.friendId ? key("friend", *event.friendId) : key("friend"));
    } else if (type == QLatin1String("invite.accepted")) {
        // The two ids are tested separately, not as alternatives: a message with both adds a group
        // key and a wallet key.
        keys << key("groups") << key("wallets") << key("friends") << key("dashboard");
        if (event.groupId) {
            keys << key("group", *event.groupId);
        }
        if (event.walletId) {
            keys << key("wallet", *event.walletId);
        }
    } else if (type == QLatin1String("receipt.changed")) {
        keys << key("receipts");
    }
}

// Compares whole keys, so key("wallet") and key("wallet", "w7") both stay although the first
// covers the second. The repeated scan is quadratic, which is cheap for the dozen keys at most
// that are built here.
QList<QueryKey> withoutDuplicates(const QList<QueryKey>& keys) {
    QList<QueryKey> kept;
    for (const auto& k : keys) {
        if (!kept.contains(k)) {
            kept << k;
        }
    }
    return kept;
}

}  // namespace

QString toString(ChangedKind kind) {
    switch (kind) {
        case ChangedKind::expense:
            return QStringLiteral("ChangedKind.expense");
        case ChangedKind::settlement:
            return QStringLiteral("ChangedKind.settlement");
        case ChangedKind::walletTx:
            return QStringLiteral("ChangedKind.walletTx");
        case ChangedKind::wallet:
            return QStringLiteral("ChangedKind.wallet");
        case ChangedKind::group:
            return QStringLiteral("ChangedKind.group");
        // The enumerator has an underscore because friend is a C++ keyword; the text leaves it
        // out.
        case ChangedKind::friend_:
            return QStringLiteral("ChangedKind.friend");
        case ChangedKind::receipt:
            return QStringLiteral("ChangedKind.receipt");
        case ChangedKind::comment:
            return QStringLiteral("ChangedKind.comment");
        case ChangedKind::me:
            return QStringLiteral("ChangedKind.me");
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new enumerator lacks its text.
    return QString();
}

QList<QueryKey> invalidationsFor(const CacheEvent& event) {
    QList<QueryKey> keys;
    if (const auto* changed = std::get_if<EntityChanged>(&event)) {
        addEntityChanged(keys, *changed);
    } else if (const auto* accepted = std::get_if<CreateAccepted>(&event)) {
        addCreateAccepted(keys, *accepted);
    } else if (const auto* realtime = std::get_if<RealtimeChange>(&event)) {
        addRealtimeChange(keys, *realtime);
    } else if (std::holds_alternative<RealtimeCatchUp>(event)) {
        // The event says nothing about what changed, so only bare heads can be used.
        for (const char* head :
             {"dashboard", "friends", "groups", "wallets", "wallet-trend", "friend", "group", "wallet",
              "expense-detail", "wallet-tx-detail", "comments", "receipts"}) {
            keys << key(head);
        }
    } else {
        // This branch takes whatever is left of the variant, now AssistantSaved alone. A new event
        // type without a test above would silently get these keys.
        for (const char* head :
             {"dashboard", "friends", "groups", "wallets", "wallet-trend", "friend", "group", "wallet"}) {
            keys << key(head);
        }
    }
    return withoutDuplicates(keys);
}

}  // namespace tobrix::data
