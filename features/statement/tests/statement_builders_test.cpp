/*
 * Checks the builders that turn a friend, group or wallet view into a StatementDoc, the finished
 * texts and tones of an exported statement. Sample helpers make JSON entries and wrap them in a
 * view; a builder gets that view with a fixed time and a translator, and the tests compare the
 * resulting rows, totals and labels. Amounts go in as whole cents and come out as formatted text,
 * with a tone that follows the sign or marks a value as muted. The last test builds all three
 * kinds in Arabic and searches every text for invisible direction marks.
 */
#include <gtest/gtest.h>

#include "core/src/format/money_format.h"
#include "core/src/time/dates.h"
#include "features/statement/public/statement_builders.h"
#include "features/wallet/public/wallet_model.h"
#include "statement_samples.h"
#include "testing/utf8.h"

using namespace tobrix;
using namespace tobrix::statement;
using namespace tobrix::statement::testing;
using test::u;

namespace {

// The sign stands before the currency symbol, as in -€30.00.
const QString kMinus = QStringLiteral("-");

// Flattens a row in column order, so a test can compare all its cells with one list.
QList<QString> textsOf(const StatementRow& row) {
    QList<QString> texts;
    for (const StatementCell& cell : row.cells) {
        texts.append(cell.text);
    }
    return texts;
}

QList<StatementTone> tonesOf(const StatementRow& row) {
    QList<StatementTone> tones;
    for (const StatementCell& cell : row.cells) {
        tones.append(cell.tone);
    }
    return tones;
}

// Every text a document shows.
QList<QString> allTexts(const StatementDoc& doc) {
    // A text field added to StatementDoc has to be added here too, or the search for direction
    // marks will pass over it.
    QList<QString> texts{doc.title, doc.subtitle, doc.generatedOn, doc.footer, doc.emptyText};
    for (const auto& optional :
         {doc.meta, doc.periodLabel, doc.periodValue, doc.periodHint, doc.totalLabel, doc.totalNote}) {
        if (optional) {
            texts.append(*optional);
        }
    }
    for (const StatementStat& stat : doc.stats) {
        texts.append(stat.label);
        texts.append(stat.lines);
    }
    for (const QList<StatementLine>& lines : {doc.summary, doc.totals}) {
        for (const StatementLine& line : lines) {
            texts.append({line.label, line.value});
        }
    }
    for (const StatementTable& table : doc.tables) {
        // A table without a title adds an empty string, which cannot affect the search for marks.
        texts.append(table.title.value_or(QString()));
        for (const StatementColumn& column : table.columns) {
            texts.append(column.label);
        }
        for (const StatementRow& row : table.rows) {
            texts.append(textsOf(row));
        }
    }
    return texts;
}

bool hasIsolationMarks(const QString& text) {
    for (const QChar c : text) {
        // These four code points are Unicode's directional isolates: three that open an isolated
        // run and one that closes it. They have no visible shape, so they have to be looked for by
        // number.
        if (c.unicode() >= 0x2066 && c.unicode() <= 0x2069) {
            return true;
        }
    }
    return false;
}

QString day(const char* iso) {
    // Expected dates pass through the app's own formatter, so the tests check which day is shown
    // and do not depend on how it is written.
    return core::formatDate(core::DateValue(QString::fromLatin1(iso)), QStringLiteral("en"));
}

}  // namespace

