// The friend screen's view state and the one-to-one expense sheet's rules, without widgets or a
// server: tables over the cases the screen and the sheet have to get right.

#include <gtest/gtest.h>

#include "api/src/dto/requests_records.h"
#include "data/src/outbox/outbox.h"
#include "features/friend/src/state/friend_expense_form.h"
#include "features/friend/src/state/friend_screen_state.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "testing/virtual_time.h"
#include "ui/src/forms/form_drafts.h"

using namespace tobrix;
using namespace tobrix::friends;

namespace {

// The translator is a function-local static, so the bundled catalogs are loaded on the first call
// and each later call wraps the same shared translator. Tests can therefore call this inside an
// expectation without building it again.
l10n::Strings english() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return l10n::Strings(translator);
}

core::Json parsed(const char* text) {
    return core::Json::parse(text);
}

// The sign of youOwe runs against its name: a positive value means the friend owes the user, a
// negative one that the user owes the friend. With -500 the item gets youOwe -500 and amountCents
// 500. Both share fields stay 0, so a test that needs real shares has to set them itself.
core::Json expenseItem(const QString& id, qint64 youOwe, bool paidByYou, const char* at,
                       std::optional<bool> createdByYou = std::nullopt, const char* currency = "EUR") {
    core::Json item = parsed(R"({"kind":"expense","description":"Lunch","category":"food","yourShareCents":0,
        "friendShareCents":0})");
    item["id"] = id.toStdString();
    item["currency"] = currency;
    item["amountCents"] = youOwe < 0 ? -youOwe : youOwe;
    item["youOwe"] = youOwe;
    item["paidByYou"] = paidByYou;
    item["occurredAt"] = at;
    // With nullopt the key is left out altogether, which is a different case from false: the
    // delete rule falls back to who paid only when the flag is missing.
    if (createdByYou) {
        item["createdByYou"] = *createdByYou;
    }
    return item;
}

// The amount is passed without a sign and fromYou alone gives the direction. A payment from the
// user moves the balance up, one from the friend moves it down. No note is set; a test that needs
// one adds it to the returned item.
core::Json paymentItem(const QString& id, qint64 amount, bool fromYou, const char* at,
                       std::optional<bool> createdByYou = std::nullopt, const char* currency = "EUR") {
    core::Json item = parsed(R"({"kind":"settlement"})");
    item["id"] = id.toStdString();
    item["currency"] = currency;
    item["amountCents"] = amount;
    item["fromYou"] = fromYou;
    item["occurredAt"] = at;
    if (createdByYou) {
        item["createdByYou"] = *createdByYou;
    }
    return item;
}

// The net list stays empty whatever the activity holds, so the balances these tests expect have to
// come out of the entries themselves. The JSON passes through the real decoder, which puts its
// field names and types under test as well.
api::FriendDetail detailOf(const core::Json& activity, bool placeholder = false, const char* id = "f1") {
    core::Json detail =
        parsed(R"({"friend":{"name":"Fay","email":"fay@example.org","archived":false},"net":[]})");
    detail["friend"]["id"] = id;
    detail["friend"]["isPlaceholder"] = placeholder;
    detail["activity"] = activity;
    return people::decodeFriendDetail(detail);
}

// Status, data and hasData are set together to form a finished query. Tests for other states start
// from this and change a single field, as the stale case does with status.
data::QueryState<api::FriendDetail> loaded(const api::FriendDetail& detail) {
    data::QueryState<api::FriendDetail> state;
    state.status = data::QueryStatus::success;
    state.data = detail;
    state.hasData = true;
    return state;
}

// The default window belongs to "f1", the same id detailOf uses by default. Pass a detail with
// another id and the window no longer matches, so the list starts again at its first page. The
// clock is handed on as a pointer and must outlive the call.
FriendScreenState stateOf(const api::FriendDetail& detail, const test::VirtualTime& clock, bool online = true,
                          EntryWindow window = {QStringLiteral("f1"), data::PagedList(kEntryPageSize)},
                          QList<PendingEntry> pending = {}) {
    FriendScreenInputs inputs;
    inputs.query = loaded(detail);
    inputs.online = online;
    inputs.window = window;
    inputs.pending = std::move(pending);
    inputs.clock = &clock;
    return friendScreenState(inputs, english());
}

api::FriendActivity activityOf(const core::Json& item) {
    return api::FriendActivity::fromJson(item);
}

