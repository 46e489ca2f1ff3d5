// The entry screens' rules apart from any widget: the stored copies read back, where the back
// link leads, the archived state of a wallet entry, the payment handed to the edit sheet, and what
// the comment thread shows.

#include <gtest/gtest.h>

#include "data/src/query/query_key.h"
#include "features/entry/public/entry_model.h"
#include "features/entry/public/entry_queries.h"
#include "features/entry/src/state/comment_thread_state.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

using namespace tobrix;
using namespace tobrix::entry;
using core::Json;

namespace {

// The translator is a function-local static, so the catalogs are loaded on the first call and
// later calls share the same immutable object. Expected texts in the tests come from these strings
// rather than from literals, so a reworded translation does not break them.
l10n::Strings english() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return l10n::Strings(translator);
}

// Turns a decoder's outcome into text that can be compared. Only FormatError is caught; another
// exception type escapes and fails the test. A decoder that accepts the value yields "(accepted)",
// which matches none of the expected messages, so a missing refusal shows up as a mismatch.
QString failureOf(const std::function<void()>& decode) {
    try {
        decode();
    } catch (const data::FormatError& error) {
        return QString::fromStdString(error.what());
    }
    return QStringLiteral("(accepted)");
}

// The user is marked by the isYou flag alone. A test that passes "u1" without the third argument
// gets an ordinary party.
api::PartyRef party(const QString& id, const QString& name, bool isYou = false) {
    return api::PartyRef({.id = id, .name = name, .isYou = isYou});
}

api::AttachmentInfo noReceipt() {
    return api::AttachmentInfo(
        {.hasFile = false, .hasThumb = false, .fileMime = std::nullopt, .legacyImageUrl = std::nullopt});
}

// Only the two ids vary. The scope stays "group" even when groupId is unset, so the back link
// cases built from this show that the link follows the ids and not the scope.
api::ExpenseDetail expense(std::optional<QString> groupId, std::optional<QString> friendId) {
    return api::ExpenseDetail({.id = "e1",
                               .scope = "group",
                               .groupId = groupId,
                               .groupName = std::nullopt,
                               .friendId = friendId,
                               .friendName = std::nullopt,
                               .description = "Dinner",
                               .amountCents = 1250,
                               .currency = "EUR",
                               .category = "food",
                               .note = std::nullopt,
                               .address = std::nullopt,
                               .splitMode = "exact",
                               .occurredAt = "2026-03-01T10:00:00.000Z",
                               .paidBy = party("u1", "Ana", true),
                               .createdByYou = std::nullopt,
                               .splits = QList<api::ExpenseSplitDetail>(),
                               .attachment = noReceipt()});
}

// The scope stays "friend" even for a payment given a group id. Both parties are taken by value
// and moved into the detail, so callers can pass temporaries.
api::SettlementDetail payment(std::optional<QString> groupId, api::PartyRef from, api::PartyRef to) {
    return api::SettlementDetail({.id = "s1",
                                  .scope = "friend",
                                  .groupId = groupId,
                                  .groupName = std::nullopt,
                                  .amountCents = 500,
                                  .currency = "EUR",
                                  .note = QStringLiteral("Cash"),
                                  .occurredAt = "2026-03-02T10:00:00.000Z",
                                  .from = std::move(from),
                                  .to = std::move(to),
                                  .createdByYou = true,
                                  .attachment = noReceipt()});
}

// The archived flag has three states here: true, false and unset. Unset is a separate case that
// the archived lookup has to handle.
api::WalletTx walletRow(const QString& id, std::optional<bool> archived) {
    return api::WalletTx({.id = id,
                          .userId = QStringLiteral("u1"),
                          .direction = "expense",
                          .amountCents = 100,
                          .currency = "EUR",
                          .category = "general",
                          .note = std::nullopt,
                          .occurredAt = "2026-03-01T10:00:00.000Z",
                          .archived = archived});
}

