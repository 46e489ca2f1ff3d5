/*
 * Checks the view of a single wallet: balances, flows and trend per currency, the time ranges, and
 * what members may do, plus the free helpers for percentages, titles, times and member
 * suggestions. Most view tests build a list of transactions, wrap it in a wallet detail and create
 * a view from that detail, a range choice, the user's id and a fixed current time. The view's
 * results are then compared as whole lists, so order matters. Calendar days depend on the local
 * zone, so the fixture pins both the zone and the clock.
 */
#include <gtest/gtest.h>

#include "features/wallet/public/wallet_model.h"
#include "features/wallet/tests/wallet_test_support.h"
#include "l10n/src/catalog/translator.h"

using namespace tobrix;
using namespace tobrix::wallet;
using namespace tobrix::wallet::testing_support;

namespace {

api::CurrencyAmount amount(const char* currency, qint64 cents) {
    return api::CurrencyAmount({.currency = currency, .cents = cents});
}

// Leaves both custom bounds unset, so it suits the named ranges. A custom range needs its own
// choice with two dates, as the test of wider ranges builds.
WalletRangeChoice preset(WalletRange range) {
    return WalletRangeChoice{range, std::nullopt, std::nullopt};
}

// Reduces rows to their ids in list order, so a comparison checks the order as well as which rows
// are present.
QStringList idsOf(const QList<api::WalletTx>& txs) {
    QStringList ids;
    for (const api::WalletTx& t : txs) {
        ids.append(t.id());
    }
    return ids;
}

// GoogleTest creates a fresh fixture for each test, so the zone is set up anew every time.
class WalletViewTest : public ::testing::Test {
  protected:
    // Must stay declared before the current time: members are initialised in declaration order,
    // and the local time below is meant to be built with the Berlin zone already in place.
    ScopedZone zone_{"Europe/Berlin"};
    // Wednesday 2025-03-05, 10:00 local time.
    QDateTime now_ = local(2025, 3, 5, 10);
};

}  // namespace

// EUR nets 1000 - 1000 = 0 and USD nets -500. The overall list sorts by size without the sign, so
// USD leads, and the wallet's own EUR stays although it is 0. The net of the period drops that
// zero. Flows keep income and expense apart, so the cancelled EUR still shows as 1000 in and 1000
// out.
TEST_F(WalletViewTest, BalancesAndFlowsPerCurrency) {
    const QList<api::WalletTx> txs{
        tx({.id = "a", .direction = "income", .cents = 1000}),
        tx({.id = "b", .direction = "expense", .cents = 1000}),
        tx({.id = "c", .direction = "expense", .cents = 500, .currency = "USD"}),
    };
    const WalletView view(walletDetail(txs), preset(WalletRange::month), QStringLiteral("me"), now_);
    EXPECT_EQ(view.overall(), (QList<api::CurrencyAmount>{amount("USD", -500), amount("EUR", 0)}));
    EXPECT_EQ(view.balanceCents(), 0);
    EXPECT_EQ(view.otherBalances(), (QList<api::CurrencyAmount>{amount("USD", -500)}));
    EXPECT_EQ(view.flows(), (QList<CurrencyFlow>{{"EUR", 1000, 1000}, {"USD", 0, 500}}));
    EXPECT_EQ(view.periodNet(), (QList<api::CurrencyAmount>{amount("USD", -500)}));
}

