// The rules of the settle-up sheets that need no server: forms, view states, list filters.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "features/settle/public/party_flow.h"
#include "features/settle/src/state/settle_form.h"
#include "features/settle/src/state/settle_lists.h"
#include "features/settle/src/state/settlement_edit_form.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

using namespace tobrix;
using namespace tobrix::settle;

namespace {

// The signed-in user's id, the same as that of kYou. The rules recognise the user by id and not by
// name.
const QString kMe = QStringLiteral("u1");
const SettleParty kYou{QStringLiteral("u1"), QStringLiteral("You")};
const SettleParty kFay{QStringLiteral("f1"), QStringLiteral("Fay")};
const SettleParty kGus{QStringLiteral("f2"), QStringLiteral("Gus")};

// Built on first use and kept for the whole run, so the tests share one set of texts and may hold
// references to it.
const l10n::Strings& english() {
    static const l10n::Strings strings(
        std::make_shared<l10n::Translator>(l10n::BundledCatalogs::load().value(QStringLiteral("en")),
                                           std::nullopt, false, QStringLiteral("en")));
    return strings;
}

// Used for the one check in which the writing direction changes the label.
const l10n::Strings& arabic() {
    static const l10n::Strings strings(std::make_shared<l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("ar")), std::nullopt, true, QStringLiteral("ar")));
    return strings;
}

// The form as the sheet makes it from its inputs.
std::unique_ptr<SettleForm> formFor(const QList<SettleParty>& parties, const QList<Suggestion>& suggestions,
                                    std::optional<SettlePrefill> prefill = std::nullopt) {
    // Goes through settleDefaults, so the tests also cover how payer, payee, currency and amount
    // are chosen from a prefill or the suggestions. The fallback currency is GBP, which none of
    // the suggestions use: a form reading EUR must have taken it from a suggestion or a prefill.
    const SettleDraft draft = settleDefaults(QStringLiteral("GBP"), kMe, parties, prefill, suggestions);
    return std::make_unique<SettleForm>(QStringLiteral("2026-03-01"), draft, QStringLiteral("en"),
                                        QStringLiteral("2026-03-01"));
}

// The net is in cents and signed from the user's side: above zero the other party owes the user,
// below zero the user owes them.
api::CurrencyBalance balance(const char* currency, qint64 net) {
    return api::CurrencyBalance({.currency = currency, .net = net});
}

// An absent archived flag is a case of its own. The picker treats it like false, as the test on
// open friends shows.
api::FriendCurrencyBalance friendRow(const char* id, QList<api::CurrencyBalance> balances,
                                     std::optional<bool> archived = std::nullopt,
                                     std::optional<QString> lastCurrency = std::nullopt) {
    return api::FriendCurrencyBalance({.id = id,
                                       .name = QStringLiteral("Friend ") + id,
                                       .image = std::nullopt,
                                       .isPlaceholder = std::nullopt,
                                       .archived = archived,
                                       .balances = balances,
                                       .lastCurrency = lastCurrency});
}

api::GroupSummary groupRow(const char* id, QList<api::CurrencyBalance> balances, bool archived = false) {
    return api::GroupSummary({.id = id,
                              .name = QStringLiteral("Group ") + id,
                              .type = "trip",
                              .currency = "EUR",
                              .memberCount = 2,
                              .balances = balances,
                              .archived = archived});
}

// An answer that has arrived. With fetching set it stands for data on show while a newer answer is
// being loaded.
template <typename T>
data::QueryState<T> withData(T value, bool fetching = false) {
    data::QueryState<T> state;
    state.status = data::QueryStatus::success;
    state.data = std::move(value);
    state.hasData = true;
    state.fetching = fetching;
    return state;
}

// A query with no data: still loading when fetching is true, failed otherwise. The two must lead
// to different views, a spinner and an error.
template <typename T>
data::QueryState<T> without(bool fetching) {
    data::QueryState<T> state;
    state.status = fetching ? data::QueryStatus::loading : data::QueryStatus::error;
    state.fetching = fetching;
    return state;
}

