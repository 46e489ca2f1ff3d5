/*
 * Checks how queued creations are turned into provisional list entries and texts. An OutboxItem is
 * built from an operation, a JSON body and parameters; GhostEntry::of takes the title, amount and
 * currency from the body, while ghostsFor decides from the list's key, the operation, the
 * parameters and sometimes the body whether the item belongs in a list. The text tests then cover
 * the kind labels, the title shown for an item and the sentence given for a refusal. Most tests
 * are tables whose rows carry a description that SCOPED_TRACE prints when a row fails.
 */
#include <gtest/gtest.h>

#include "data/src/outbox/pending_rows.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

using namespace tobrix;
using namespace tobrix::data;

namespace {

// The body is parsed from text, so a case can pass JSON that is not an object at all. Parameters
// travel apart from the body because the two are consulted separately: a groupId in the parameters
// places an item, whereas a paidById is looked for in the body.
OutboxItem itemOf(OutboxOp op, const char* body, OutboxParams params = {},
                  QString id = QStringLiteral("c1")) {
    return OutboxItem{
        .request = OutboxRequest::restore(op, std::move(id), core::Json::parse(body), std::move(params)),
        .owner = QStringLiteral("u1")};
}

std::shared_ptr<const l10n::Translator> english() {
    // The catalogs are loaded on the first call and kept for the rest of the process; each call
    // then builds a new translator around the English one.
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value(QStringLiteral("en")), std::nullopt, false,
                                                    QStringLiteral("en"));
}

// A missing amount or currency is expected as nullopt, while a missing title is expected as an
// empty string, so the title needs no optional.
struct GhostCase {
    const char* what;
    OutboxOp op;
    const char* body;
    QString title;
    std::optional<qint64> amount;
    std::optional<QString> currency;
};

TEST(GhostEntryTest, TitleAmountAndCurrencyComeFromTheBodyAlone) {
    // The rows fix both the order of the title fields and the clean-up of values. Description
    // beats name, a description of 12 is passed over for the merchant, and the merchant beats the
    // note. An amount of 1234.9 becomes 1234 and -90000 keeps its sign, but "12" in quotes gives
    // none. The currency " usd " loses its spaces and keeps its case, and an empty one counts as
    // missing.
    const GhostCase cases[] = {
        {"blank description and nothing else", OutboxOp::createExpense,
         R"({"description":"   ","amountCents":1250,"currency":"EUR"})", "", 1250, "EUR"},
        {"friend invitation", OutboxOp::addFriend, R"({"name":"Sara","placeholderUserId":"p1"})", "Sara",
         std::nullopt, std::nullopt},
        {"comment text, trimmed", OutboxOp::addComment, R"({"body":"  Nice dinner \n"})", "Nice dinner",
         std::nullopt, std::nullopt},
        {"description wins over name", OutboxOp::createExpense, R"({"name":"B","description":"A"})", "A",
         std::nullopt, std::nullopt},
        {"a title that is not text is skipped", OutboxOp::createReceipt,
         R"({"description":12,"merchant":"Café","note":"n"})", "Café", std::nullopt, std::nullopt},
        {"note is the last choice", OutboxOp::addWalletTx,
         R"({"note":"Rent","amountCents":-90000,"currency":"IQD"})", "Rent", -90000, "IQD"},
        {"fractional cents are truncated", OutboxOp::createSettlement,
         R"({"amountCents":1234.9,"currency":" usd "})", "", 1234, "usd"},
        {"an amount written as text is no amount", OutboxOp::createExpense,
         R"({"amountCents":"12","currency":""})", "", std::nullopt, std::nullopt},
        {"a body that is not an object", OutboxOp::createGroup, R"([1,2])", "", std::nullopt, std::nullopt},
    };
    for (const GhostCase& c : cases) {
        SCOPED_TRACE(c.what);
        const GhostEntry ghost = GhostEntry::of(itemOf(c.op, c.body));
        EXPECT_EQ(ghost.title, c.title);
        EXPECT_EQ(ghost.amountCents, c.amount);
        EXPECT_EQ(ghost.currency, c.currency);
    }
}