TEST(StatementAmounts, SignAndToneFollowTheAmount) {
    struct Case {
        qint64 cents;
        QString text;
        StatementTone tone;
    };
    // The last amount is one above the smallest qint64, the lowest value whose positive
    // counterpart still fits. It has to come out with all its digits, 9223372036854775807 cents.
    for (const Case& c :
         {Case{1200, QStringLiteral("+€12.00"), StatementTone::positive},
          Case{-3000, kMinus + QStringLiteral("€30.00"), StatementTone::negative},
          Case{0, QStringLiteral("€0.00"), StatementTone::plain},
          Case{std::numeric_limits<qint64>::min() + 1, kMinus + QStringLiteral("€92,233,720,368,547,758.07"),
               StatementTone::negative}}) {
        EXPECT_EQ(signedMoney(c.cents, QStringLiteral("EUR"), QStringLiteral("en")), c.text) << c.cents;
        EXPECT_EQ(toneOf(c.cents), c.tone) << c.cents;
    }
    // A code that is no currency still shows the amount, with the code beside it.
    EXPECT_EQ(signedMoney(-250, QStringLiteral("??"), QStringLiteral("en")),
              kMinus + QStringLiteral("2.50 ??"));
}

TEST(FriendStatement, BalancesListTheLargestFirstAndDropSettledCurrencies) {
    // A positive expense means the friend owes the user, a negative one the reverse. The payment
    // marked false counts against the friend's debt, so in GBP 500 - 500 leaves 0.
    const core::Json activity = core::Json::array({
        friendExpense("e1", "EUR", 1200, "Lunch", "food", "2026-03-01T12:00:00.000Z"),
        friendExpense("e2", "USD", -3000, "Taxi", "transport", "2026-03-02T12:00:00.000Z"),
        friendExpense("e3", "GBP", 500, "General", "general", "2026-03-03T12:00:00.000Z"),
        friendPayment("p1", "GBP", 500, false, "2026-03-04T12:00:00.000Z"),
    });
    const StatementDoc doc =
        buildFriendStatement(StatementFilter::all, sampleNow(), english(), friendView(activity));

    EXPECT_FALSE(doc.rtl);
    EXPECT_EQ(doc.title, "Statement");
    EXPECT_EQ(doc.subtitle, "With Fay");
    EXPECT_EQ(doc.generatedOn, "Created on " + core::formatDate(core::DateValue(sampleNow()), "en"));
    EXPECT_EQ(doc.footer, "Created with Tobrix Wallet");
    EXPECT_FALSE(doc.meta.has_value());
    EXPECT_EQ(doc.periodLabel, "Period");
    EXPECT_EQ(doc.periodValue, "Everything");
    EXPECT_EQ(doc.periodHint, "Includes every entry, also settled ones.");
    // Stats are a part of group statements and the summary a part of wallet statements; a friend
    // statement leaves both empty.
    EXPECT_TRUE(doc.stats.isEmpty());
    EXPECT_TRUE(doc.summary.isEmpty());
    EXPECT_EQ(doc.emptyText, "No entries.");

    // Stops the test before the index below if the table is missing.
    ASSERT_EQ(doc.tables.size(), 1);
    const StatementTable& table = doc.tables[0];
    EXPECT_FALSE(table.title.has_value());
    EXPECT_EQ(table.columns,
              (QList<StatementColumn>{{"Date", 3, false}, {"Description", 6, false}, {"Amount", 4, true}}));
    ASSERT_EQ(table.rows.size(), 4);
    EXPECT_EQ(textsOf(table.rows[0]), (QList<QString>{day("2026-03-01T12:00:00.000Z"), "Lunch", "+€12.00"}));
    EXPECT_EQ(tonesOf(table.rows[0]),
              (QList<StatementTone>{StatementTone::plain, StatementTone::plain, StatementTone::positive}));
    EXPECT_EQ(textsOf(table.rows[1]),
              (QList<QString>{day("2026-03-02T12:00:00.000Z"), "Taxi", kMinus + "$30.00"}));
    EXPECT_EQ(table.rows[1].cells[2].tone, StatementTone::negative);
    // A generic stored title shows the generic expense label; a payment reads "Payment".
    EXPECT_EQ(table.rows[2].cells[1].text, "Expense");
    EXPECT_EQ(textsOf(table.rows[3]),
              (QList<QString>{day("2026-03-04T12:00:00.000Z"), "Payment", kMinus + "£5.00"}));

    // GBP sums to zero and has no line; USD (30.00) comes before EUR (12.00).
    EXPECT_EQ(doc.totalLabel, "Balance");
    // Size is compared without the sign and without converting currencies, so -30.00 comes before
    // +12.00. The sign then picks the wording, "You owe" or "owes you".
    EXPECT_EQ(doc.totals, (QList<StatementLine>{{"You owe Fay", kMinus + "$30.00", StatementTone::negative},
                                                {"Fay owes you", "+€12.00", StatementTone::positive}}));
    EXPECT_FALSE(doc.totalNote.has_value());
}