// Only the rows by currency are filled; the plain friends list stays empty, so a view that shows
// friends here must have read them from byCurrency.
api::FriendsResponse friendsAnswer(QList<api::FriendCurrencyBalance> rows) {
    return api::FriendsResponse(
        api::FriendsResponse::Fields{.friends = QList<api::FriendSummary>(), .byCurrency = rows});
}

}  // namespace

// Two parties with EUR +1500 and USD −200: the larger balance first, the friend paying; the USD
// chip turns the payment round and replaces the amount.
TEST(SettleForm, BalanceChipsSetCurrencyDirectionAndAmount) {
    auto form = formFor({kYou, kFay}, {{"EUR", 1500}, {"USD", -200}});
    // The order goes by size without the sign: 1500 is larger than 200, so EUR stands first and
    // its chip has index 0.
    const SettleBodyInputs inputs{
        kMe, {kYou, kFay}, sortedSuggestions({{"EUR", 1500}, {"USD", -200}}), false};
    // A balance above zero means Fay owes the user, so she is the payer. The 1500 cents are
    // written out as "15.00".
    EXPECT_EQ(form->fromUserId(), "f1");
    EXPECT_EQ(form->toUserId(), "u1");
    EXPECT_EQ(form->currency(), "EUR");
    EXPECT_EQ(form->amountText(), "15.00");
    EXPECT_EQ(form->amountCents(), 1500);

    SettleSheetState state = settleSheetState(*form, inputs, english());
    ASSERT_EQ(state.suggestionChips.size(), 2);
    // The chip of the balance the form currently stands for is the selected one, here EUR.
    EXPECT_TRUE(state.suggestionChips[0].selected);
    EXPECT_FALSE(state.suggestionChips[1].selected);
    // The chip shows the size of the debt without its sign and without empty decimals: -200 cents
    // become "$2". Which way the money goes is left to the direction control.
    EXPECT_EQ(state.suggestionChips[1].label, "$2");
    EXPECT_EQ(state.direction, DirectionControl::segmented);
    EXPECT_FALSE(state.userPays);
    EXPECT_EQ(state.payerName, "Fay");
    EXPECT_EQ(state.payeeName, english().commonYou());

    // The chip changes payer, payee, currency and amount, but the signal must come once. A
    // listener that redrew after each single change would show a payment that mixes the old
    // balance with the new one.
    int notified = 0;
    QObject::connect(form.get(), &SettleForm::changed, [&] { ++notified; });
    form->applyBalance(*state.suggestionChips[1].suggestion, kMe, QStringLiteral("f1"));
    EXPECT_EQ(notified, 1);
    // The USD balance is below zero, so now the user pays Fay, and 200 cents read "2.00".
    EXPECT_EQ(form->fromUserId(), "u1");
    EXPECT_EQ(form->toUserId(), "f1");
    EXPECT_EQ(form->currency(), "USD");
    EXPECT_EQ(form->amountText(), "2.00");
    // The state is a snapshot taken from the form, so it has to be computed again after each
    // change.
    state = settleSheetState(*form, inputs, english());
    EXPECT_TRUE(state.userPays);
    EXPECT_TRUE(state.suggestionChips[1].selected);
    EXPECT_EQ(state.amountLabel, english().commonAmount() + " (USD $)");
    // Right to left, the code stays before its symbol: a left-to-right mark closes the pair.
    EXPECT_EQ(settleSheetState(*form, inputs, arabic()).amountLabel,
              arabic().commonAmount() + QStringLiteral(" (USD $\u200E)"));

    // Without the other party only the currency changes.
    form->applyBalance({"EUR", 1500}, kMe, std::nullopt);
    EXPECT_EQ(form->currency(), "EUR");
    // The given balance was 1500, yet the amount stays at "2.00" and the payer stays the user:
    // without a second person the sign of a balance says nothing about who pays whom.
    EXPECT_EQ(form->amountText(), "2.00");
    EXPECT_EQ(form->fromUserId(), "u1");
}