// The wallet's own archived flag is fixed at false, so a true answer from the archived lookup can
// only come from the rows passed in.
api::WalletDetail walletWith(QList<api::WalletTx> rows) {
    return api::WalletDetail({.wallet = api::WalletInfo({.id = "w1",
                                                         .name = "Home",
                                                         .kind = "personal",
                                                         .currency = "EUR",
                                                         .targetAmountCents = std::nullopt,
                                                         .archived = false}),
                              .balanceCents = 0,
                              .incomeCents = 0,
                              .expenseCents = 0,
                              .members = QList<api::WalletMember>(),
                              .pendingInvites = QList<api::PendingWalletInvite>(),
                              .viewScope = "all",
                              .transactions = std::move(rows)});
}

// One flag switches the author id, the author name and the mine field together, so they cannot
// contradict each other. The id is repeated in the body, which gives comments with different ids
// different texts.
Json commentJson(const char* id, bool mine = false) {
    Json comment = Json::object();
    comment["id"] = id;
    comment["body"] = std::string("Note ") + id;
    comment["authorId"] = mine ? "me" : "bo";
    comment["authorName"] = mine ? "Ana" : "Bo";
    comment["createdAt"] = "2026-03-01T10:00:00.000Z";
    comment["mine"] = mine;
    return comment;
}

}  // namespace

TEST(EntryDecode, DetailsMustBeObjectsAndCommentsLists) {
    // The list holds an object that resembles a detail, so the decoders must refuse the outer list
    // and not reach inside for its first element.
    const Json list = Json::parse(R"([{"id":"e1"}])");
    EXPECT_EQ(failureOf([&] { decodeExpenseDetail(list); }), "Not an object");
    EXPECT_EQ(failureOf([&] { decodeSettlementDetail(list); }), "Not an object");
    EXPECT_EQ(failureOf([&] { decodeWalletTxDetail(list); }), "Not an object");
    // The reverse mistake: a list wrapped in an object is refused too, not unwrapped.
    EXPECT_EQ(failureOf([] { decodeComments(Json::parse(R"({"comments":[]})")); }), "Not a list");
    // The offending value travels with the failure.
    try {
        // A decoder that did not throw would pass through this block unnoticed; the first
        // expectation of this test covers that case.
        decodeExpenseDetail(list);
    } catch (const data::FormatError& error) {
        EXPECT_EQ(error.source(), R"([{"id":"e1"}])");
    }
}

TEST(EntryDecode, CommentsSkipWhatIsNoObjectAndKeepTheServersOrder) {
    // Four elements go in, two of them scalars. Unlike a wrong outer type, which fails the whole
    // decode, a wrong element is dropped and its neighbours survive, leaving "a" and then "b".
    Json value = Json::array();
    value.push_back(commentJson("a"));
    value.push_back(5);
    value.push_back("text");
    value.push_back(commentJson("b", true));
    const QList<api::TxComment> comments = decodeComments(value);
    // This must stop the test on a mismatch, because the lines below index into the list.
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments[0].id(), "a");
    EXPECT_EQ(comments[1].id(), "b");
    EXPECT_TRUE(comments[1].mine());
}

// Writing a detail to JSON and decoding it again must give an equal value. The samples leave
// several optional fields unset, such as groupName and the expense's note, so an absent value has
// to survive the round trip as well.
TEST(EntryDecode, StoredDetailsReadBackAsWritten) {
    const api::ExpenseDetail stored = expense(QStringLiteral("g1"), std::nullopt);
    EXPECT_EQ(decodeExpenseDetail(stored.toJson()), stored);
    const api::SettlementDetail paid = payment(std::nullopt, party("u1", "Ana", true), party("u2", "Bo"));
    EXPECT_EQ(decodeSettlementDetail(paid.toJson()), paid);
}