TEST(FriendStatement, EqualBalancesKeepTheirOrderAndLabelsStartUpperCase) {
    // All three balances are 7.00 in size, so only a sort that keeps equal items in place leaves
    // EUR, USD, CHF. Sorting by code would put CHF first.
    const core::Json activity = core::Json::array({
        friendExpense("e1", "EUR", -700),
        friendExpense("e2", "USD", 700),
        friendExpense("e3", "CHF", -700),
    });
    const StatementDoc doc =
        buildFriendStatement(StatementFilter::all, sampleNow(), english(), friendView(activity, "émile"));
    ASSERT_EQ(doc.totals.size(), 3);
    EXPECT_EQ(doc.totals[0].label, "You owe émile");
    // The name opens this label, so its first letter is raised, and that must work beyond ASCII.
    // Inside the label above it stays as it was given.
    EXPECT_EQ(doc.totals[1].label, u("Émile owes you"));
    EXPECT_EQ(doc.totals[2].value, kMinus + core::formatMoney(700, "en", "CHF"));
}

TEST(FriendStatement, SinceListsOnlyTheOpenCycle) {
    // A closed cycle (the expense paid back), then an open one.
    const core::Json activity = core::Json::array({
        friendExpense("old", "EUR", 1000, "Dinner", "food", "2026-03-01T12:00:00.000Z"),
        friendPayment("back", "EUR", 1000, false, "2026-03-02T12:00:00.000Z"),
        friendExpense("new", "EUR", 450, "Coffee", "food", "2026-03-03T12:00:00.000Z"),
    });
    const StatementDoc since =
        buildFriendStatement(StatementFilter::since, sampleNow(), english(), friendView(activity));
    // The payment brings EUR back to 1000 - 1000 = 0, which closes the cycle, so only the coffee
    // after it is listed.
    ASSERT_EQ(since.tables[0].rows.size(), 1);
    EXPECT_EQ(since.tables[0].rows[0].cells[1].text, "Coffee");
    EXPECT_EQ(since.totals, (QList<StatementLine>{{"Fay owes you", "+€4.50", StatementTone::positive}}));
    EXPECT_EQ(since.periodValue, "Since last settled");
    EXPECT_EQ(since.periodHint, "Includes the entries since you last settled up.");

    const StatementDoc all =
        buildFriendStatement(StatementFilter::all, sampleNow(), english(), friendView(activity));
    EXPECT_EQ(all.tables[0].rows.size(), 3);
    // The closed cycle adds nothing: 1000 - 1000 + 450 is the same 4.50 as the open cycle alone.
    // The filter changes the rows, not the balance.
    EXPECT_EQ(all.totals, since.totals);
}

TEST(FriendStatement, EverythingSettledShowsTheSettledNote) {
    // Covers both ways to owe nothing: no entries at all, and entries that cancel out as 800 -
    // 800. In both the note takes the place of the totals.
    for (const core::Json& activity :
         {core::Json::array(),
          core::Json::array({friendExpense("e1", "EUR", 800), friendPayment("p1", "EUR", 800, false)})}) {
        const StatementDoc doc =
            buildFriendStatement(StatementFilter::all, sampleNow(), english(), friendView(activity));
        EXPECT_TRUE(doc.totals.isEmpty());
        EXPECT_EQ(doc.totalNote, "All settled up");
    }
}