// A balance of zero is no choice, so USD does not count and EUR alone is left; a single chip would
// have nothing to switch to. The -700 still fills the form: the user pays 7.00.
TEST(SettleForm, OneSuggestionShowsNoChips) {
    auto form = formFor({kYou, kFay}, {{"EUR", -700}, {"USD", 0}});
    const SettleBodyInputs inputs{kMe, {kYou, kFay}, sortedSuggestions({{"EUR", -700}, {"USD", 0}}), true};
    const SettleSheetState state = settleSheetState(*form, inputs, english());
    EXPECT_TRUE(state.suggestionChips.isEmpty());
    EXPECT_EQ(state.direction, DirectionControl::none);
    EXPECT_EQ(form->amountText(), "7.00");
    EXPECT_EQ(form->fromUserId(), "u1");
}

// Each chip row leaves out the other side's choice, whatever the pair.
TEST(SettleForm, ThreePartiesNeverOfferTheOtherSidesChoice) {
    const QList<SettleParty> parties{kYou, kFay, kGus};
    const SettleBodyInputs inputs{kMe, parties, {}, false};
    // The pairs cover the user as payer, the user as payee, and a payment between two others.
    const std::pair<const char*, const char*> pairs[] = {
        {"u1", "f1"}, {"f1", "u1"}, {"f2", "f1"}, {"u1", "f2"}};
    for (const auto& [payer, payee] : pairs) {
        // A new form for each pair, so that no choice is carried over from the one before.
        auto form = formFor(parties, {});
        form->setParties(payer, payee);
        const SettleSheetState state = settleSheetState(*form, inputs, english());
        // Asserted rather than expected, because the chips checked below are filled only for this
        // kind of control.
        ASSERT_EQ(state.direction, DirectionControl::partyChips);
        QStringList payers;
        QStringList payees;
        for (const SettleChip& chip : state.payerChips) {
            payers << chip.id;
            EXPECT_EQ(chip.selected, chip.id == payer);
        }
        for (const SettleChip& chip : state.payeeChips) {
            payees << chip.id;
            EXPECT_EQ(chip.selected, chip.id == payee);
        }
        // Each side offers the three parties less the one chosen opposite. With u1 paying f1, the
        // payers are u1 and f2 and the payees f1 and f2, so no tap on a chip can put one person on
        // both sides.
        EXPECT_EQ(payers.size(), 2) << payer << payee;
        EXPECT_FALSE(payers.contains(payee)) << payer << payee;
        EXPECT_EQ(payees.size(), 2) << payer << payee;
        EXPECT_FALSE(payees.contains(payer)) << payer << payee;
        // The user's chip reads "you".
        for (const SettleChip& chip : state.payerChips + state.payeeChips) {
            // Compares two truth values, which checks both directions at once: the user's chip has
            // the "you" label, and nobody else's has it.
            EXPECT_EQ(chip.label == english().commonYou(), chip.id == kMe);
        }
    }
}

// The control depends on the number of parties and on the lock. Two give a two-way switch, three
// give chips, and a lock removes either one.
TEST(SettleForm, DirectionControlsByPartiesAndLock) {
    struct Case {
        const char* name;
        QList<SettleParty> parties;
        bool locked;
        DirectionControl expected;
    };
    const Case cases[] = {
        {"two parties", {kYou, kFay}, false, DirectionControl::segmented},
        {"two parties, locked", {kYou, kFay}, true, DirectionControl::none},
        {"three parties", {kYou, kFay, kGus}, false, DirectionControl::partyChips},
        {"three parties, locked", {kYou, kFay, kGus}, true, DirectionControl::none},
        {"no parties", {}, false, DirectionControl::none},
    };
    for (const Case& c : cases) {
        // The prefill is the same for each case, so the form does not differ between them. It also
        // gives the case without parties two people, which shows that the control goes by the
        // party list and not by the form.
        auto form = formFor(c.parties, {}, SettlePrefill{"u1", "f1", 100, "EUR"});
        const SettleBodyInputs inputs{kMe, c.parties, {}, c.locked};
        EXPECT_EQ(settleSheetState(*form, inputs, english()).direction, c.expected) << c.name;
    }
}