TEST(EntryModel, ExpenseAndPaymentGoBackToTheirGroupOrFriend) {
    struct Case {
        const char* what;
        std::optional<api::ExpenseDetail> detail;
        QString href;
    };
    // A group id wins over a friend id, and with neither the link falls back to the friends list.
    // The space in "g 1" checks that ids are percent-encoded in the path, giving "g%201".
    const Case expenses[] = {
        {"nothing loaded", std::nullopt, "/friends"},
        {"group and friend", expense(QStringLiteral("g 1"), QStringLiteral("f1")), "/groups/g%201"},
        {"friend only", expense(std::nullopt, QStringLiteral("f1")), "/friends/f1"},
        {"neither", expense(std::nullopt, std::nullopt), "/friends"},
    };
    for (const Case& c : expenses) {
        EXPECT_EQ(expenseBackHref(c.detail), c.href) << c.what;
    }

    struct PaymentCase {
        const char* what;
        std::optional<api::SettlementDetail> detail;
        QString href;
    };
    // Without a group the link leads to the other side of the payment: the receiver if the user
    // paid, otherwise the payer. From u1 (the user) to an empty id gives plain "/friends"; from u2
    // to the user gives "/friends/u2"; between u3 and u2, neither being the user, the payer u3 is
    // taken.
    const PaymentCase payments[] = {
        {"nothing loaded", std::nullopt, "/friends"},
        {"in a group", payment(QStringLiteral("g1"), party("u1", "Ana", true), party("u2", "Bo")),
         "/groups/g1"},
        {"from the user to nobody known", payment(std::nullopt, party("u1", "Ana", true), party("", "Cy")),
         "/friends"},
        {"from a friend to the user", payment(std::nullopt, party("u2", "Bo"), party("u1", "Ana", true)),
         "/friends/u2"},
        {"between two others", payment(std::nullopt, party("u3", "Cy"), party("u2", "Bo")), "/friends/u3"},
    };
    for (const PaymentCase& c : payments) {
        EXPECT_EQ(settlementBackHref(c.detail), c.href) << c.what;
    }
    EXPECT_EQ(walletTxBackHref(std::nullopt), "/wallet");
}

TEST(EntryModel, WalletEntryIsArchivedOnlyByItsFirstRow) {
    struct Case {
        const char* what;
        std::optional<api::WalletDetail> wallet;
        bool archived;
    };
    // The lookup is for "t1", so the archived "t2" must not count. The last two cases hold the
    // same id twice with opposite flags: false then true gives false, true then false gives true.
    // Together they rule out taking the last match, or asking whether any or all matches are
    // archived.
    const Case cases[] = {
        {"no wallet detail", std::nullopt, false},
        {"not listed", walletWith({walletRow("t2", true)}), false},
        {"archived", walletWith({walletRow("t1", true)}), true},
        {"unset counts as not archived", walletWith({walletRow("t1", std::nullopt)}), false},
        {"first of two answers", walletWith({walletRow("t1", false), walletRow("t1", true)}), false},
        {"first of two answers, archived", walletWith({walletRow("t1", true), walletRow("t1", false)}), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walletTxArchived(c.wallet, QStringLiteral("t1")), c.archived) << c.what;
    }
}

TEST(EntryModel, WalletRowForTheSheetCopiesTheDetail) {
    const api::WalletTxDetail detail({.id = "t1",
                                      .walletId = "w1",
                                      .walletName = "Home",
                                      .direction = "income",
                                      .amountCents = 4200,
                                      .currency = "USD",
                                      .category = "salary",
                                      .note = QStringLiteral("March"),
                                      .occurredAt = "2026-03-01T10:00:00.000Z",
                                      .author = party("u9", "Cy"),
                                      .attachment = noReceipt(),
                                      .canEdit = true});
    // The row is assembled from the detail alone, without the wallet's transaction list.
    const api::WalletTx row = walletTxOf(detail);
    EXPECT_EQ(row.id(), "t1");
    // The row's user id is taken from the id of the detail's author.
    EXPECT_EQ(row.userId(), "u9");
    EXPECT_EQ(row.direction(), "income");
    EXPECT_EQ(row.amountCents(), 4200);
    EXPECT_EQ(row.currency(), "USD");
    EXPECT_EQ(row.category(), "salary");
    EXPECT_EQ(row.note(), QStringLiteral("March"));
    // The flag stays unset rather than becoming false, so the row does not claim to know the
    // archived state. That state is looked up separately by walletTxArchived.
    EXPECT_FALSE(row.archived().has_value());
}