TEST(GroupStatement, MembersActivityAndStats) {
    // The three members cover the three shapes of a balance: Ana, who is the user, has two
    // currencies, Bo has no balance at all, and Cy has one that is zero.
    const core::Json members = core::Json::array({
        groupMember("Ana", true, R"([{"currency":"EUR","net":2500},{"currency":"USD","net":-1000}])"),
        groupMember("Bo", false),
        groupMember("Cy", false, R"([{"currency":"EUR","net":0}])"),
    });
    // Two entries lack something on purpose: the settlement s2 has no recipient and the expense x2
    // has no title.
    const core::Json activity = core::Json::array({
        groupEntry("expense", "x1", "Hotel", 30000, "Ana"),
        groupEntry("settlement", "s1", "", 2500, "Bo", "Ana"),
        groupEntry("settlement", "s2", "", 1200, "Cy"),
        groupEntry("expense", "x2", "", 900, "Bo"),
    });
    const StatementDoc doc = buildGroupStatement(sampleNow(), english(), groupView(members, activity));

    EXPECT_EQ(doc.subtitle, "Group: Lisbon");
    EXPECT_EQ(doc.meta, u("Trip · 3 members"));
    EXPECT_FALSE(doc.periodLabel.has_value());
    EXPECT_TRUE(doc.summary.isEmpty());
    EXPECT_FALSE(doc.totalLabel.has_value());
    EXPECT_TRUE(doc.totals.isEmpty());
    EXPECT_FALSE(doc.totalNote.has_value());
    // These figures come with the group and are not added up from the entries listed: the two
    // expenses here make 300.00 + 9.00 = 309.00, and the count is 7, not 2.
    EXPECT_EQ(doc.stats, (QList<StatementStat>{{"Total spent", {"€1,234.50", "$20.00"}},
                                               {"Expenses", {"7"}},
                                               {"Your share", {"€411.50"}}}));

    ASSERT_EQ(doc.tables.size(), 2);
    const StatementTable& balances = doc.tables[0];
    EXPECT_EQ(balances.title, "Balances");
    EXPECT_EQ(balances.columns, (QList<StatementColumn>{{"Member", 6, false}, {"Amount", 4, true}}));
    // Three members give four rows, because each currency has a row of its own. The name stands
    // only in the first of them, and the user's own name reads "You".
    ASSERT_EQ(balances.rows.size(), 4);
    EXPECT_EQ(textsOf(balances.rows[0]), (QList<QString>{"You", "+€25.00"}));
    EXPECT_EQ(textsOf(balances.rows[1]), (QList<QString>{"", kMinus + "$10.00"}));
    EXPECT_EQ(tonesOf(balances.rows[1]),
              (QList<StatementTone>{StatementTone::plain, StatementTone::negative}));
    // No balance shows a muted dash, which keeps it apart from a balance of zero, shown as an
    // amount.
    EXPECT_EQ(textsOf(balances.rows[2]), (QList<QString>{"Bo", u("—")}));
    EXPECT_EQ(balances.rows[2].cells[1].tone, StatementTone::muted);
    // A zero balance is still a balance: its plain, unsigned amount.
    EXPECT_EQ(textsOf(balances.rows[3]), (QList<QString>{"Cy", "€0.00"}));
    EXPECT_EQ(balances.rows[3].cells[1].tone, StatementTone::plain);

    const StatementTable& entries = doc.tables[1];
    EXPECT_EQ(entries.title, "Expenses");
    EXPECT_EQ(entries.columns,
              (QList<StatementColumn>{
                  {"Date", 3, false}, {"Entry", 5, false}, {"Paid by", 4, false}, {"Amount", 3, true}}));
    ASSERT_EQ(entries.rows.size(), 4);
    // mid(1) leaves out the date. Amounts in this table have no sign, unlike the balances above,
    // and settlements are set apart by the muted tone.
    EXPECT_EQ(textsOf(entries.rows[0]).mid(1), (QList<QString>{"Hotel", "Ana", "€300.00"}));
    EXPECT_EQ(textsOf(entries.rows[1]).mid(1), (QList<QString>{"Payment", "Bo paid Ana", "€25.00"}));
    EXPECT_EQ(entries.rows[1].cells[3].tone, StatementTone::muted);
    // Without a recipient the "paid" wording has nobody to name, so the payer stands alone.
    EXPECT_EQ(textsOf(entries.rows[2]).mid(1), (QList<QString>{"Payment", "Cy", "€12.00"}));
    // An expense without a title shows its category's label.
    EXPECT_EQ(textsOf(entries.rows[3]).mid(1), (QList<QString>{"Food & drink", "Bo", "€9.00"}));
    EXPECT_EQ(entries.rows[3].cells[3].tone, StatementTone::plain);
}