// A locked sheet still takes the direction of a tapped balance.
TEST(SettleForm, LockedDirectionStillFollowsABalanceChip) {
    // By size EUR comes first with 300 against 200, so the sheet starts with the user paying Fay
    // in EUR.
    auto form = formFor({kYou, kFay}, {{"EUR", -300}, {"USD", 200}});
    const SettleBodyInputs inputs{kMe, {kYou, kFay}, sortedSuggestions({{"EUR", -300}, {"USD", 200}}), true};
    const SettleSheetState state = settleSheetState(*form, inputs, english());
    EXPECT_EQ(state.direction, DirectionControl::none);
    ASSERT_EQ(state.suggestionChips.size(), 2);
    // The second chip is USD with +200: Fay owes the user, so payer and payee change places
    // although the lock hides the direction control. The lock keeps the user from turning the
    // payment by hand, not a balance from setting it.
    form->applyBalance(*state.suggestionChips[1].suggestion, kMe, QStringLiteral("f1"));
    EXPECT_EQ(form->fromUserId(), "f1");
    EXPECT_EQ(form->toUserId(), "u1");
    EXPECT_EQ(form->amountCents(), 200);
}

// Checks the form's own rule and the view state side by side, since the button must be active
// exactly when the form could be recorded.
TEST(SettleForm, RecordNeedsAnAmountAndTwoPeople) {
    struct Case {
        const char* name;
        QString amount;
        QString payer;
        QString payee;
        bool ready;
    };
    // The smallest amount that counts is one cent. Zero and text that is no number fail alike, and
    // so does a payment from a person to themselves.
    const Case cases[] = {
        {"complete", "12.50", "u1", "f1", true},  {"one cent", "0.01", "u1", "f1", true},
        {"empty", "", "u1", "f1", false},         {"zero", "0", "u1", "f1", false},
        {"unreadable", "abc", "u1", "f1", false}, {"same person", "5", "u1", "u1", false},
        {"no payer", "5", "", "f1", false},       {"no payee", "5", "u1", "", false},
    };
    for (const Case& c : cases) {
        auto form = formFor({kYou, kFay}, {});
        // The form takes any ids here, even the same one twice. It is ready() that turns such a
        // pair down.
        form->setParties(c.payer, c.payee);
        form->setAmountText(c.amount);
        EXPECT_EQ(form->ready(), c.ready) << c.name;
        const SettleSheetState state = settleSheetState(*form, {kMe, {kYou, kFay}, {}, false}, english());
        EXPECT_EQ(state.canRecord, c.ready) << c.name;
        // Whatever is missing, the reason shown is the same general one; a form that can be
        // recorded has none.
        EXPECT_EQ(state.disabledReason, c.ready ? QString() : english().commonRequired()) << c.name;
    }
    // A prefill naming one person twice opens, but cannot be recorded.
    auto same = formFor({kYou}, {}, SettlePrefill{"u1", "u1", 500, "EUR"});
    // The prefill's amount is taken over as "5.00", so it is the repeated person alone that keeps
    // the form from being ready.
    EXPECT_EQ(same->amountText(), "5.00");
    EXPECT_FALSE(same->ready());
}