// e1: the friend owes 10; p1: the friend pays it back (EUR even again); e2: the user owes 5.
core::Json mixedCycles() {
    // Read from the bottom, the EUR balance runs 1000, then 0 after p1, then -500. That gives one
    // settled period (e1 and p1) and one open period holding only e2, which is the mix several
    // tests below rely on.
    return core::Json::array({expenseItem("e2", -500, false, "2026-03-03T10:00:00.000Z"),
                              paymentItem("p1", 1000, false, "2026-03-02T10:00:00.000Z"),
                              expenseItem("e1", 1000, true, "2026-03-01T10:00:00.000Z")});
}

}  // namespace

// The three modes are built up on one set of inputs: an untouched query means loading, an error
// without data means the error mode, and an error with data still means content. Refreshing is off
// while loading but on after an error, since it is the way to try again.
TEST(FriendScreenView, LoadingErrorAndContentFollowTheQuery) {
    test::VirtualTime clock;
    FriendScreenInputs inputs;
    inputs.clock = &clock;
    EXPECT_EQ(friendScreenState(inputs, english()).mode, FriendScreenMode::loading);
    EXPECT_FALSE(friendScreenState(inputs, english()).refreshEnabled);

    data::QueryState<api::FriendDetail> failed;
    failed.status = data::QueryStatus::error;
    inputs.query = failed;
    const FriendScreenState error = friendScreenState(inputs, english());
    EXPECT_EQ(error.mode, FriendScreenMode::error);
    EXPECT_TRUE(error.refreshEnabled);
    EXPECT_FALSE(error.showMore);

    // Cached data wins over a failed refetch.
    data::QueryState<api::FriendDetail> stale = loaded(detailOf(mixedCycles()));
    // Only the status changes here; hasData stays true from loaded(). The mode must therefore look
    // at the data before it looks at the status, or a failed refetch would wipe a readable screen.
    stale.status = data::QueryStatus::error;
    inputs.query = stale;
    inputs.online = false;
    const FriendScreenState content = friendScreenState(inputs, english());
    EXPECT_EQ(content.mode, FriendScreenMode::content);
    EXPECT_FALSE(content.refreshEnabled);
}

// A friend with no history is still content, not an error or a loading state. Everything derived
// from entries disappears (tiles, footer, PDF, export), while the menu stays and the card shows a
// title with the friend's name.
TEST(FriendScreenView, FriendWithoutEntries) {
    test::VirtualTime clock;
    const FriendScreenState state = stateOf(detailOf(core::Json::array()), clock);
    EXPECT_EQ(state.mode, FriendScreenMode::content);
    EXPECT_FALSE(state.showFooter);
    EXPECT_FALSE(state.showPdf);
    EXPECT_FALSE(state.exportEnabled);
    EXPECT_TRUE(state.showMore);
    EXPECT_TRUE(state.stats.isEmpty());
    EXPECT_TRUE(state.whoPays.isEmpty());
    EXPECT_EQ(state.hero.label, "Settled up");
    EXPECT_FALSE(state.hero.line.has_value());
    EXPECT_TRUE(state.emptyCard);
    EXPECT_TRUE(state.emptyTitle.contains("Fay"));
    EXPECT_TRUE(state.rows.isEmpty());
}

TEST(FriendScreenView, EveryCycleSettled) {
    test::VirtualTime clock;
    const core::Json activity =
        core::Json::array({paymentItem("p1", 1000, false, "2026-03-02T10:00:00.000Z"),
                           expenseItem("e1", 1000, true, "2026-03-01T10:00:00.000Z")});
    const FriendScreenState state = stateOf(detailOf(activity), clock);
    EXPECT_EQ(state.hero.label, "Settled up");
    EXPECT_TRUE(state.whoPays.isEmpty());
    ASSERT_EQ(state.stats.size(), 2);
    // The tiles keep a zero in EUR because the history has used that currency. This differs from a
    // friend without entries, where there are no tiles at all.
    const QList<people::AmountPair> zero{{0, QStringLiteral("EUR")}};
    EXPECT_EQ(state.stats[0].amounts, zero);
    EXPECT_EQ(state.stats[1].amounts, zero);
    EXPECT_EQ(state.openCount, 0);
    EXPECT_TRUE(state.showFooter);
    EXPECT_TRUE(state.exportEnabled);
    // Nothing is open here, so there is no open part to choose separately and the whole history is
    // exported without a question.
    EXPECT_EQ(exportChoice(state.view), ExportChoice::allAtOnce);
}

