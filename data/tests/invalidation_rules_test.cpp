/*
 * Checks which cached query keys an event invalidates and what a queued creation carries. A table
 * pairs events with the exact, ordered keys that invalidationsFor returns, rendered as one text,
 * and two tests walk it. The outbox tests build OutboxRequest values through the named factories
 * or restore() and compare op, id, params, body and path. CreateAccepted::of links the two halves:
 * it turns a request into an event, whose keys are rendered by the same helper.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/src/format/argument_error.h"
#include "data/src/outbox/outbox_request.h"
#include "data/src/query/cache_event.h"

using namespace tobrix;
using data::CacheEvent;
using data::ChangedKind;
using data::CommentEntity;
using data::CreateAccepted;
using data::EntityChanged;
using data::OutboxOp;
using data::OutboxRequest;
using data::RealtimeChange;

namespace {

// Creations with only what the outbox reads from them filled in with meaning.
api::ExpenseCreate expenseIn(const QString& id, std::optional<QString> groupId, std::optional<QString> friendId) {
    // Designated initializers have to follow the order in which the fields are declared, so a
    // field added here must go in its declared place. Here and in the two helpers below, the
    // arguments are the values that the tests vary.
    return api::ExpenseCreate({.id = id,
                               .groupId = std::move(groupId),
                               .friendId = std::move(friendId),
                               .description = "d",
                               .amountCents = 1,
                               .currency = "EUR",
                               .paidById = "a",
                               .occurredAt = "o",
                               .splits = QList<api::SplitInput>()});
}

// The wallet id is a parameter because it shows up twice in a request: raw in the params and
// percent-encoded as a segment of the path.
api::WalletTxCreate walletTxIn(const QString& id, const QString& walletId) {
    return api::WalletTxCreate({.id = id,
                                .walletId = walletId,
                                .direction = "expense",
                                .amountCents = 1,
                                .currency = "EUR",
                                .occurredAt = "o"});
}

// Without a file key the receipt can be queued; with one, OutboxRequest::createReceipt throws,
// which OnlineOnlyCreationsAreRefused relies on.
api::ReceiptCreate receiptIn(const QString& id, std::optional<QString> fileKey = std::nullopt) {
    return api::ReceiptCreate({.id = id,
                               .merchant = "",
                               .currency = "EUR",
                               .receiptDate = "o",
                               .note = "",
                               .fileKey = std::move(fileKey)});
}

// Keys in their storage form, joined by spaces, for readable tables.
QString keysText(const CacheEvent& event) {
    // The order of the returned list is kept, so comparing this text checks order as well as
    // content. An event that invalidates nothing gives an empty text.
    QStringList texts;
    for (const auto& key : data::invalidationsFor(event)) {
        texts << key.storageKey();
    }
    return texts.join(QLatin1Char(' '));
}

// The six keys shared by expense changes, settlement changes and both creations. Settlement
// changes append ["settlement-detail"] to it, with a leading space because keysText puts one space
// between keys.
const QString kExpenseSet =
    QStringLiteral(R"(["dashboard"] ["friends"] ["groups"] ["friend"] ["group"] ["expense-detail"])");
// The two raw literals are joined by the compiler, and the space at the end of the first one is
// the separator between ["wallet"] and ["expense-detail"]. Without it the text could not match
// keysText. The assistant row expects just the first eight of these twelve keys, in the same
// order.
const QString kCatchUp = QStringLiteral(
    R"(["dashboard"] ["friends"] ["groups"] ["wallets"] ["wallet-trend"] ["friend"] ["group"] ["wallet"] )"
    R"(["expense-detail"] ["wallet-tx-detail"] ["comments"] ["receipts"])");

// One row of the table: the name is printed when a check fails, and keys is the expected result of
// keysText for the event.
struct Case {
    const char* name;
    CacheEvent event;
    QString keys;
};

// Named wrappers that keep the rows readable: none() marks an absent id, while a plain {} in the
// last position of an EntityChanged or CreateAccepted row marks an absent comment target.
std::optional<QString> none() {
    return std::nullopt;
}
std::optional<QString> text(const char* value) {
    return QString::fromUtf8(value);
}
// The ids come in the order group, wallet, friend, so a row with just a friend id has to pass
// none() twice before it.
RealtimeChange realtime(const char* type, std::optional<QString> group = {},
                        std::optional<QString> wallet = {}, std::optional<QString> friendId = {}) {
    return RealtimeChange{QString::fromUtf8(type), group, wallet, friendId};
}

// A missing id is not handled the same way everywhere. EntityChanged for a group, friend or wallet
// falls back to the bare key, such as ["group"], whereas a walletTx without its wallet, a created
// group and the realtime group.updated leave that key out. When a wallet change has both ids, the
// entity id is used: x and y give ["wallet","x"].
std::vector<Case> cases() {
    // The key uses the wire text of the entity and not the enumerator's name, so this target
    // becomes ["comments","wallet_tx","t1"].
    const data::CommentTarget txTarget{CommentEntity::walletTx, QStringLiteral("t1")};
    // Realtime rows pin down how types are told apart. friend.archived with id f adds
    // ["friend","f"], but friend.added with the same id does not, and friend.deleted invalidates
    // nothing. invite.accepted refreshes the group and the wallet, while invite.declined has no
    // effect. Matching is case-sensitive, so Expense.updated counts as unknown. A new realtime
    // type needs a row of its own here, since a shared prefix does not settle its keys.
    return {
        {"expense", EntityChanged{ChangedKind::expense, text("e1"), none(), {}}, kExpenseSet},
        {"settlement", EntityChanged{ChangedKind::settlement, text("s1"), none(), {}},
         kExpenseSet + QStringLiteral(R"( ["settlement-detail"])")},
        {"walletTx without wallet", EntityChanged{ChangedKind::walletTx, text("t1"), none(), {}},
         R"(["wallets"] ["wallet-trend"] ["dashboard"] ["wallet-tx-detail"])"},
        {"walletTx with wallet", EntityChanged{ChangedKind::walletTx, text("t1"), text("w"), {}},
         R"(["wallets"] ["wallet-trend"] ["dashboard"] ["wallet","w"] ["wallet-tx-detail"])"},
        {"wallet id wins", EntityChanged{ChangedKind::wallet, text("x"), text("y"), {}},
         R"(["wallets"] ["wallet-trend"] ["dashboard"] ["wallet","x"])"},
        {"wallet by wallet id", EntityChanged{ChangedKind::wallet, none(), text("y"), {}},
         R"(["wallets"] ["wallet-trend"] ["dashboard"] ["wallet","y"])"},
        {"wallet without ids", EntityChanged{ChangedKind::wallet, none(), none(), {}},
         R"(["wallets"] ["wallet-trend"] ["dashboard"] ["wallet"])"},
        {"group", EntityChanged{ChangedKind::group, text("g"), none(), {}},
         R"(["groups"] ["dashboard"] ["group","g"])"},
        {"group without id", EntityChanged{ChangedKind::group, none(), none(), {}},
         R"(["groups"] ["dashboard"] ["group"])"},
        {"friend", EntityChanged{ChangedKind::friend_, text("f"), none(), {}},
         R"(["friends"] ["dashboard"] ["known-people"] ["friend","f"])"},
        {"friend without id", EntityChanged{ChangedKind::friend_, none(), none(), {}},
         R"(["friends"] ["dashboard"] ["known-people"] ["friend"])"},
        {"receipt", EntityChanged{ChangedKind::receipt, text("r"), none(), {}}, R"(["receipts"])"},
        {"comment with target", EntityChanged{ChangedKind::comment, text("c"), none(), txTarget},
         R"(["comments","wallet_tx","t1"])"},
        {"comment without target", EntityChanged{ChangedKind::comment, text("c"), none(), {}},
         R"(["comments"])"},
        {"me", EntityChanged{ChangedKind::me, none(), none(), {}}, R"(["me"])"},

        {"create expense", CreateAccepted{OutboxOp::createExpense, none(), {}}, kExpenseSet},
        {"create settlement", CreateAccepted{OutboxOp::createSettlement, none(), {}}, kExpenseSet},
        {"add wallet tx", CreateAccepted{OutboxOp::addWalletTx, text("w"), {}},
         R"(["wallets"] ["wallet-trend"] ["dashboard"] ["wallet","w"] ["wallet-tx-detail"])"},
        {"create wallet", CreateAccepted{OutboxOp::createWallet, none(), {}},
         R"(["wallets"] ["wallet-trend"] ["dashboard"])"},
        {"create group", CreateAccepted{OutboxOp::createGroup, none(), {}}, R"(["groups"] ["dashboard"])"},
        {"add friend", CreateAccepted{OutboxOp::addFriend, none(), {}}, R"(["friends"] ["dashboard"])"},
        {"add comment", CreateAccepted{OutboxOp::addComment, none(), txTarget},
         R"(["comments","wallet_tx","t1"])"},
        {"add comment without target", CreateAccepted{OutboxOp::addComment, none(), {}}, R"(["comments"])"},
        {"create receipt", CreateAccepted{OutboxOp::createReceipt, none(), {}}, R"(["receipts"])"},

        {"rt comment", realtime("comment.added"), R"(["comments"])"},
        {"rt expense", realtime("expense.updated"), kExpenseSet},
        {"rt settlement", realtime("settlement.deleted"),
         kExpenseSet + QStringLiteral(R"( ["settlement-detail"])")},
        {"rt wallet invite", realtime("wallet.invite", none(), text("w")),
         R"(["wallets"] ["wallet-trend"] ["dashboard"] ["wallet","w"] ["wallet-tx-detail"])"},
        {"rt wallet tx", realtime("walletTx.created"),
         R"(["wallets"] ["wallet-trend"] ["dashboard"] ["wallet-tx-detail"])"},
        {"rt groups", realtime("groups.changed", text("g")), R"(["groups"] ["dashboard"] ["group","g"])"},
        {"rt group without id", realtime("group.updated"), R"(["groups"] ["dashboard"])"},
        {"rt friend added", realtime("friend.added", none(), none(), text("f")),
         R"(["friends"] ["dashboard"])"},
        {"rt friend archived", realtime("friend.archived", none(), none(), text("f")),
         R"(["friends"] ["dashboard"] ["friend","f"])"},
        {"rt friend renamed", realtime("friend.renamed"), R"(["friends"] ["dashboard"] ["friend"])"},
        {"rt other friend type", realtime("friend.deleted", none(), none(), text("f")), ""},
        {"rt invite accepted", realtime("invite.accepted", text("g"), text("w")),
         R"(["groups"] ["wallets"] ["friends"] ["dashboard"] ["group","g"] ["wallet","w"])"},
        {"rt other invite type", realtime("invite.declined", text("g")), ""},
        {"rt receipt", realtime("receipt.changed"), R"(["receipts"])"},
        {"rt case matters", realtime("Expense.updated"), ""},
        {"rt unknown", realtime("ping"), ""},

        {"catch-up", data::RealtimeCatchUp{}, kCatchUp},
        {"assistant", data::AssistantSaved{},
         R"(["dashboard"] ["friends"] ["groups"] ["wallets"] ["wallet-trend"] ["friend"] ["group"] ["wallet"])"},
    };
}

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row by its name.
// A rule that returns the right keys in another order fails too.
TEST(InvalidationRules, KeySetsOfEveryEvent) {
    for (const auto& c : cases()) {
        EXPECT_EQ(keysText(c.event), c.keys) << c.name;
    }
}

TEST(InvalidationRules, DuplicatesKeepTheirFirstPlace) {
    // The expense set and the wallet set share ["dashboard"]; each list holds every key once.
    for (const auto& c : cases()) {
        const auto keys = data::invalidationsFor(c.event);
        // indexOf returns the first equal position. If the key at index 1 came again at index 4,
        // indexOf(keys[4]) would give 1 and the check would fail for i = 4.
        for (int i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys.indexOf(keys[i]), i) << c.name;
        }
    }
}

// The enumerator is spelled friend_ because friend is a C++ keyword; its text drops the
// underscore.
TEST(InvalidationRules, ChangedKindText) {
    EXPECT_EQ(data::toString(ChangedKind::walletTx), "ChangedKind.walletTx");
    EXPECT_EQ(data::toString(ChangedKind::friend_), "ChangedKind.friend");
}

// CreateAccepted::of works from the params of the request, not from its body. A target needs both
// a known entity text and an entity id; if either is missing the target stays empty and the keys
// widen to the bare ["comments"].
TEST(CreateAccepted, TakesWalletAndTargetFromTheParameters) {
    const auto comment = CreateAccepted::of(OutboxRequest::addComment(
        QStringLiteral("hi"), CommentEntity::walletTx, QStringLiteral("t"), QStringLiteral("c")));
    // The next lines dereference the optional, which is undefined when it is empty, so the test
    // has to stop here instead of going on as EXPECT_TRUE would.
    ASSERT_TRUE(comment.target);
    EXPECT_EQ(comment.target->first, CommentEntity::walletTx);
    EXPECT_EQ(comment.target->second, "t");
    EXPECT_EQ(keysText(comment), R"(["comments","wallet_tx","t"])");
    EXPECT_FALSE(comment.walletId);

    // restore() takes params as they were stored, which lets the test supply a text that
    // addComment does not write. walletTx is the enumerator's name, the wire text is wallet_tx,
    // and the lookup does not accept one for the other.
    const auto unknownEntity = CreateAccepted::of(
        OutboxRequest::restore(OutboxOp::addComment, QStringLiteral("c"), core::Json::object(),
                               {{QStringLiteral("entity"), QStringLiteral("walletTx")},
                                {QStringLiteral("entityId"), QStringLiteral("t")}}));
    EXPECT_FALSE(unknownEntity.target);
    EXPECT_EQ(keysText(unknownEntity), R"(["comments"])");

    // Here the entity is a known one, so the missing entityId alone leaves the target empty.
    const auto noEntityId = CreateAccepted::of(
        OutboxRequest::restore(OutboxOp::addComment, QStringLiteral("c"), core::Json::object(),
                               {{QStringLiteral("entity"), QStringLiteral("expense")}}));
    EXPECT_FALSE(noEntityId.target);

    // The id keeps its space: it is copied from the params, which hold raw values, and not from
    // the encoded path.
    const auto tx = CreateAccepted::of(OutboxRequest::addWalletTx(walletTxIn("t", "w 1")));
    EXPECT_EQ(tx.op, OutboxOp::addWalletTx);
    EXPECT_EQ(tx.walletId, QStringLiteral("w 1"));
}

// Renders params as key=value pairs joined by &, in their stored order and without any escaping.
// The result is for comparison in the table and is not a query string.
QString paramsText(const OutboxRequest& request) {
    QStringList texts;
    for (const auto& [key, value] : request.params()) {
        texts << key + QLatin1Char('=') + value;
    }
    return texts.join(QLatin1Char('&'));
}

TEST(OutboxRequest, ParamsAndPathsOfTheCreationKinds) {
    // The id is expected in two places, as the id of the request and, except for comments, as the
    // id field inside its body.
    struct Row {
        const char* name;
        OutboxRequest request;
        OutboxOp op;
        QString id;
        QString params;
        QString path;
    };
    const auto expense = [](const char* id, std::optional<QString> groupId, std::optional<QString> friendId) {
        return OutboxRequest::createExpense(expenseIn(QString::fromUtf8(id), std::move(groupId), std::move(friendId)));
    };
    // The two user ids are fixed, so both settlement rows end their params with
    // fromUserId=a&toUserId=b. A group id, when there is one, comes before them.
    const auto settlement = [](const char* id, std::optional<QString> groupId) {
        return OutboxRequest::createSettlement(api::SettlementCreate({.id = QString::fromUtf8(id),
                                                                      .groupId = std::move(groupId),
                                                                      .fromUserId = "a",
                                                                      .toUserId = "b",
                                                                      .amountCents = 1,
                                                                      .currency = "EUR",
                                                                      .occurredAt = "o"}));
    };
    // The slash and the space show the difference between the two forms: params keep a/b c, while
    // the path has a%2Fb%20c, so the id remains a single path segment.
    const auto walletTx = walletTxIn("t1", "a/b c");
    const api::WalletCreate wallet({.id = "w1", .name = "n", .kind = "personal", .currency = "EUR"});
    const api::GroupCreate group({.id = "g1", .name = "n", .currency = "EUR"});
    const auto receipt = receiptIn("r1");
    // An absent optional leaves no entry at all in the params, not an empty one: the one-to-one
    // expense has just friendId=f1. Wallets, groups and receipts have no params. A comment's path
    // depends on its entity, with wallet transactions under /wallet-transactions and expenses
    // under /expenses.
    const std::vector<Row> rows = {
        {"one-to-one expense", expense("e1", std::nullopt, QStringLiteral("f1")), OutboxOp::createExpense,
         "e1", "friendId=f1", "/expenses"},
        {"group expense", expense("e2", QStringLiteral("g1"), std::nullopt), OutboxOp::createExpense, "e2",
         "groupId=g1", "/expenses"},
        {"settlement without group", settlement("s1", std::nullopt), OutboxOp::createSettlement, "s1",
         "fromUserId=a&toUserId=b", "/settlements"},
        {"settlement in a group", settlement("s2", QStringLiteral("g")), OutboxOp::createSettlement, "s2",
         "groupId=g&fromUserId=a&toUserId=b", "/settlements"},
        {"wallet transaction", OutboxRequest::addWalletTx(walletTx), OutboxOp::addWalletTx, "t1",
         "walletId=a/b c", "/wallets/a%2Fb%20c/transactions"},
        {"wallet", OutboxRequest::createWallet(wallet), OutboxOp::createWallet, "w1", "", "/wallets"},
        {"group", OutboxRequest::createGroup(group), OutboxOp::createGroup, "g1", "", "/groups"},
        {"receipt without file", OutboxRequest::createReceipt(receipt), OutboxOp::createReceipt, "r1", "",
         "/receipts"},
        {"comment on a wallet transaction",
         OutboxRequest::addComment(QStringLiteral("Nice"), CommentEntity::walletTx, QStringLiteral("t/1"),
                                   QStringLiteral("c1")),
         OutboxOp::addComment, "c1", "entity=wallet_tx&entityId=t/1", "/wallet-transactions/t%2F1/comments"},
        {"comment on an expense",
         OutboxRequest::addComment(QStringLiteral("Nice"), CommentEntity::expense, QStringLiteral("e 1"),
                                   QStringLiteral("c2")),
         OutboxOp::addComment, "c2", "entity=expense&entityId=e 1", "/expenses/e%201/comments"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.request.op(), row.op) << row.name;
        // Comment bodies are left out here because CommentBodyHoldsTextThenClientId compares such
        // a body as a whole.
        if (row.op != OutboxOp::addComment) {
            EXPECT_EQ(row.request.body()["id"], row.id.toStdString()) << row.name;
        }
        EXPECT_EQ(row.request.id(), row.id) << row.name;
        EXPECT_EQ(paramsText(row.request), row.params) << row.name;
        EXPECT_EQ(row.request.path(), row.path) << row.name;
    }
}

TEST(OutboxRequest, CommentBodyHoldsTextThenClientId) {
    const auto request = OutboxRequest::addComment(QStringLiteral("Ünïcode"), CommentEntity::settlement,
                                                   QStringLiteral("s"), QStringLiteral("c"));
    EXPECT_EQ(request.body().dump(), R"({"body":"Ünïcode","id":"c"})");
    EXPECT_EQ(request.path(), "/settlements/s/comments");
}

// AddFriendInput is given no id here, so addFriend makes one up. The same value serves as the
// request's id and as placeholderUserId in the body.
TEST(OutboxRequest, FriendGetsAPlaceholderIdAtTheEndOfItsBody) {
    const api::AddFriendInput ana({.name = "Ana"});
    const auto request = OutboxRequest::addFriend(ana);
    EXPECT_EQ(request.op(), OutboxOp::addFriend);
    // The pattern accepts a lower-case version 4 UUID without braces: the third group starts with
    // the version digit 4, and the fourth with 8, 9, a or b for the variant.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(request.id())
                    .hasMatch());
    EXPECT_EQ(request.body().dump(),
              R"({"name":"Ana","placeholderUserId":")" + request.id().toStdString() + R"("})");
    EXPECT_TRUE(request.params().isEmpty());
    EXPECT_EQ(request.path(), "/friends");
    // A second call with the same input gets a new id, so the id belongs to the request and not to
    // the friend's data.
    EXPECT_NE(OutboxRequest::addFriend(ana).id(), request.id());
}

// Uses try and catch in place of EXPECT_THROW because the fields of the error are checked too:
// which argument was refused, why, and its value. FAIL() returns from the test, so if the first
// creation is accepted the receipt part does not run.
TEST(OutboxRequest, OnlineOnlyCreationsAreRefused) {
    try {
        OutboxRequest::addFriend(
            api::AddFriendInput({.name = "Ana", .email = QStringLiteral("ana@example.com")}));
        FAIL() << "friend with e-mail queued";
    } catch (const core::ArgumentError& error) {
        EXPECT_EQ(error.name(), "email");
        EXPECT_EQ(error.message(), "online only");
        EXPECT_EQ(error.value(), "ana@example.com");
    }
    try {
        OutboxRequest::createReceipt(receiptIn("r", QStringLiteral("k1")));
        FAIL() << "receipt with file queued";
    } catch (const core::ArgumentError& error) {
        EXPECT_EQ(error.name(), "fileKey");
        EXPECT_EQ(error.message(), "online only");
        EXPECT_EQ(error.value(), "k1");
    }
}

// restore() does not object to the entity text; the error comes when path() is called. Code that
// loads stored requests must therefore expect the exception at that later point. The params hold
// no entityId either.
TEST(OutboxRequest, StoredCommentWithUnknownTargetHasNoPath) {
    const auto request =
        OutboxRequest::restore(OutboxOp::addComment, QStringLiteral("c"), core::Json::object(),
                               {{QStringLiteral("entity"), QStringLiteral("receipt")}});
    EXPECT_THROW(request.path(), core::ArgumentError);
}

// Each op has to survive the round trip through its wire text, and toString puts the prefix
// OutboxOp. before that same text.
TEST(OutboxOp, WireTextsAreExact) {
    for (const OutboxOp op : data::kOutboxOps) {
        EXPECT_EQ(data::outboxOpFromWire(data::wireText(op)), op);
        EXPECT_EQ(data::toString(op), QStringLiteral("OutboxOp.") + data::wireText(op));
    }
    // The round trip would still pass if both directions changed together, so one text is spelled
    // out. The next check shows that reading is case-sensitive.
    EXPECT_EQ(data::wireText(OutboxOp::addWalletTx), "addWalletTx");
    EXPECT_FALSE(data::outboxOpFromWire(QStringLiteral("createexpense")));
    EXPECT_FALSE(data::outboxOpFromWire(QStringLiteral("")));
}

}  // namespace