TEST(SettleForm, ARefusedRecordLeavesTheFormUntouched) {
    auto form = formFor({kYou, kFay}, {});
    RecordContext context;  // no outbox, no clock
    form->setAmountText("5");
    // The refusal comes back as false and the form is not marked submitted. A submitted form turns
    // further presses away, so marking it here would leave the user with a sheet that can no
    // longer record.
    EXPECT_FALSE(recordSettlement(*form, context));
    EXPECT_FALSE(form->submitted());
}

// The label is put together from the catalog's own words for the two sides, so that it reads in
// the user's language.
TEST(PartyFlow, FlowLabelNamesBothSides) {
    EXPECT_EQ(flowLabel(english(), "Ann", "Bob"),
              english().settleFrom() + ": Ann, " + english().settleTo() + ": Bob");
}

// The form stays usable through the handler that removes the sheet and goes afterwards.
TEST(PartyFlow, DisposeAfterSheetWaitsForTheEventLoop) {
    // The unique pointer gives up the form, because disposeAfterSheet takes care of its deletion
    // from here on. The weak pointer only watches for the moment it happens.
    QPointer<SettleForm> form = formFor({kYou, kFay}, {}).release();
    disposeAfterSheet(form);
    // Still alive right after the call, and the change below still works: 3 becomes 300 cents.
    // Deleting the form at once would break a handler that is still using it.
    ASSERT_FALSE(form.isNull());
    form->setAmountText("3");
    EXPECT_EQ(form->amountCents(), 300);
    // Qt holds deferred deletions back until control returns to an event loop. The test runs none
    // here, so it delivers them itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST(SettlePicker, OnlyOpenFriendsAndGroupsAreOffered) {
    // Friend a has one open balance next to a settled one, which is enough. Friends b and e have
    // nothing open, c is open but archived, and d is open with the archived flag set to false.
    const QList<api::FriendCurrencyBalance> friends{
        friendRow("a", {balance("EUR", 0), balance("USD", -5)}),
        friendRow("b", {balance("EUR", 0)}),
        friendRow("c", {balance("EUR", 300)}, true),
        friendRow("d", {balance("EUR", 300)}, false),
        friendRow("e", {}),
    };
    QStringList ids;
    for (const auto& row : openFriends(friends)) {
        ids << row.id();
    }
    EXPECT_EQ(ids, QStringList({"a", "d"}));

    // Groups follow the same rule: g2 is settled and g3 is archived, which leaves g1.
    const QList<api::GroupSummary> groups{groupRow("g1", {balance("EUR", 10)}),
                                          groupRow("g2", {balance("EUR", 0)}),
                                          groupRow("g3", {balance("EUR", 10)}, true)};
    ASSERT_EQ(openGroups(groups).size(), 1);
    EXPECT_EQ(openGroups(groups).first().id(), "g1");

    // The spoken row names only the open balances, with their signs and no direction marks.
    EXPECT_EQ(pickerRowLabel("Ann", {balance("EUR", 0), balance("USD", -500), balance("EUR", 250)}, "en"),
              QStringLiteral("Ann, -$5, +\u20AC2.50"));
}