// The user is asked only when the history has both settled and open entries. A history that is
// entirely open, like one that is entirely settled, offers just one possible selection, and
// without a view there is nothing to export.
TEST(FriendScreenView, ExportChoiceByHistory) {
    test::VirtualTime clock;
    EXPECT_EQ(exportChoice(std::nullopt), ExportChoice::nothing);
    EXPECT_EQ(exportChoice(stateOf(detailOf(mixedCycles()), clock).view), ExportChoice::ask);
    const core::Json allOpen = core::Json::array({expenseItem("e1", 1000, true, "2026-03-01T10:00:00.000Z")});
    EXPECT_EQ(exportChoice(stateOf(detailOf(allOpen), clock).view), ExportChoice::allAtOnce);
}

TEST(FriendScreenView, OpenBalancesHeroWhoPaysAndMarkers) {
    test::VirtualTime clock;
    const FriendScreenState state = stateOf(detailOf(mixedCycles()), clock);
    EXPECT_EQ(state.hero.label, english().friendsYouOweName(QStringLiteral("Fay")));
    ASSERT_TRUE(state.hero.line.has_value());
    // The line keeps the sign, -500, while the spoken text is a plain "€5": the label already says
    // that the user owes, so a minus there would state the direction twice.
    EXPECT_EQ(state.hero.line->cents, -500);
    EXPECT_EQ(state.hero.spoken, "€5");
    ASSERT_EQ(state.whoPays.size(), 1);
    EXPECT_FALSE(state.whoPays[0].youReceive);
    EXPECT_EQ(state.whoPays[0].cents, 500);
    // The totals cover the open period only. The friend paid e2, hence €5 on their side; the €10
    // the user paid for e1 belongs to the settled period and must not show up.
    EXPECT_EQ(state.whoPays[0].breakdown, "You paid in total €0 · They paid in total €5");
    EXPECT_EQ(state.openCount, 1);
    // The tiles hold open balances, so they say who owes whom, not who paid.
    ASSERT_EQ(state.stats.size(), 2);
    EXPECT_EQ(state.stats[0].label, english().friendsOwesYou());
    EXPECT_EQ(state.stats[1].label, english().friendsYouOwe());
    // The amount is positive although the balance is -500, because the tile's label carries the
    // direction.
    EXPECT_EQ(state.stats[1].amounts, (QList<people::AmountPair>{{500, QStringLiteral("EUR")}}));

    ASSERT_EQ(state.rows.size(), 3);
    // The first row of the card never has a hairline; the marker before the entry that evened
    // EUR out has one, and the row right after it has none.
    EXPECT_FALSE(state.rows[0].hairline);
    EXPECT_FALSE(state.rows[0].marker.has_value());
    // The rows run from newest to oldest, so the marker sits above p1, the payment that brought
    // EUR to 0, and everything from there down is settled.
    ASSERT_TRUE(state.rows[1].marker.has_value());
    EXPECT_EQ(*state.rows[1].marker, "Settled up · EUR");
    EXPECT_TRUE(state.rows[1].markerHairline);
    EXPECT_FALSE(state.rows[1].hairline);
    EXPECT_TRUE(state.rows[2].hairline);
    EXPECT_EQ(state.rows[1].title, "Payment");
    EXPECT_EQ(state.rows[0].amountCents, -500);
    // This holds for a negative amount too, so the flag must not be read as "the amount is above
    // zero".
    EXPECT_TRUE(state.rows[0].showPlus);
}