TEST(GroupStatement, TypeLabels) {
    struct Case {
        const char* type;
        QString label;
    };
    // The type must match exactly: "Trip" with a capital falls back to "Other", just as an empty
    // type does.
    for (const Case& c :
         {Case{"trip", "Trip"}, Case{"flatshare", "Flat share"}, Case{"restaurant", "Restaurant"},
          Case{"other", "Other"}, Case{"Trip", "Other"}, Case{"", "Other"}}) {
        const StatementDoc doc = buildGroupStatement(
            sampleNow(), english(),
            groupView(core::Json::array({groupMember("Ana", true)}), core::Json::array(), c.type));
        // One member also checks the singular form, next to the "3 members" of the test above.
        EXPECT_EQ(doc.meta, c.label + u(" · 1 member")) << c.type;
    }
}

TEST(WalletStatement, SummaryRowsAndPeriodTotals) {
    // Wallet amounts are given without a sign and the direction decides it. EUR comes to 2500.00 -
    // 42.50 = 2457.50, and the 15.00 in USD is kept apart.
    const core::Json transactions = core::Json::array({
        walletTx("t1", "income", 250000, "Salary", "2026-03-01T12:00:00.000Z"),
        walletTx("t2", "expense", 4250, nullptr, "2026-03-02T12:00:00.000Z"),
        walletTx("t3", "expense", 1500, "Museum", "2026-03-03T12:00:00.000Z", "USD"),
    });
    const wallet::WalletView view(walletDetail(transactions), wallet::WalletRangeChoice{},
                                  QStringLiteral("me"), sampleNow());
    // The period text is printed as it is passed in. Which transactions count was already settled
    // by the range given to the view, so a caller has to keep the two in step.
    const StatementDoc doc = buildWalletStatement(sampleNow(), QStringLiteral("All time"), english(), view);

    EXPECT_EQ(doc.subtitle, "Wallet: Household");
    EXPECT_EQ(doc.periodLabel, "Period");
    EXPECT_EQ(doc.periodValue, "All time");
    EXPECT_FALSE(doc.periodHint.has_value());
    // Each currency has its own line under the same label.
    EXPECT_EQ(doc.summary,
              (QList<StatementLine>{{"Current balance", "+€2,457.50", StatementTone::positive},
                                    {"Current balance", kMinus + "$15.00", StatementTone::negative}}));
    ASSERT_EQ(doc.tables[0].rows.size(), 3);
    EXPECT_EQ(textsOf(doc.tables[0].rows[0]).mid(1), (QList<QString>{"Salary", "+€2,500.00"}));
    // Without a note the direction's label stands in.
    EXPECT_EQ(textsOf(doc.tables[0].rows[1]).mid(1), (QList<QString>{"Expense", kMinus + "€42.50"}));
    EXPECT_EQ(doc.totalLabel, "Net for the period");
    // Each line is the net of one currency, and its sign picks the label. "Income" therefore shows
    // 2,457.50, with the expense already taken off, and not the 2,500.00 that came in.
    EXPECT_EQ(doc.totals, (QList<StatementLine>{{"Income", "+€2,457.50", StatementTone::positive},
                                                {"Expense", kMinus + "$15.00", StatementTone::negative}}));
    EXPECT_FALSE(doc.totalNote.has_value());
    EXPECT_EQ(doc.emptyText, "No entries in this period");
}