TEST_F(WalletViewTest, OrderingOfCurrencies) {
    // Ties in overall keep the wallet currency first and the others by first appearance; flows put
    // the wallet currency first and the others by volume.
    const QList<api::WalletTx> txs{
        tx({.id = "1", .direction = "income", .cents = 300, .currency = "GBP"}),
        tx({.id = "2", .direction = "income", .cents = 300}),
        tx({.id = "3", .direction = "expense", .cents = 300, .currency = "USD"}),
        tx({.id = "4", .direction = "income", .cents = 900, .currency = "CHF"}),
        tx({.id = "5", .direction = "expense", .cents = 100, .currency = "JPY"}),
        tx({.id = "6", .direction = "income", .cents = 100, .currency = "JPY"}),
    };
    // CHF leads with 900. EUR, GBP and USD tie at 300 without the sign, and EUR goes first among
    // them although GBP appears earlier in the list. JPY nets to 0 and drops out of the balances.
    const WalletView view(walletDetail(txs), preset(WalletRange::all), QStringLiteral("me"), now_);
    EXPECT_EQ(view.overall(), (QList<api::CurrencyAmount>{amount("CHF", 900), amount("EUR", 300),
                                                          amount("GBP", 300), amount("USD", -300)}));
    QStringList order;
    for (const CurrencyFlow& flow : view.flows()) {
        order.append(flow.currency);
    }
    // JPY is present here although its net is 0, because its volume is 100 + 100 = 200. That is
    // less than the 300 of GBP and USD, so it comes last.
    EXPECT_EQ(order, (QStringList{"EUR", "CHF", "GBP", "USD", "JPY"}));
    EXPECT_EQ(view.periodNet(), (QList<api::CurrencyAmount>{amount("CHF", 900), amount("EUR", 300),
                                                            amount("GBP", 300), amount("USD", -300)}));
}