// The key names the list on screen; op, body and params describe one queued creation, and belongs
// says whether that creation should show up there.
struct ListCase {
    const char* what;
    QStringList key;
    OutboxOp op;
    const char* body;
    OutboxParams params;
    bool belongs;
};

TEST(GhostsForTest, EachListShowsOnlyTheCreationsThatWillAppearInIt) {
    using P = OutboxParams;
    // The friend rows hold the least obvious rules. An expense matches by friendId or, failing
    // that, by paidById in its body; a payment matches by toUserId or fromUserId and ignores
    // paidById. A groupId rules an expense out of the friend's list even when both other fields
    // match. Keys lacking a needed part match nothing, and a receipts key with an empty filter
    // counts as unfiltered.
    const ListCase cases[] = {
        {"dashboard: expenses", {"dashboard"}, OutboxOp::createExpense, "{}", P{{"groupId", "g1"}}, true},
        {"dashboard: settlements", {"dashboard"}, OutboxOp::createSettlement, "{}", {}, true},
        {"dashboard: no wallet entries",
         {"dashboard"},
         OutboxOp::addWalletTx,
         "{}",
         P{{"walletId", "w1"}},
         false},
        {"friends: invitations", {"friends"}, OutboxOp::addFriend, R"({"name":"Sara"})", {}, true},
        {"friends: no groups", {"friends"}, OutboxOp::createGroup, "{}", {}, false},
        {"friend: by friendId", {"friend", "f1"}, OutboxOp::createExpense, "{}", P{{"friendId", "f1"}}, true},
        {"friend: another friend",
         {"friend", "f1"},
         OutboxOp::createExpense,
         "{}",
         P{{"friendId", "f2"}},
         false},
        {"friend: payment to them",
         {"friend", "f1"},
         OutboxOp::createSettlement,
         "{}",
         P{{"toUserId", "f1"}},
         true},
        {"friend: payment from them",
         {"friend", "f1"},
         OutboxOp::createSettlement,
         "{}",
         P{{"fromUserId", "f1"}},
         true},
        {"friend: paid by them without friendId",
         {"friend", "f1"},
         OutboxOp::createExpense,
         R"({"paidById":"f1"})",
         {},
         true},
        {"friend: a payment is not matched by paidById",
         {"friend", "f1"},
         OutboxOp::createSettlement,
         R"({"paidById":"f1"})",
         {},
         false},
        {"friend: never a group expense, even one they paid",
         {"friend", "f1"},
         OutboxOp::createExpense,
         R"({"paidById":"f1"})",
         P{{"groupId", "g1"}, {"friendId", "f1"}},
         false},
        {"friend: key without id", {"friend"}, OutboxOp::createExpense, "{}", P{{"friendId", "f1"}}, false},
        {"groups: new groups", {"groups"}, OutboxOp::createGroup, R"({"name":"Trip"})", {}, true},
        {"group: its expenses", {"group", "g1"}, OutboxOp::createExpense, "{}", P{{"groupId", "g1"}}, true},
        {"group: its settlements",
         {"group", "g1"},
         OutboxOp::createSettlement,
         "{}",
         P{{"groupId", "g1"}},
         true},
        {"group: another group", {"group", "g1"}, OutboxOp::createExpense, "{}", P{{"groupId", "g2"}}, false},
        {"wallets: new wallets", {"wallets"}, OutboxOp::createWallet, "{}", {}, true},
        {"wallet: its entries", {"wallet", "w1"}, OutboxOp::addWalletTx, "{}", P{{"walletId", "w1"}}, true},
        {"wallet: another wallet",
         {"wallet", "w1"},
         OutboxOp::addWalletTx,
         "{}",
         P{{"walletId", "w2"}},
         false},
        {"receipts: unfiltered list", {"receipts"}, OutboxOp::createReceipt, "{}", {}, true},
        {"receipts: empty filter", {"receipts", ""}, OutboxOp::createReceipt, "{}", {}, true},
        {"receipts: filtered list", {"receipts", "q=taxi"}, OutboxOp::createReceipt, "{}", {}, false},
        {"comments: same entity",
         {"comments", "expense", "e1"},
         OutboxOp::addComment,
         "{}",
         P{{"entity", "expense"}, {"entityId", "e1"}},
         true},
        {"comments: other kind of entity",
         {"comments", "settlement", "e1"},
         OutboxOp::addComment,
         "{}",
         P{{"entity", "expense"}, {"entityId", "e1"}},
         false},
        {"comments: key too short",
         {"comments", "expense"},
         OutboxOp::addComment,
         "{}",
         P{{"entity", "expense"}, {"entityId", "e1"}},
         false},
        {"unknown list", {"expense-detail", "e1"}, OutboxOp::createExpense, "{}", {}, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        // One item goes in for each row, so the result has size 1 or 0 and its size alone tells
        // whether the item was accepted.
        const QList<GhostEntry> ghosts = ghostsFor(QueryKey(c.key), {itemOf(c.op, c.body, c.params)});
        EXPECT_EQ(ghosts.size(), c.belongs ? 1 : 0);
    }
}

TEST(GhostsForTest, GhostsKeepTheQueueOrder) {
    // The group creation in the middle belongs to another list, so dropping it must leave "first"
    // and "second" in their queued order.
    const QList<OutboxItem> items = {
        itemOf(OutboxOp::createExpense, R"({"description":"first"})", {{"groupId", "g1"}}, "a"),
        itemOf(OutboxOp::createGroup, R"({"name":"other"})", {}, "b"),
        itemOf(OutboxOp::createSettlement, R"({"note":"second"})", {{"groupId", "g1"}}, "c"),
    };
    const QList<GhostEntry> ghosts =
        ghostsFor(QueryKey{QStringLiteral("group"), QStringLiteral("g1")}, items);
    // An ASSERT, because the two index accesses below would be out of range on a shorter result.
    ASSERT_EQ(ghosts.size(), 2);
    EXPECT_EQ(ghosts[0].title, "first");
    EXPECT_EQ(ghosts[1].title, "second");
}

TEST(PendingTextsTest, KindNamesAndTitlesFallBackToTheKind) {
    const l10n::Strings strings(english());
    const std::pair<OutboxOp, const char*> kinds[] = {
        {OutboxOp::createExpense, "Expense"},    {OutboxOp::createSettlement, "Payment"},
        {OutboxOp::addWalletTx, "Wallet entry"}, {OutboxOp::createWallet, "Wallet"},
        {OutboxOp::createGroup, "Group"},        {OutboxOp::addFriend, "Friend"},
        {OutboxOp::addComment, "Comment"},       {OutboxOp::createReceipt, "Receipt"},
    };
    for (const auto& [op, label] : kinds) {
        EXPECT_EQ(pendingKindLabel(strings, op), QString::fromUtf8(label));
    }
    // A description of one blank counts as no title, so the label of the kind stands in for it;
    // the comment below has usable text and keeps it.
    EXPECT_EQ(pendingTitle(strings, itemOf(OutboxOp::createExpense, R"({"description":" "})")), "Expense");
    EXPECT_EQ(pendingTitle(strings, itemOf(OutboxOp::addComment, R"({"body":"See you"})")), "See you");
}

TEST(PendingTextsTest, RefusalReasonPrefersCatalogTextsThenTheServiceMessage) {
    const auto translator = english();
    struct Case {
        const char* what;
        OutboxFailure failure;
        QString reason;
    };
    // The rows go down the order of preference. For alreadyFriends the catalog text wins over the
    // message "dup" that came with it; for the unknown code weird the message is used after
    // trimming, and a blank or absent message ends in the general sentence.
    const Case cases[] = {
        {"a code with a message of its own",
         {"notOwn", 403, std::nullopt},
         "Only the person who created this can change it."},
        {"a code the catalog knows",
         {"alreadyFriends", 409, QStringLiteral("dup")},
         "You’re already friends."},
        {"unknown code: the message, trimmed",
         {"weird", 422, QStringLiteral("  currency must be ISO  ")},
         "currency must be ISO"},
        {"unknown code, blank message",
         {"weird", 422, QStringLiteral(" \t ")},
         "Something went wrong. Please try again."},
        {"unknown code, no message", {"weird", 500, std::nullopt}, "Something went wrong. Please try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plainFailureReason(*translator, c.failure), c.reason);
    }
}

}  // namespace