// A payment row carries the sign of its change to the balance, like the expense shares, so the
// rows of an open period add up to the hero's figure; it is named by its note, as on the dashboard.
TEST(FriendScreenView, PaymentRowsAreSignedAndNamedByTheirNote) {
    test::VirtualTime clock;
    core::Json flowers = paymentItem("p1", 1500, false, "2026-03-03T10:00:00.000Z");
    flowers["note"] = "Flowers, part one";
    const core::Json activity =
        core::Json::array({flowers, expenseItem("e2", 390, true, "2026-03-02T10:00:00.000Z"),
                           expenseItem("e1", 1700, true, "2026-03-01T10:00:00.000Z")});
    const FriendScreenState state = stateOf(detailOf(activity), clock);
    ASSERT_EQ(state.rows.size(), 3);
    EXPECT_EQ(state.rows[0].title, "Flowers, part one");
    EXPECT_EQ(state.rows[0].amountCents, -1500);
    EXPECT_TRUE(state.rows[0].showPlus);
    // The spoken amount has its minus in front of the currency sign and drops the decimals of a
    // whole amount.
    EXPECT_TRUE(state.rows[0].spoken.endsWith(QStringLiteral("-€15"))) << state.rows[0].spoken.toStdString();
    qint64 sum = 0;
    for (const EntryRowState& row : state.rows) {
        sum += row.amountCents;
    }
    ASSERT_TRUE(state.hero.line.has_value());
    // The three rows give -1500 + 390 + 1700 = 590, the same as the hero. An unsigned payment
    // would make it 3590, and the list would no longer explain the balance above it.
    EXPECT_EQ(sum, state.hero.line->cents);
    EXPECT_EQ(sum, 590);

    // Your own payment without a note: the generic name and a plus.
    const FriendScreenState own =
        stateOf(detailOf(core::Json::array({paymentItem("p2", 500, true, "2026-03-03T10:00:00.000Z"),
                                            expenseItem("e3", -500, false, "2026-03-02T10:00:00.000Z")})),
                clock);
    ASSERT_EQ(own.rows.size(), 2);
    EXPECT_EQ(own.rows[0].title, english().settleSettledNote());
    // The payment comes from the user, so it counts as +500 and cancels the -500 of e3.
    EXPECT_EQ(own.rows[0].amountCents, 500);
}

TEST(FriendScreenView, MarkerOnTheFirstRowAndBelowPendingRows) {
    test::VirtualTime clock;
    const core::Json activity =
        core::Json::array({paymentItem("p1", 1000, false, "2026-03-02T10:00:00.000Z", std::nullopt, "USD"),
                           expenseItem("e2", 700, true, "2026-03-01T11:00:00.000Z", std::nullopt, "USD"),
                           paymentItem("p0", 700, true, "2026-03-01T12:00:00.000Z", std::nullopt, "EUR"),
                           expenseItem("e1", 300, true, "2026-03-01T10:00:00.000Z", std::nullopt, "USD"),
                           expenseItem("e0", -700, false, "2026-03-01T09:00:00.000Z", std::nullopt, "EUR")});
    // Each currency is settled by itself: USD reaches 0 through 300 + 700 - 1000, EUR through -700
    // + 700. The marker on the first row therefore names USD alone, since p1 is the entry that
    // evened that currency out.
    const FriendScreenState first = stateOf(detailOf(activity), clock);
    ASSERT_TRUE(first.rows[0].marker.has_value());
    EXPECT_EQ(*first.rows[0].marker, "Settled up · USD");
    // At the very top of the card there is nothing above the marker to separate it from, so
    // neither the marker nor the row draws a line.
    EXPECT_FALSE(first.rows[0].markerHairline);
    EXPECT_FALSE(first.rows[0].hairline);

    const QList<PendingEntry> pending{{ui::PendingEntryView{.id = QStringLiteral("q1")}, false}};
    const FriendScreenState below = stateOf(detailOf(activity), clock, true,
                                            {QStringLiteral("f1"), data::PagedList(kEntryPageSize)}, pending);
    // Pending rows are drawn above the entries, so the same marker is no longer at the top and
    // needs its hairline. The pending list itself comes through unchanged.
    EXPECT_TRUE(below.rows[0].markerHairline);
    EXPECT_EQ(below.pending, pending);
}