// Each list may be not asked for yet, loading, failed or answered; the outer optional stands for
// the first of these. The cases check how the two are combined into one view.
TEST(SettlePicker, ContentByQueryStates) {
    using Friends = std::optional<data::QueryState<api::FriendsResponse>>;
    using Groups = std::optional<data::QueryState<QList<api::GroupSummary>>>;
    const auto openFriend = withData(friendsAnswer({friendRow("a", {balance("EUR", 5)})}));
    const auto settledFriend = withData(friendsAnswer({friendRow("a", {balance("EUR", 0)})}));
    const auto openGroup = withData(QList<api::GroupSummary>{groupRow("g", {balance("EUR", 5)})});
    const auto noGroups = withData(QList<api::GroupSummary>{});
    struct Case {
        const char* name;
        Friends friends;
        Groups groups;
        ListContent content;
        bool headers;
    };
    // An open row in either list shows at once, even if the other list failed. "All settled" needs
    // both answers, as a group still loading could bring a debt; until then the spinner stays.
    // Headers are used only when both lists have rows to tell apart.
    const Case cases[] = {
        {"nothing yet", std::nullopt, std::nullopt, ListContent::spinner, false},
        {"both fetching", without<api::FriendsResponse>(true), without<QList<api::GroupSummary>>(true),
         ListContent::spinner, false},
        {"both failed", without<api::FriendsResponse>(false), without<QList<api::GroupSummary>>(false),
         ListContent::error, false},
        {"friends only", openFriend, noGroups, ListContent::list, false},
        {"groups only", settledFriend, openGroup, ListContent::list, false},
        {"both", openFriend, openGroup, ListContent::list, true},
        {"friends while groups failed", openFriend, without<QList<api::GroupSummary>>(false),
         ListContent::list, false},
        {"all settled", settledFriend, noGroups, ListContent::allSettled, false},
        {"settled so far, groups still fetching", settledFriend, without<QList<api::GroupSummary>>(true),
         ListContent::spinner, false},
        {"settled so far, groups not asked yet", settledFriend, std::nullopt, ListContent::spinner, false},
    };
    for (const Case& c : cases) {
        const PickerState state = pickerState(c.friends, c.groups);
        EXPECT_EQ(state.content, c.content) << c.name;
        EXPECT_EQ(state.showHeaders, c.headers) << c.name;
    }
}

TEST(SettlePicker, FriendSheetCurrency) {
    // The settled USD balance is passed over although it comes first, and the open EUR one
    // decides.
    EXPECT_EQ(friendFallbackCurrency(friendRow("a", {balance("USD", 0), balance("EUR", -700)})), "EUR");
    // With nothing open the last used currency is taken.
    EXPECT_EQ(
        friendFallbackCurrency(friendRow("a", {balance("USD", 0)}, std::nullopt, QStringLiteral("CHF"))),
        "CHF");
    // With neither an open balance nor a last currency, EUR is the final fallback.
    EXPECT_EQ(friendFallbackCurrency(friendRow("a", {})), "EUR");
    // The suggestions keep the settled balance and the given order. Sorting and leaving out zeros
    // happen later, on the way to the chips.
    EXPECT_EQ(friendSuggestions(friendRow("a", {balance("USD", 0), balance("EUR", -700)})),
              (QList<Suggestion>{{"USD", 0}, {"EUR", -700}}));
}