TEST(WalletStatement, AnEmptyPeriodHasNoRowsAndNoTotals) {
    // The only transaction lies outside the month of sampleNow(), so the period is empty while the
    // wallet is not.
    const core::Json transactions =
        core::Json::array({walletTx("t1", "income", 1000, "Old", "2025-01-01T12:00:00.000Z")});
    const wallet::WalletView view(walletDetail(transactions),
                                  wallet::WalletRangeChoice{wallet::WalletRange::month}, QStringLiteral("me"),
                                  sampleNow());
    const StatementDoc doc = buildWalletStatement(sampleNow(), QStringLiteral("This month"), english(), view);
    EXPECT_TRUE(doc.tables[0].rows.isEmpty());
    EXPECT_TRUE(doc.totals.isEmpty());
    // Unlike a settled friend statement, an empty period puts no note in place of the totals.
    EXPECT_FALSE(doc.totalNote.has_value());
    // The balance still counts every transaction.
    EXPECT_EQ(doc.summary.size(), 1);
}

TEST(StatementTexts, ArabicDocumentsAreRightToLeftPlainTexts) {
    // The data is picked to bring names, amounts and fallback labels into the texts, the places
    // where a translation has to insert a value.
    const StatementDoc friendDoc = buildFriendStatement(
        StatementFilter::all, sampleNow(), arabic(),
        friendView(
            core::Json::array({friendExpense("e1", "EUR", -1200), friendPayment("p1", "EUR", 200, true)})));
    const StatementDoc groupDoc = buildGroupStatement(
        sampleNow(), arabic(),
        groupView(core::Json::array({groupMember("Ana", true), groupMember("Bo", false)}),
                  core::Json::array({groupEntry("settlement", "s1", "", 2500, "Bo", "Ana")})));
    // With no note on the transaction, the row needs the translated label of its direction.
    const wallet::WalletView view(walletDetail(core::Json::array({walletTx("t1", "expense", 990, nullptr)})),
                                  wallet::WalletRangeChoice{}, QStringLiteral("me"), sampleNow());
    const StatementDoc walletDoc = buildWalletStatement(sampleNow(), QStringLiteral("x"), arabic(), view);

    for (const StatementDoc* doc : {&friendDoc, &groupDoc, &walletDoc}) {
        EXPECT_TRUE(doc->rtl);
        EXPECT_EQ(doc->title, arabic().tPlain(QStringLiteral("export.title")));
        // Goes over every text and not just a few, since a single label that was translated with
        // marks would bring them into the document.
        for (const QString& text : allTexts(*doc)) {
            EXPECT_FALSE(hasIsolationMarks(text)) << text.toStdString();
        }
    }
    // Amounts keep the minus sign and Latin digits.
    ASSERT_EQ(friendDoc.totals.size(), 1);
    EXPECT_TRUE(friendDoc.totals[0].value.startsWith(kMinus));
    // The payment marked true counts for the user, so -1200 + 200 leaves -1000 cents. The digits
    // "10" are looked for on their own, because the rest of the format belongs to the locale.
    EXPECT_TRUE(friendDoc.totals[0].value.contains(QStringLiteral("10")));
    EXPECT_EQ(friendDoc.totals[0].tone, StatementTone::negative);
    // Cell 2 is the "Paid by" column of the entries table. The expected text comes from the same
    // translation key, so the order of the two names is left to the Arabic wording.
    EXPECT_EQ(groupDoc.tables[1].rows[0].cells[2].text,
              arabic().tPlain(QStringLiteral("groups.paymentLine"), {{"from", "Bo"}, {"to", "Ana"}}));
}