// The createdByYou flag decides whenever it is present, even against who paid: an expense the
// friend paid is deletable if the user entered it. Only without the flag does the payer decide,
// with fromYou playing that part for payments.
TEST(FriendScreenView, DeletableRule) {
    struct Case {
        const char* name;
        core::Json item;
        bool deletable;
    };
    const std::vector<Case> cases = {
        {"expense created by you, friend paid", expenseItem("a", -100, false, "2026-03-01", true), true},
        {"expense not created by you, you paid", expenseItem("b", 100, true, "2026-03-01", false), false},
        {"expense without the flag, you paid", expenseItem("c", 100, true, "2026-03-01"), true},
        {"expense without the flag, friend paid", expenseItem("d", -100, false, "2026-03-01"), false},
        {"payment created by you, friend paid", paymentItem("e", 100, false, "2026-03-01", true), true},
        {"payment not created by you, you paid", paymentItem("f", 100, true, "2026-03-01", false), false},
        {"payment without the flag, you paid", paymentItem("g", 100, true, "2026-03-01"), true},
        {"payment without the flag, friend paid", paymentItem("h", 100, false, "2026-03-01"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mayDelete(activityOf(c.item)), c.deletable) << c.name;
    }
}

// The second value of each action turns true only in the offline cases. Offline it affects
// removing for both kinds of entry, but editing only for payments; an expense can still be edited.
// An entry the user may not delete has no remove action at all, rather than a blocked one, in line
// with mayDelete.
TEST(FriendScreenView, RowActionsOnlineAndOffline) {
    using K = RowActionKind;
    struct Case {
        const char* name;
        core::Json item;
        bool online;
        QList<RowActionState> actions;
    };
    const std::vector<Case> cases = {
        {"own expense online",
         expenseItem("a", 100, true, "2026-03-01"),
         true,
         {{K::open, false}, {K::edit, false}, {K::copyAmount, false}, {K::remove, false}}},
        {"own expense offline",
         expenseItem("a", 100, true, "2026-03-01"),
         false,
         {{K::open, false}, {K::edit, false}, {K::copyAmount, false}, {K::remove, true}}},
        {"own payment offline",
         paymentItem("p", 100, true, "2026-03-01"),
         false,
         {{K::open, false}, {K::edit, true}, {K::copyAmount, false}, {K::remove, true}}},
        {"friend's payment online",
         paymentItem("p", 100, false, "2026-03-01"),
         true,
         {{K::open, false}, {K::edit, false}, {K::copyAmount, false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowActionStates(activityOf(c.item), c.online), c.actions) << c.name;
    }
}

TEST(FriendScreenView, FifteenRowsAtATimeAndAFreshWindowPerFriend) {
    test::VirtualTime clock;
    core::Json activity = core::Json::array();
    // Sixteen entries are one more than a page holds, the smallest history that leaves something
    // to load.
    for (int i = 0; i < 16; ++i) {
        activity.push_back(expenseItem(QStringLiteral("e%1").arg(i), 100, true, "2026-03-01T10:00:00.000Z"));
    }
    const FriendScreenState first = stateOf(detailOf(activity), clock);
    EXPECT_EQ(first.rows.size(), 15);
    EXPECT_TRUE(first.loadMore);
    // more() returns a larger window and the default one is left as it was. The second page has
    // room to spare for the sixteenth row, so loadMore goes off again.
    const EntryWindow more = EntryWindow{QStringLiteral("f1"), data::PagedList(kEntryPageSize)}.more();
    const FriendScreenState all = stateOf(detailOf(activity), clock, true, more);
    EXPECT_EQ(all.rows.size(), 16);
    EXPECT_FALSE(all.loadMore);
    // A window that belongs to another friend starts over.
    EXPECT_EQ(more.forFriend(QStringLiteral("f2")),
              (EntryWindow{QStringLiteral("f2"), data::PagedList(kEntryPageSize)}));
    EXPECT_EQ(more.forFriend(QStringLiteral("f1")), more);
    // The enlarged window of f1 is passed along with the data of f2. Building the state resets it
    // on its own, so a caller that still holds the previous friend's window cannot open a new
    // friend with too many rows.
    const FriendScreenState other = stateOf(detailOf(activity, false, "f2"), clock, true, more);
    EXPECT_EQ(other.rows.size(), 15);
}

TEST(FriendScreenView, PlaceholderFriendHeader) {
    test::VirtualTime clock;
    const FriendScreenState placeholder = stateOf(detailOf(mixedCycles(), true), clock);
    EXPECT_TRUE(placeholder.showInvite);
    EXPECT_EQ(placeholder.subtitle, english().friendsPlaceholderBadge());
    const FriendScreenState registered = stateOf(detailOf(mixedCycles(), false), clock);
    EXPECT_FALSE(registered.showInvite);
    // The fixture has an email address, yet the subtitle of a registered friend stays empty: the
    // subtitle is there for the placeholder badge only.
    EXPECT_TRUE(registered.subtitle.isEmpty());
}

// -------------------------------------------------------------------------------------------------
// The one-to-one expense sheet

TEST(FriendExpenseBodyJson, JsonByDirectionAndDescription) {
    test::VirtualTime clock;
    // In all cases the user is "U" and the friend "F"; youGive only swaps who is payer and who is
    // debtor. The description is trimmed first, so one made of spaces counts as blank and is
    // replaced by the fallback "General".
    struct Case {
        const char* name;
        bool youGive;
        QString description;
        const char* paidBy;
        const char* debtor;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"you give", true, QStringLiteral("  Taxi "), "U", "F", "Taxi"},
        {"you get", false, QStringLiteral("Taxi"), "F", "U", "Taxi"},
        {"blank description", true, QStringLiteral("   "), "U", "F", "General"},
    };
    for (const Case& c : cases) {
        const core::Json body =
            friendExpenseBody(1250, QStringLiteral("EUR"), QStringLiteral("2026-03-05"), c.description,
                              QStringLiteral("F"), QStringLiteral("General"), QStringLiteral("client-1"),
                              QStringLiteral("U"), c.youGive, clock)
                .toJson();
        core::Json expected = parsed(R"({"id":"client-1","groupId":null,"friendId":"","description":"",
            "amountCents":1250,"currency":"EUR","category":"general","paidById":"","splitMode":"exact",
            "occurredAt":"","splits":[{"userId":"","inviteEmail":null,"amountCents":0},
            {"userId":"","inviteEmail":null,"amountCents":1250}]})");
        // friendId holds the debtor, which is not always the friend: when the friend pays, it is
        // the user's own id. The payer's split is 0 and the debtor's is the full 1250, so the
        // whole amount is owed.
        expected["friendId"] = c.debtor;
        expected["description"] = c.shown;
        expected["paidById"] = c.paidBy;
        expected["splits"][0]["userId"] = c.paidBy;
        expected["splits"][1]["userId"] = c.debtor;
        // The instant depends on the clock, so it is copied from the result and only its UTC
        // ending is checked below. All other fields are compared literally; a null such as groupId
        // has to be written out, since leaving the key away would change the text.
        expected["occurredAt"] = body["occurredAt"];
        EXPECT_EQ(body.dump(), expected.dump()) << c.name;
        EXPECT_TRUE(QString::fromStdString(body["occurredAt"].get<std::string>()).endsWith('Z')) << c.name;
    }
    const data::OutboxRequest request = data::OutboxRequest::createExpense(friendExpenseBody(
        1250, QStringLiteral("EUR"), QStringLiteral("2026-03-05"), QString(), QStringLiteral("F"),
        QStringLiteral("General"), QStringLiteral("c"), QStringLiteral("U"), false, clock));
    // The request takes over the body's friendId unchanged, so for an expense the friend paid it
    // is "U". Code that looks for the friend in a queued expense has to check paidById too, as
    // queuedFriendExpense does.
    EXPECT_EQ(request.param(QStringLiteral("friendId")), QStringLiteral("U"));
}

// Leaving the sheet has three outcomes: a form with content stores its draft, a saved or discarded
// one removes what was stored, and an empty one leaves the store alone. The last rule keeps an
// earlier draft alive when the user opens the sheet and closes it without typing.
TEST(FriendExpenseSheet, DraftKeptOrRemoved) {
    struct Case {
        const char* name;
        QString amount;
        bool submitted;
        bool discarded;
        bool storedBefore;  // a draft of this friend was there
        bool storedAfter;
    };
    const std::vector<Case> cases = {
        {"dirty and left", QStringLiteral("12"), false, false, false, true},
        {"clean and left", QString(), false, false, true, true},
        {"clean and left, nothing stored", QString(), false, false, false, false},
        {"saved", QStringLiteral("12"), true, false, true, false},
        {"discarded", QStringLiteral("12"), false, true, true, false},
    };
    for (const Case& c : cases) {
        ui::FormDraftStore store;
        if (c.storedBefore) {
            store.save(kExpenseDraftKey,
                       FriendFormDraft{QStringLiteral("f1"), true, QStringLiteral("3"), QString(),
                                       QStringLiteral("EUR"), QStringLiteral("2026-03-01")});
        }
        // The amount arrives as a start value and is never edited afterwards, yet "12" still
        // counts as content worth keeping.
        FriendExpenseForm form(
            FriendSheetStart{QStringLiteral("EUR"), true, c.amount, QString(), QStringLiteral("2026-03-05")},
            QStringLiteral("2026-03-05"));
        if (c.submitted) {
            form.markSubmitted();
        }
        if (c.discarded) {
            form.markDiscarded();
        }
        // The marks have to be set before this call, because keepDraft reads them from the form. A
        // form marked only afterwards would have its draft stored although the entry was already
        // saved.
        keepDraft(store, form, QStringLiteral("f1"));
        EXPECT_EQ(store.contains(kExpenseDraftKey), c.storedAfter) << c.name;
    }
}

TEST(FriendExpenseSheet, DraftOfferedOnlyForItsFriendAndNewEntries) {
    ui::FormDraftStore store;
    const FriendFormDraft draft{QStringLiteral("f1"),  false,
                                QStringLiteral("7,5"), QStringLiteral("Taxi"),
                                QStringLiteral("EUR"), QStringLiteral("2026-03-01")};
    store.save(kExpenseDraftKey, draft);
    // The last argument tells whether an existing entry is being edited. Then no draft is offered
    // even for the right friend, as it would replace the entry's own values.
    EXPECT_EQ(offeredDraft(&store, QStringLiteral("f1"), false), draft);
    EXPECT_FALSE(offeredDraft(&store, QStringLiteral("f2"), false));
    EXPECT_FALSE(offeredDraft(&store, QStringLiteral("f1"), true));
    // The group sheet's draft under the same key is not offered here.
    store.save(kExpenseDraftKey, QStringLiteral("a group draft"));
    // The store accepts different types under one key, so the type has to be checked as well as
    // the friend. A value of another type counts as no draft.
    EXPECT_FALSE(offeredDraft(&store, QStringLiteral("f1"), false));

    FriendExpenseForm form(
        FriendSheetStart{QStringLiteral("USD"), true, QString(), QString(), QStringLiteral("2026-03-05")},
        QStringLiteral("2026-03-05"));
    // Every start value differs from the draft, so each expectation below shows that restoring
    // replaced it. "7,5" is read as 750 cents: a single decimal digit means tens of cents.
    form.restore(draft);
    EXPECT_FALSE(form.youGive());
    EXPECT_EQ(form.amountCents(), 750);
    EXPECT_EQ(form.currency(), "EUR");
    EXPECT_EQ(form.day(), "2026-03-01");
}

TEST(FriendExpenseSheet, StartValuesAndReadiness) {
    const FriendExpenseDraft queued{
        QStringLiteral("q1"),        false, 1999, QStringLiteral("EUR"), QStringLiteral("Taxi"),
        QStringLiteral("2026-02-01")};
    // The queued entry wins over the USD default and over the given day. Its 1999 cents become
    // text in the notation of the language, "19,99" in German, because the field holds what a user
    // would type.
    const FriendSheetStart german = friendSheetStart(QStringLiteral("USD"), queued, std::nullopt,
                                                     QStringLiteral("2026-03-05"), QStringLiteral("de"));
    EXPECT_EQ(german.amountText, "19,99");
    EXPECT_FALSE(german.youGive);
    EXPECT_EQ(german.currency, "EUR");
    EXPECT_EQ(german.day, "2026-02-01");

    expense::ExpensePrefill prefill;
    prefill.amountCents = 0;
    prefill.description = QStringLiteral("Kino");
    const FriendSheetStart prefilled = friendSheetStart(QStringLiteral("USD"), std::nullopt, prefill,
                                                        QStringLiteral("2026-03-05"), QStringLiteral("en"));
    // An amount of 0 in a prefill means that none is known, so the field starts empty instead of
    // showing a zero the user must delete first. Currency and day, not set in the prefill, come
    // from the defaults.
    EXPECT_TRUE(prefilled.amountText.isEmpty());
    EXPECT_EQ(prefilled.description, "Kino");
    EXPECT_EQ(prefilled.currency, "USD");
    EXPECT_EQ(prefilled.day, "2026-03-05");
    EXPECT_TRUE(prefilled.youGive);

    // A form is ready from one cent up. "0,004" is a valid number but comes to 0 cents, so it is
    // refused like "0", while "0,01" is just enough. Comma and point both work as the decimal
    // sign.
    for (const auto& [text, ready] : std::vector<std::pair<QString, bool>>{{QString(), false},
                                                                           {QStringLiteral("0"), false},
                                                                           {QStringLiteral("0,004"), false},
                                                                           {QStringLiteral("abc"), false},
                                                                           {QStringLiteral("0,01"), true},
                                                                           {QStringLiteral("12.50"), true}}) {
        FriendExpenseForm form(
            FriendSheetStart{QStringLiteral("EUR"), true, text, QString(), QStringLiteral("2026-03-05")},
            QStringLiteral("2026-03-05"));
        EXPECT_EQ(form.ready(), ready) << text.toStdString();
    }
}

TEST(FriendExpenseSheet, QueuedBodiesReadBack) {
    // The conversion from instant to day is passed in, so reading a queued body needs no clock of
    // its own. This version cuts off the first ten characters, and "today" shows that no usable
    // instant was found.
    const auto day = [](const std::optional<QString>& instant) {
        return instant ? instant->left(10) : QStringLiteral("today");
    };
    const QueuedFriendExpense given = queuedFriendExpense(
        QStringLiteral("q1"),
        parsed(
            R"({"paidById":"U","friendId":"F","description":"General","currency":"EUR","amountCents":1999.7,
                  "occurredAt":"2026-02-01T10:00:00.000Z"})"),
        QStringLiteral("U"), QStringLiteral("General"), day);
    EXPECT_EQ(given.friendId, "F");
    // The fraction in 1999.7 is cut off, not rounded. The description comes back empty because
    // "General" is the fallback written for a blank field; showing it would turn the placeholder
    // into text the user seems to have typed.
    EXPECT_EQ(given.draft, (FriendExpenseDraft{QStringLiteral("q1"), true, 1999, QStringLiteral("EUR"),
                                               QString(), QStringLiteral("2026-02-01")}));

    const QueuedFriendExpense got = queuedFriendExpense(
        QStringLiteral("q2"), parsed(R"({"paidById":"F","friendId":"U","description":"Taxi"})"),
        QStringLiteral("U"), QStringLiteral("General"), day);
    // Here friendId is the user, so the friend has to be taken from paidById, the reverse of the
    // case above.
    EXPECT_EQ(got.friendId, "F");
    EXPECT_FALSE(got.draft.youGive);
    EXPECT_EQ(got.draft.description, "Taxi");

    const QueuedFriendExpense broken = queuedFriendExpense(
        QStringLiteral("q3"), parsed(R"({"paidById":7,"friendId":null,"description":[],"amountCents":"12",
                                        "currency":false,"occurredAt":3})"),
        QStringLiteral("U"), QStringLiteral("General"), day);
    // Fields of the wrong type are treated as missing and do not make the read fail. The text "12"
    // is not parsed as a number and gives 0, the instant 3 reaches the converter as nothing, and a
    // payer that is not "U" means the user did not give.
    EXPECT_EQ(broken.draft, (FriendExpenseDraft{QStringLiteral("q3"), false, 0, QString(), QString(),
                                                QStringLiteral("today")}));

    const QueuedFriendPayment payment = queuedFriendPayment(
        parsed(
            R"({"fromUserId":"F","toUserId":"U","currency":"USD","amountCents":500,"occurredAt":"2026-01-02T00:00:00Z"})"),
        QStringLiteral("U"), day);
    // The other person is whichever side of the payment is not the user, here the sender. The
    // prefill keeps the original direction from F to U.
    EXPECT_EQ(payment.otherId, "F");
    EXPECT_EQ(payment.prefill,
              (settle::SettlePrefill{QStringLiteral("F"), QStringLiteral("U"), 500, QStringLiteral("USD")}));
    EXPECT_EQ(payment.day, "2026-01-02");
}

// A missing groupId and a null one mean the same thing. Both occur: expense bodies write the null
// out, while a payment body may lack the key, so testing only for its presence would sort friend
// expenses among the group entries.
TEST(FriendExpenseSheet, FriendEntriesAreThoseWithoutAGroup) {
    const auto itemWith = [](const char* body) {
        data::OutboxItem item{data::OutboxRequest::restore(data::OutboxOp::createSettlement,
                                                           QStringLiteral("x"), parsed(body), {})};
        return item;
    };
    EXPECT_TRUE(_isFriendEntry(itemWith(R"({"fromUserId":"U"})")));
    EXPECT_TRUE(_isFriendEntry(itemWith(R"({"groupId":null})")));
    EXPECT_FALSE(_isFriendEntry(itemWith(R"({"groupId":"g1"})")));
}