TEST(GroupSettle, TransfersAreRecordableOnlyBetweenAccountHolders) {
    // The names stay Ana and Bo in each case and only the ids change, so a "you" label can have
    // come only from comparing an id with the user's.
    const auto transfer = [](std::optional<QString> fromId, std::optional<QString> toId) {
        return api::GroupTransfer({.fromName = "Ana",
                                   .toName = "Bo",
                                   .fromUserId = fromId,
                                   .toUserId = toId,
                                   .amountCents = 1250,
                                   .currency = "EUR"});
    };
    const QString you = english().commonYou();
    struct Case {
        const char* name;
        api::GroupTransfer transfer;
        bool recordable;
        QString payer;
        QString payee;
        QString subtitle;
    };
    // What counts is that both sides have an id. The user need not take part: a payment between
    // two others can be recorded as well. When a side has no account, the subtitle names that
    // person, be it payer or payee.
    const Case cases[] = {
        {"from the user", transfer(kMe, QStringLiteral("b")), true, you, "Bo", ""},
        {"to the user", transfer(QStringLiteral("a"), kMe), true, "Ana", you, ""},
        {"between others", transfer(QStringLiteral("a"), QStringLiteral("b")), true, "Ana", "Bo", ""},
        {"payee without account", transfer(kMe, std::nullopt), false, you, "Bo",
         english().groupsNoAccountYet("Bo")},
        {"payer without account", transfer(std::nullopt, kMe), false, "Ana", you,
         english().groupsNoAccountYet("Ana")},
    };
    for (const Case& c : cases) {
        const TransferRowState row = transferRowState(c.transfer, kMe, english(), "en");
        EXPECT_EQ(row.recordable, c.recordable) << c.name;
        EXPECT_EQ(row.payerLabel, c.payer) << c.name;
        EXPECT_EQ(row.payeeLabel, c.payee) << c.name;
        EXPECT_EQ(row.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(row.title, english().groupsTransferLine(c.payer, c.payee)) << c.name;
        // The expected text is built in the order it is read out: both sides, then the amount,
        // 1250 cents as 12.50 in euros, and last the reason why the row is muted, if there is one.
        QString spoken = flowLabel(english(), c.payer, c.payee) + QStringLiteral(", \u20AC12.50");
        if (!c.subtitle.isEmpty()) {
            spoken += ", " + c.subtitle;
        }
        EXPECT_EQ(row.spokenLabel, spoken) << c.name;
    }
}

TEST(GroupSettle, ContentFollowsTheDetail) {
    // Only the transfers differ between the cases; the other fields are there because the type
    // needs them.
    const auto detail = [](QList<api::GroupTransfer> transfers) {
        return api::GroupDetail(api::GroupDetail::Fields{.group = api::GroupInfo({.id = "g",
                                                                                  .name = "Trip",
                                                                                  .type = "trip",
                                                                                  .currency = "EUR",
                                                                                  .archived = false,
                                                                                  .ownerId = "u1"}),
                                                         .members = QList<api::GroupMember>(),
                                                         .transfers = transfers,
                                                         .activity = QList<api::GroupActivity>(),
                                                         .totalSpentByCurrency = QList<api::CurrencyAmount>(),
                                                         .yourShareByCurrency = QList<api::CurrencyAmount>(),
                                                         .expenseCount = 0});
    };
    const api::GroupTransfer one({.fromName = "Ana",
                                  .toName = "Bo",
                                  .fromUserId = "a",
                                  .toUserId = "b",
                                  .amountCents = 5,
                                  .currency = "EUR"});
    // A query not yet asked and one still loading look the same to the user; a failed one must
    // not, or the spinner would stay for good.
    EXPECT_EQ(groupSettleState(std::nullopt).content, ListContent::spinner);
    EXPECT_EQ(groupSettleState(without<api::GroupDetail>(true)).content, ListContent::spinner);
    EXPECT_EQ(groupSettleState(without<api::GroupDetail>(false)).content, ListContent::error);
    // An answer without transfers means that nobody owes anything, which is told apart from having
    // no answer.
    EXPECT_EQ(groupSettleState(withData(detail({}))).content, ListContent::allSettled);
    // Data shows whatever else the state says.
    const GroupSettleState listed = groupSettleState(withData(detail({one, one}), true));
    EXPECT_EQ(listed.content, ListContent::list);
    // Two equal transfers stay two rows; they are not merged.
    EXPECT_EQ(listed.transfers.size(), 2);
}

namespace {

// The starting point for the edit tests: 12.50 EUR with the note "rent", which a test can replace
// or leave out.
EditableSettlement payment(std::optional<QString> note = QStringLiteral("rent")) {
    return EditableSettlement{.id = "s1",
                              .amountCents = 1250,
                              .currency = "EUR",
                              .occurredAt = "2026-03-01T10:00:00.000Z",
                              .note = note,
                              .fromUserId = "u1",
                              .fromName = "You",
                              .toUserId = "f1",
                              .toName = "Fay"};
}

}  // namespace

// Dirty compares the current values with the payment's own, so it does not matter whether a field
// was touched: a change that is taken back leaves the form unchanged again.
TEST(SettlementEditForm, DirtyOnlyForRealChanges) {
    struct Case {
        const char* name;
        std::function<void(SettlementEditForm&)> change;
        bool dirty;
    };
    // The cases with two steps use the comma operator, which runs them from left to right. Some
    // edges to know: "12.500" counts as a change while retyping "12.50" does not, a space added
    // after the note counts too, and being busy is no change to the payment.
    const Case cases[] = {
        {"untouched", [](SettlementEditForm&) {}, false},
        {"swapped", [](SettlementEditForm& f) { f.setSwapped(true); }, true},
        {"swapped back", [](SettlementEditForm& f) { f.setSwapped(true), f.setSwapped(false); }, false},
        {"same amount retyped", [](SettlementEditForm& f) { f.setAmountText(""), f.setAmountText("12.50"); },
         false},
        {"trailing zero", [](SettlementEditForm& f) { f.setAmountText("12.500"); }, true},
        {"other amount", [](SettlementEditForm& f) { f.setAmountText("13"); }, true},
        {"currency", [](SettlementEditForm& f) { f.setCurrency("USD"); }, true},
        {"currency back", [](SettlementEditForm& f) { f.setCurrency("USD"), f.setCurrency("EUR"); }, false},
        {"day", [](SettlementEditForm& f) { f.setDay("2026-02-28"); }, true},
        {"day and back", [](SettlementEditForm& f) { f.setDay("2026-02-28"), f.setDay("2026-03-01"); },
         false},
        {"note", [](SettlementEditForm& f) { f.setNoteText("rent "); }, true},
        {"note cleared", [](SettlementEditForm& f) { f.setNoteText(""); }, true},
        {"busy", [](SettlementEditForm& f) { f.setBusy(true); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh form. Its starting day is 2026-03-01, the last argument,
        // which is why setting that day again in "day and back" leaves the form clean.
        SettlementEditForm form(payment(), "en", "2026-03-05", "2026-03-01");
        EXPECT_EQ(form.amountText(), "12.50");
        c.change(form);
        EXPECT_EQ(form.dirty(), c.dirty) << c.name;
    }
    // A payment without a note must open clean: a missing note and an empty field count as the
    // same.
    SettlementEditForm withoutNote(payment(std::nullopt), "en", "2026-03-05", "2026-03-01");
    EXPECT_EQ(withoutNote.noteText(), "");
    EXPECT_FALSE(withoutNote.dirty());
}

TEST(SettlementEditForm, CurrencyOptionsPutThePaymentsOwnFirst) {
    // The list is given as text with commas. A currency already in it keeps its place, so EUR
    // stays second here, while JPY in the next line is missing from the list and is put in front.
    // Either way the payment's own currency can be chosen.
    EXPECT_EQ(editCurrencyOptions("EUR", "USD,EUR"), QStringList({"USD", "EUR"}));
    EXPECT_EQ(editCurrencyOptions("JPY", "USD,EUR"), QStringList({"JPY", "USD", "EUR"}));
    EXPECT_EQ(editCurrencyOptions("EUR", ""), QStringList({"EUR"}));
    EXPECT_EQ(editCurrencyOptions("GBP", ""), QStringList({"GBP", "EUR"}));
}

// The two texts are passed in by the caller, so the test can tell from the reason which rule
// switched the button off.
TEST(SettlementEditForm, SaveButtonFollowsAmountAndConnection) {
    SettlementEditForm form(payment(), "en", "2026-03-05", "2026-03-01");
    EditFooterState state = editFooterState(form, true, "required", "offline");
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.reason, "");
    // The amount is still good, so the connection alone is the reason.
    state = editFooterState(form, false, "required", "offline");
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.reason, "offline");
    // Back online but with a zero amount, the reason changes to the missing value.
    form.setAmountText("0");
    state = editFooterState(form, true, "required", "offline");
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.reason, "required");
    // Text that is no number switches the button off just as zero does.
    form.setAmountText("x");
    EXPECT_FALSE(editFooterState(form, true, "required", "offline").enabled);
}