TEST(EntryModel, EditablePaymentNamesTheUsersSideWithTheLabel) {
    // Neither party carries the isYou flag, so both names must pass through untouched and the
    // label "You" must not appear.
    const settle::EditableSettlement others =
        editableSettlement(payment(QStringLiteral("g1"), party("u3", "Cy"), party("u2", "Bo")), "You");
    EXPECT_EQ(others.fromName, "Cy");
    EXPECT_EQ(others.toName, "Bo");
    EXPECT_EQ(others.fromUserId, "u3");
    EXPECT_EQ(others.toUserId, "u2");

    // The payer is now the user, so the label passed in replaces the stored name "Ana", while "Bo"
    // on the other side is kept.
    const settle::EditableSettlement mine =
        editableSettlement(payment(std::nullopt, party("u1", "Ana", true), party("u2", "Bo")), "You");
    EXPECT_EQ(mine.fromName, "You");
    EXPECT_EQ(mine.toName, "Bo");
    EXPECT_EQ(mine.id, "s1");
    EXPECT_EQ(mine.amountCents, 500);
    EXPECT_EQ(mine.note, QStringLiteral("Cash"));
}

namespace {

// Builds the state of a finished fetch. hasData is set even for an empty list, which is what
// separates "loaded, none" from "still loading". The comments are converted directly, not through
// decodeComments, so nothing is skipped on the way.
data::QueryState<QList<api::TxComment>> loadedComments(const QList<Json>& comments) {
    data::QueryState<QList<api::TxComment>> state;
    state.status = data::QueryStatus::success;
    state.hasData = true;
    QList<api::TxComment> list;
    for (const Json& json : comments) {
        list.append(api::TxComment::fromJson(json));
    }
    state.data = list;
    return state;
}

// A failed first fetch: there is an error but no data is filled in. The exception is wrapped
// without being thrown.
data::QueryState<QList<api::TxComment>> commentsFailed() {
    data::QueryState<QList<api::TxComment>> state;
    state.status = data::QueryStatus::error;
    state.error = std::make_exception_ptr(std::runtime_error("down"));
    return state;
}

// The text also forms the id passed to the request, "hi" giving "c-hi", so different texts keep
// the queued entries distinct. The state is set before the ghost entry is made from the item, so
// that the entry reflects it.
data::GhostEntry queuedComment(const QString& text, data::OutboxState state = data::OutboxState::pending) {
    data::OutboxItem item{data::OutboxRequest::addComment(text, api::CommentEntity::expense, "e1",
                                                          QStringLiteral("c-") + text)};
    item.createdAt = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    item.state = state;
    return data::GhostEntry::of(item);
}

}  // namespace

TEST(CommentThreadState, BodyFollowsLoadedQueuedOnlineAndFailure) {
    struct Case {
        const char* what;
        std::optional<data::QueryState<QList<api::TxComment>>> comments;
        QList<data::GhostEntry> queued;
        bool online;
        CommentBody body;
        QString notice;
        std::optional<int> badge;
        int bubbles;
    };
    const l10n::Strings s = english();
    // Bubbles win whenever there is something to show, even offline with nothing loaded. Otherwise
    // being offline beats a failure, a failure beats the placeholder, and a loaded empty list gets
    // its own text. The badge counts loaded comments only and is unset when there are none: three
    // loaded and two queued give badge 3 but 5 bubbles.
    const Case cases[] = {
        {"offline, nothing yet",
         std::nullopt,
         {},
         false,
         CommentBody::notice,
         s.pwaOffline(),
         std::nullopt,
         0},
        {"first fetch failed",
         commentsFailed(),
         {},
         true,
         CommentBody::notice,
         s.commonErrorBody(),
         std::nullopt,
         0},
        {"offline beats the failure",
         commentsFailed(),
         {},
         false,
         CommentBody::notice,
         s.pwaOffline(),
         std::nullopt,
         0},
        {"loading", std::nullopt, {}, true, CommentBody::placeholder, QString(), std::nullopt, 0},
        {"loaded, none",
         loadedComments({}),
         {},
         true,
         CommentBody::empty,
         s.txdetailNoComments(),
         std::nullopt,
         0},
        {"only a queued one, nothing loaded yet",
         std::nullopt,
         {queuedComment("hi")},
         false,
         CommentBody::bubbles,
         QString(),
         std::nullopt,
         1},
        {"none loaded, one queued",
         loadedComments({}),
         {queuedComment("hi")},
         true,
         CommentBody::bubbles,
         QString(),
         std::nullopt,
         1},
        {"three loaded, two queued",
         loadedComments({commentJson("a"), commentJson("b"), commentJson("c", true)}),
         {queuedComment("x"), queuedComment("y")},
         true,
         CommentBody::bubbles,
         QString(),
         3,
         5},
    };
    for (const Case& c : cases) {
        // Fresh inputs for each case keep one row's values from leaking into the next. Fields not
        // set here, such as the name and the running deletions, stay at their defaults.
        CommentThreadInputs inputs;
        inputs.comments = c.comments;
        inputs.queued = c.queued;
        inputs.online = c.online;
        const CommentThreadState state = commentThreadState(inputs, s);
        EXPECT_EQ(state.body, c.body) << c.what;
        EXPECT_EQ(state.noticeText, c.notice) << c.what;
        EXPECT_EQ(state.badge, c.badge) << c.what;
        EXPECT_EQ(state.bubbles.size(), c.bubbles) << c.what;
    }
}