// Separates three filters. The scope decides which rows are visible at all, the range then splits
// those rows, and the archive flag moves rows inside the range to a list of their own. A row
// without a user belongs to nobody, so the "mine" scope leaves it out.
TEST_F(WalletViewTest, ScopeArchiveAndUnreadableTimes) {
    const QList<api::WalletTx> txs{
        tx({.id = "mine", .direction = "income", .cents = 1000}),
        tx({.id = "theirs", .direction = "income", .cents = 700, .userId = "u2"}),
        tx({.id = "nobody", .direction = "income", .cents = 300, .userId = std::nullopt}),
        tx({.id = "archived", .direction = "income", .cents = 50, .archived = true}),
        tx({.id = "old", .direction = "income", .cents = 20, .occurredAt = "2024-01-01T10:00:00.000Z"}),
        tx({.id = "garbled", .direction = "income", .cents = 5, .occurredAt = "yesterday"}),
    };
    struct Case {
        QString scope;
        WalletRange range;
        QStringList visible, filtered, archived;
        int hidden;
        qint64 balance;
    };
    // For "all" the balance is 1000 + 700 + 300 + 20 + 5 = 2025, without the archived 50. For
    // "mine" it is 1000 + 20 + 5 = 1025. In the month range "old" and "garbled" are the two hidden
    // rows: an unreadable time matches no bounded range, yet the row still counts in the balance.
    const Case cases[] = {
        {"all",
         WalletRange::all,
         {"mine", "theirs", "nobody", "archived", "old", "garbled"},
         {"mine", "theirs", "nobody", "old", "garbled"},
         {"archived"},
         0,
         2025},
        {"all",
         WalletRange::month,
         {"mine", "theirs", "nobody", "archived", "old", "garbled"},
         {"mine", "theirs", "nobody"},
         {"archived"},
         2,
         2025},
        {"mine", WalletRange::month, {"mine", "archived", "old", "garbled"}, {"mine"}, {"archived"}, 2, 1025},
        {"mine",
         WalletRange::all,
         {"mine", "archived", "old", "garbled"},
         {"mine", "old", "garbled"},
         {"archived"},
         0,
         1025},
    };
    for (const Case& c : cases) {
        // The scope travels inside the wallet detail, while the range is handed over separately.
        const WalletView view(walletDetail(txs, "personal", "EUR", c.scope), preset(c.range),
                              QStringLiteral("me"), now_);
        const QString label = c.scope + QLatin1Char('/') + toString(c.range);
        EXPECT_EQ(idsOf(view.visible()), c.visible) << label.toStdString();
        EXPECT_EQ(idsOf(view.filtered()), c.filtered) << label.toStdString();
        EXPECT_EQ(idsOf(view.archivedInPeriod()), c.archived) << label.toStdString();
        EXPECT_EQ(view.hiddenCount(), c.hidden) << label.toStdString();
        // The balance ignores the range and archived rows, never the scope.
        EXPECT_EQ(view.balanceCents(), c.balance) << label.toStdString();
    }

    // Learned amounts take every active row whatever the scope; unreadable times count as 0.
    const WalletView mine(walletDetail(txs, "personal", "EUR", "mine"), preset(WalletRange::month),
                          QStringLiteral("me"), now_);
    // Five of the six rows remain, in their original order, because just the archived one is left
    // out. Index 1 is therefore "theirs" and index 4 is "garbled", even though this view has the
    // "mine" scope and a month range. Ownership is kept as a flag on each sample instead of
    // filtering by it.
    const QList<core::AmountSample> samples = mine.amountScope();
    ASSERT_EQ(samples.size(), 5);
    EXPECT_EQ(samples[1].amountCents, 700);
    EXPECT_FALSE(samples[1].mine);
    EXPECT_FALSE(samples[2].mine);
    EXPECT_TRUE(samples[0].mine);
    EXPECT_EQ(samples[0].atMs, QDateTime(QDate(2025, 3, 3), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(samples[4].atMs, 0);
    // The sample's direction stays unset although the row itself is an income.
    EXPECT_FALSE(samples[0].direction.has_value());
}

// The trend is a running balance in whole currency units with one point per day that has rows. For
// the month, the 10000 cents from February open the line at 100.0, and 3 March adds 2000 - 500 for
// 115.0.
TEST_F(WalletViewTest, TrendCarriesTheOpeningBalanceIntoTheRange) {
    const auto lastMonth =
        tx({.id = "l", .direction = "income", .cents = 10000, .occurredAt = "2025-02-10T09:00:00.000Z"});
    const QList<api::WalletTx> inMonth{
        tx({.id = "a", .direction = "income", .cents = 2000, .occurredAt = "2025-03-03T08:00:00.000Z"}),
        tx({.id = "b", .direction = "expense", .cents = 500, .occurredAt = "2025-03-03T18:00:00.000Z"}),
    };
    struct Case {
        const char* name;
        QList<api::WalletTx> txs;
        WalletRange range;
        QList<double> trend;
    };
    // With rows before the month but none inside it, the line is empty and not a lone opening
    // point. Without earlier rows there is no opening point either, so the line starts at 15.0.
    // The "all" range gives the same two numbers as the month by another way: there 100.0 is the
    // February day itself.
    const Case cases[] = {
        {"month", QList<api::WalletTx>{lastMonth} + inMonth, WalletRange::month, {100.0, 115.0}},
        {"only last month", {lastMonth}, WalletRange::month, {}},
        {"all has no opening point",
         QList<api::WalletTx>{lastMonth} + inMonth,
         WalletRange::all,
         {100.0, 115.0}},
        {"in range only", inMonth, WalletRange::month, {15.0}},
        // Other currencies, archived rows, unreadable times and later days stay out of the line.
        {"noise",
         QList<api::WalletTx>{lastMonth} + inMonth +
             QList<api::WalletTx>{
                 tx({.id = "u",
                     .direction = "income",
                     .cents = 999,
                     .currency = "USD",
                     .occurredAt = "2025-03-04T08:00:00.000Z"}),
                 tx({.id = "x",
                     .direction = "income",
                     .cents = 999,
                     .occurredAt = "2025-03-04T08:00:00.000Z",
                     .archived = true}),
                 tx({.id = "g", .direction = "income", .cents = 999, .occurredAt = "garbled"}),
                 tx({.id = "n",
                     .direction = "expense",
                     .cents = 1500,
                     .occurredAt = "2025-04-02T08:00:00.000Z"}),
             },
         WalletRange::month,
         {100.0, 115.0}},
        // A day is a local one: 23:30 UTC on the 3rd is already the 4th in Berlin.
        {"local days",
         {tx({.id = "p", .direction = "income", .cents = 100, .occurredAt = "2025-03-03T12:00:00.000Z"}),
          tx({.id = "q", .direction = "income", .cents = 100, .occurredAt = "2025-03-03T23:30:00.000Z"})},
         WalletRange::month,
         {1.0, 2.0}},
    };
    for (const Case& c : cases) {
        const WalletView view(walletDetail(c.txs), preset(c.range), QStringLiteral("me"), now_);
        // The doubles are compared exactly, which works because the expected values are whole
        // numbers.
        EXPECT_EQ(view.trend(), c.trend) << c.name;
    }
}

TEST_F(WalletViewTest, WiderRangeOnlyWhileSomethingIsHidden) {
    // Each step leads to a range that covers the current one, so it isn't simply the next in a
    // list: last month goes to the year, and last year goes straight to all, since the current
    // year wouldn't contain it.
    const QList<std::pair<WalletRange, std::optional<WalletRange>>> table{
        {WalletRange::all, std::nullopt},
        {WalletRange::days30, WalletRange::days90},
        {WalletRange::days90, WalletRange::year},
        {WalletRange::today, WalletRange::week},
        {WalletRange::week, WalletRange::days30},
        {WalletRange::month, WalletRange::days90},
        {WalletRange::lastMonth, WalletRange::year},
        {WalletRange::year, WalletRange::all},
        {WalletRange::lastYear, WalletRange::all},
        {WalletRange::custom, WalletRange::all},
    };
    // Each of these rows falls outside every bounded range: two by their date and one because its
    // time can't be read. The archived row counts as hidden too, which makes the expected count 3.
    const QList<api::WalletTx> hiddenSomewhere{
        tx({.id = "far past", .occurredAt = "2001-01-01T10:00:00.000Z"}),
        tx({.id = "garbled", .occurredAt = "?"}),
        tx({.id = "archived", .occurredAt = "2001-01-01T10:00:00.000Z", .archived = true}),
    };
    for (const auto& [range, wider] : table) {
        WalletRangeChoice choice = preset(range);
        // A custom range needs both of its dates, which the preset helper leaves unset.
        if (range == WalletRange::custom) {
            choice = WalletRangeChoice{range, QStringLiteral("2025-03-01"), QStringLiteral("2025-03-05")};
        }
        const WalletView view(walletDetail(hiddenSomewhere), choice, QStringLiteral("me"), now_);
        EXPECT_EQ(view.wider(), wider) << toString(range).toStdString();
        if (range != WalletRange::all) {
            EXPECT_EQ(view.hiddenCount(), 3) << toString(range).toStdString();
        }
    }
    // 08:00 UTC is 09:00 in Berlin, an hour before the fixture's current time, so the row lies
    // within the last 30 days. With nothing hidden no wider range is offered, although the table
    // has a step for this one.
    const WalletView nothingHidden(
        walletDetail({tx({.id = "now", .occurredAt = "2025-03-05T08:00:00.000Z"})}),
        preset(WalletRange::days30), QStringLiteral("me"), now_);
    EXPECT_EQ(nothingHidden.hiddenCount(), 0);
    EXPECT_EQ(nothingHidden.wider(), std::nullopt);
}

// Only the upper end is capped at 100: 12000 of 10000 would be 120. Negative percentages pass
// through until they no longer fit in 64 bits. A target that is missing, zero or negative gives no
// percentage.
TEST(TargetPercent, RoundsHalvesAwayFromZeroAndCapsAt100) {
    struct Case {
        qint64 balance;
        std::optional<qint64> target;
        std::optional<qint64> percent;
    };
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // The large cases fail if the balance is multiplied by 100 in 64 bits. With a target of 1,
    // -kMax / 100 still fits after the multiplication, while -kMax does not and stops at the
    // lowest value. 9007199254740993 is 2^53 + 1, which a double can't hold exactly.
    const Case cases[] = {
        {5000, 10000, 50},
        {12000, 10000, 100},
        {-2500, 10000, -25},
        {1, 200, 1},    // 0.5 goes up
        {-1, 200, -1},  // and -0.5 down
        {1, 201, 0},    // 0.4975
        {2, 3, 67},     // 66.67
        {0, 10000, 0},
        {5000, 0, std::nullopt},
        {5000, -1, std::nullopt},
        {5000, std::nullopt, std::nullopt},
        // Large cents neither overflow nor lose precision.
        {kMax, kMax, 100},
        {kMax / 2, kMax, 50},
        {-kMax / 100, 1, -(kMax / 100) * 100},
        // A percentage beyond 64 bits stays at the lowest one.
        {-kMax, 1, std::numeric_limits<qint64>::min()},
        {9007199254740993, 18014398509481984, 50},
    };
    for (const Case& c : cases) {
        // A missing target prints as -99, which keeps it apart from the case whose target really
        // is -1.
        EXPECT_EQ(targetPercent(c.balance, c.target), c.percent)
            << c.balance << " of " << c.target.value_or(-99);
    }
}

// Both wallets have 5000 of a 10000 target, and just the savings group reports 50. The wallet list
// differs here: its percentage covers a personal wallet with a target as well.
TEST_F(WalletViewTest, PercentOnlyForSavingsWallets) {
    const QList<api::WalletTx> txs{tx({.id = "a", .direction = "income", .cents = 5000})};
    EXPECT_EQ(WalletView(walletDetail(txs, "savings_group", "EUR", "all", {}, 10000),
                         preset(WalletRange::all), QStringLiteral("me"), now_)
                  .percent(),
              50);
    EXPECT_EQ(WalletView(walletDetail(txs, "personal", "EUR", "all", {}, 10000), preset(WalletRange::all),
                         QStringLiteral("me"), now_)
                  .percent(),
              std::nullopt);
}

// The action depends on the viewer and the row together. An archived viewer or an archived row
// rules out any action, even on one's own row. Otherwise the owner can't leave, a plain member
// can, and any active member may archive another member but not the owner.
TEST_F(WalletViewTest, MemberRules) {
    const auto owner = member("owner", true, false);
    const auto other = member("other", false, false);
    const auto gone = member("gone", false, false, true);
    struct Case {
        const char* name;
        api::WalletMember me;
        api::WalletMember row;
        MemberAction action;
    };
    const auto meOwner = member("me", true, true);
    const auto meMember = member("me", false, true);
    const auto meArchived = member("me", false, true, true);
    const Case cases[] = {
        {"owner's own row", meOwner, meOwner, MemberAction::ownerCantLeave},
        {"member's own row", meMember, meMember, MemberAction::leave},
        {"owner sees a member", meOwner, other, MemberAction::archive},
        {"member sees another member", meMember, other, MemberAction::archive},
        {"member sees the owner", meMember, owner, MemberAction::none},
        {"archived row", meOwner, gone, MemberAction::none},
        {"own membership archived", meArchived, other, MemberAction::none},
        {"own archived row", meArchived, meArchived, MemberAction::none},
    };
    for (const Case& c : cases) {
        // The viewer is found among the detail's members, so each case places its own version of
        // "me" in the list. Where the row is the viewer's own, the same member is listed twice.
        const WalletView view(walletDetail({}, "savings_group", "EUR", "all", {c.me, c.row, gone}),
                              preset(WalletRange::all), QStringLiteral("me"), now_);
        EXPECT_EQ(view.memberAction(c.row), c.action) << c.name;
    }

    const WalletView active(walletDetail({}, "savings_group", "EUR", "all", {meMember, gone, owner}),
                            preset(WalletRange::all), QStringLiteral("me"), now_);
    EXPECT_TRUE(active.meActive());
    EXPECT_TRUE(active.canAddMember());
    EXPECT_TRUE(active.showViewScope());
    EXPECT_EQ(active.activeMembers().size(), 2);
    EXPECT_EQ(active.archivedMembers(), (QList<api::WalletMember>{gone}));
    // The owner is still active here, but the viewer's own membership is archived, and that takes
    // away adding members and the choice of scope.
    const WalletView alone(walletDetail({}, "savings_group", "EUR", "all", {meArchived, owner}),
                           preset(WalletRange::all), QStringLiteral("me"), now_);
    EXPECT_FALSE(alone.meActive());
    EXPECT_FALSE(alone.canAddMember());
    EXPECT_FALSE(alone.showViewScope());

    // Only the viewer's own rows can be edited, so another user's row and a row without a user are
    // refused.
    EXPECT_TRUE(active.canEdit(tx({.id = "t"})));
    EXPECT_FALSE(active.canEdit(tx({.id = "t", .userId = "other"})));
    EXPECT_FALSE(active.canEdit(tx({.id = "t", .userId = std::nullopt})));
    // With an empty user id, a row that has no user must not pass as the viewer's own, so missing
    // and empty may not be treated as equal.
    const WalletView signedOut(walletDetail({}), preset(WalletRange::all), QString(), now_);
    EXPECT_FALSE(signedOut.canEdit(tx({.id = "t", .userId = std::nullopt})));
}

// The title is the trimmed note if anything is left of it, then the translated category. "general"
// and an empty category say too little and give way to the direction's label. The direction is
// matched exactly, so "INCOME" in capitals reads as an expense.
TEST(WalletTxTitle, NoteThenCategoryThenDirection) {
    const l10n::Translator translator(l10n::MessageCatalog({{"categories.food", "Food"},
                                                            {"categories.general", "General"},
                                                            {"wallet.addIncome", "Add income"},
                                                            {"wallet.addExpense", "Add expense"}}),
                                      std::nullopt, false, QStringLiteral("en"));
    struct Case {
        std::optional<QString> note;
        QString category;
        QString direction;
        QString title;
    };
    const Case cases[] = {
        {"  rent  ", "food", "expense", "rent"},
        {"   ", "food", "expense", "Food"},
        {std::nullopt, "general", "expense", "Add expense"},
        {std::nullopt, "general", "income", "Add income"},
        {std::nullopt, "", "INCOME", "Add expense"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            walletTxTitle(translator,
                          tx({.id = "t", .direction = c.direction, .note = c.note, .category = c.category})),
            c.title);
    }
}

TEST(LocalTimeOf, ReadsInstantsAndLocalTimes) {
    // This test doesn't use the fixture, so it has to set the Berlin zone itself before any local
    // time is built.
    ScopedZone zone("Europe/Berlin");
    EXPECT_EQ(localTimeOf("2025-03-05T09:00:00.000Z"), local(2025, 3, 5, 10));
    // 09:00 at +02:00 is 07:00 UTC, which is 08:00 in Berlin in early March. A time without an
    // offset is taken as local and stays at 09:00.
    EXPECT_EQ(localTimeOf("2025-03-05T09:00:00+02:00"), local(2025, 3, 5, 8));
    EXPECT_EQ(localTimeOf("2025-03-05T09:00:00"), local(2025, 3, 5, 9));
    EXPECT_EQ(localTimeOf("2025-03-05"), local(2025, 3, 5));
    EXPECT_EQ(localTimeOf("yesterday"), std::nullopt);
    EXPECT_EQ(localTimeOf(""), std::nullopt);
}

// Of the five known people, "cy" is a placeholder, and "bo" and "me" are active members, so they
// are left out. "di" is an archived member and can be suggested again. The order of the known
// people is kept.
TEST(WalletMemberSuggestions, LeaveOutPlaceholdersAndActiveMembersButNotArchivedOnes) {
    using testing_support::member;
    const auto person = [](const char* id, bool placeholder = false) {
        return api::KnownPerson({.userId = id, .name = id, .isPlaceholder = placeholder});
    };
    const QList<api::KnownPerson> known{person("bo"), person("cy", true), person("di"), person("ed"),
                                        person("me")};
    const QList<api::WalletMember> members{member("me", true, true), member("bo", false, false),
                                           member("di", false, false, true)};
    const QList<api::KnownPerson> expected{person("di"), person("ed")};
    EXPECT_EQ(walletMemberSuggestions(known, members), expected);
    // Without members "me" is suggested too: the viewer is left out only through an active
    // membership, not by a check of its own.
    EXPECT_EQ(walletMemberSuggestions(known, {}),
              (QList<api::KnownPerson>{person("bo"), person("di"), person("ed"), person("me")}));
    EXPECT_TRUE(walletMemberSuggestions({}, members).isEmpty());
}