TEST(CommentThreadState, BubblesKeepOrderAndOnlyOwnLoadedOnesDelete) {
    const l10n::Strings s = english();
    CommentThreadInputs inputs;
    // One comment by someone else and two by the user; "c" is also listed as being deleted, so "b"
    // is the only one whose delete control should be usable. The online flag is left at its
    // default, and the enabled control expected below relies on that default being true.
    inputs.comments = loadedComments({commentJson("a"), commentJson("b", true), commentJson("c", true)});
    inputs.queued = {queuedComment("sent later"), queuedComment("refused", data::OutboxState::attention)};
    inputs.deleting = {QStringLiteral("c")};
    inputs.myName = QStringLiteral("Ana");
    const CommentThreadState state = commentThreadState(inputs, s);
    // Three loaded and two queued make five. The test must stop here if the count is off, since
    // indexes up to 4 are read below.
    ASSERT_EQ(state.bubbles.size(), 5);
    const QList<CommentBubble>& b = state.bubbles;
    EXPECT_EQ(b[0].key, "comment-a");
    EXPECT_EQ(b[0].name, "Bo");
    EXPECT_FALSE(b[0].deletable);
    // The user's own comment is named with the "you" text although its JSON carries the author
    // name "Ana".
    EXPECT_EQ(b[1].name, s.commonYou());
    EXPECT_TRUE(b[1].deletable && b[1].deleteEnabled);
    EXPECT_FALSE(b[1].dimmed);
    // Its deletion is in flight: dimmed and its control off.
    EXPECT_TRUE(b[2].dimmed);
    EXPECT_FALSE(b[2].deleteEnabled);
    // Queued entries follow the loaded ones. The key is a ghost prefix plus the id given to the
    // request, here "c-" and the text "sent later".
    EXPECT_EQ(b[3].key, "comment-ghost-c-sent later");
    EXPECT_EQ(b[3].avatarName, "Ana");
    EXPECT_EQ(b[3].status, s.pwaWaitingToSend());
    EXPECT_FALSE(b[3].statusDanger);
    EXPECT_TRUE(b[3].dimmed);
    EXPECT_FALSE(b[3].deletable);
    // The attention state changes the status text and marks it as a danger, unlike the pending
    // entry before it.
    EXPECT_EQ(b[4].status, s.pwaNotSent());
    EXPECT_TRUE(b[4].statusDanger);

    // Offline nothing can be deleted; without a name the queued avatar is "you".
    inputs.online = false;
    inputs.myName.reset();
    // The state is computed again because the earlier one is a finished result that does not
    // follow later changes to the inputs.
    const CommentThreadState offline = commentThreadState(inputs, s);
    // Index 1 is the comment whose delete control was enabled in the first pass, so the change is
    // visible here.
    EXPECT_FALSE(offline.bubbles[1].deleteEnabled);
    EXPECT_EQ(offline.bubbles[3].avatarName, s.commonYou());
}

TEST(CommentThreadState, OnlyTextBeyondWhiteSpaceCanBeSent) {
    struct Case {
        QString text;
        bool sendable;
    };
    // Spaces, tabs and line breaks alone do not count as text, in any mix. White space around real
    // text does not block sending, as "\n  hi  \n" shows.
    const Case cases[] = {
        {"", false}, {"   ", false}, {" \n\t\n ", false}, {"ok", true}, {"\n  hi  \n", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(canSendComment(c.text), c.sendable) << c.text.toStdString();
    }
}
