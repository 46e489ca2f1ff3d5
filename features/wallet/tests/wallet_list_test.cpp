/*
 * Checks the wallet list's view data, the request body for a new wallet, and the reopening of a
 * queued transaction in its form. Each test walks a table of cases, and where a label is streamed
 * after an expectation it tells which entry failed. Wallet rows come from one builder that fills a
 * full summary from a few named fields. Totals are flattened into a single string before they are
 * compared, so a wrong order fails just like a wrong sum.
 */
#include <gtest/gtest.h>

#include "core/src/time/zone_rules.h"
#include "features/wallet/public/wallet_list.h"
#include "features/wallet/public/wallet_tx_form.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::wallet;

namespace {

api::CurrencyAmount money(const QString& currency, qint64 cents) {
    return api::CurrencyAmount({.currency = currency, .cents = cents});
}

// The defaults describe an active personal EUR wallet with a zero balance and no target, so a case
// names just the fields it depends on. Designated initialisers must follow declaration order, so
// moving a field here breaks callers that name several.
struct RowSpec {
    QString id;
    QString currency = QStringLiteral("EUR");
    qint64 balance = 0;
    // Left empty, the view falls back to the row's own balance and currency, as the CHF 4200 case
    // shows.
    QList<api::CurrencyAmount> balances;
    bool archived = false;
    std::optional<qint64> target;
    QString kind = QStringLiteral("personal");
};

api::WalletSummary row(const RowSpec& s) {
    return api::WalletSummary({.id = s.id,
                               .name = s.id,
                               .kind = s.kind,
                               .currency = s.currency,
                               .balanceCents = s.balance,
                               .balances = s.balances,
                               .targetAmountCents = s.target,
                               .memberCount = 1,
                               .archived = s.archived});
}

// Keeps the order of the list, because the totals test checks order as well as sums. An empty list
// gives an empty string, which is what the case with only archived wallets expects.
QString shown(const QList<api::CurrencyAmount>& amounts) {
    QStringList parts;
    for (const api::CurrencyAmount& amount : amounts) {
        parts.append(amount.currency() + QLatin1Char(' ') + QString::number(amount.cents()));
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

TEST(WalletTabView, TotalsOfTheActiveWallets) {
    struct Case {
        const char* name;
        QList<api::WalletSummary> rows;
        QString home;
        QString totals;
    };
    // Sums run per currency over the active rows. In the first case EUR is 10000 - 3000 = 7000,
    // and row b's own balance of 0 plays no part because its balance list is filled. In the
    // second, EUR cancels to 0 but stays as the home currency, while GBP at 0 is dropped. In the
    // third no row holds EUR, so none is shown, and sizes compare without their sign: 900 leads,
    // then USD -300 precedes JPY 300 because it was seen first.
    const Case cases[] = {
        {"the home currency first, then the others",
         {row({.id = "a", .balance = 10000, .balances = {money("EUR", 10000)}}),
          row({.id = "b", .balance = 0, .balances = {money("USD", 2000), money("EUR", -3000)}})},
         "EUR",
         "EUR 7000, USD 2000"},
        {"a home sum of 0 stays, other zeros go",
         {row({.id = "a", .balances = {money("EUR", 500), money("GBP", 100)}}),
          row({.id = "b", .balances = {money("EUR", -500), money("GBP", -100)}}),
          row({.id = "c", .currency = "USD", .balance = 500})},
         "EUR",
         "EUR 0, USD 500"},
        {"no home currency: largest first, ties in first-seen order",
         {row({.id = "a", .currency = "USD", .balance = -300}),
          row({.id = "b", .currency = "GBP", .balance = 900}),
          row({.id = "c", .currency = "JPY", .balance = 300})},
         "EUR",
         "GBP 900, USD -300, JPY 300"},
        {"archived wallets count for nothing",
         {row({.id = "a", .balance = 100}),
          row({.id = "b", .currency = "USD", .balance = 999, .archived = true})},
         "EUR",
         "EUR 100"},
        {"only archived wallets", {row({.id = "a", .balance = 100, .archived = true})}, "EUR", ""},
        {"an empty balance list stands for the row's own balance",
         {row({.id = "a", .currency = "CHF", .balance = 4200})},
         "EUR",
         "CHF 4200"},
    };
    for (const Case& c : cases) {
        const WalletTabView view(c.rows, c.home);
        EXPECT_EQ(shown(view.totals()), c.totals) << c.name;
    }
}

TEST(WalletTabView, ActiveArchivedAndProgress) {
    const WalletTabView view({row({.id = "a"}), row({.id = "b", .archived = true}), row({.id = "c"})}, "EUR");
    // The size is asserted before indexing, since reading past the end could bring down the whole
    // run. Row b is archived, so c moves up to index 1.
    ASSERT_EQ(view.active().size(), 2);
    EXPECT_EQ(view.active()[1].id(), "c");
    ASSERT_EQ(view.archived().size(), 1);
    EXPECT_TRUE(view.hasArchived());
    EXPECT_FALSE(WalletTabView({row({.id = "a"})}, "EUR").hasArchived());

    struct Case {
        qint64 balance;
        std::optional<qint64> target;
        QString kind;
        std::optional<qint64> percent;
    };
    // 5000 of 20000 is 25 percent, and 30000 of 20000 would be 150 but is capped at 100. A
    // negative balance keeps its sign. A target of 0 gives no percentage, just like a missing one,
    // so nothing is divided by zero.
    const Case cases[] = {
        {5000, 20000, "savings_group", 25},
        {-1000, 20000, "savings_group", -5},
        {30000, 20000, "savings_group", 100},
        {5000, 20000, "personal", 25},  // every kind with a target
        {5000, std::nullopt, "savings_group", std::nullopt},
        {5000, 0, "savings_group", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WalletTabView::percentOf(
                      row({.id = "x", .balance = c.balance, .target = c.target, .kind = c.kind})),
                  c.percent)
            << c.balance;
    }
    // The first code of a comma-separated list wins and is put in upper case. Empty text and the
    // code "xyz" both end up as EUR.
    EXPECT_EQ(homeCurrencyOf("usd, EUR"), "USD");
    EXPECT_EQ(homeCurrencyOf(""), "EUR");
    EXPECT_EQ(homeCurrencyOf("xyz"), "EUR");
}

// One amount feeds two fields: a savings wallet takes it as its target, another wallet as its
// starting amount, and the field not used is null. Amounts of 0 or below count as not given, so
// both fields are null.
TEST(WalletCreateBody, AmountGoesToTargetOrStartByKind) {
    struct Case {
        std::optional<qint64> amount;
        bool savings;
        std::string json;
    };
    const Case cases[] = {
        {2500, false,
         R"({"id":"c1","name":"Trip","kind":"personal","currency":"USD","targetAmountCents":null,"startingAmountCents":2500})"},
        {2500, true,
         R"({"id":"c1","name":"Trip","kind":"savings_group","currency":"USD","targetAmountCents":2500,"startingAmountCents":null})"},
        {0, false,
         R"({"id":"c1","name":"Trip","kind":"personal","currency":"USD","targetAmountCents":null,"startingAmountCents":null})"},
        {std::nullopt, true,
         R"({"id":"c1","name":"Trip","kind":"savings_group","currency":"USD","targetAmountCents":null,"startingAmountCents":null})"},
        {-5, true,
         R"({"id":"c1","name":"Trip","kind":"savings_group","currency":"USD","targetAmountCents":null,"startingAmountCents":null})"},
    };
    for (const Case& c : cases) {
        // Comparing the dumped text also pins the key order and the explicit nulls. The padded
        // name must come out trimmed.
        EXPECT_EQ(walletCreateBody(c.amount, "USD", "c1", "  Trip ", c.savings).toJson().dump(), c.json);
    }
}

TEST(ReopenQueuedWalletTx, RebuildsFromTheBodyAndTheCache) {
    // 2026-03-01 10:00 UTC.
    test::VirtualTime clock(1772359200000);
    // A fixed UTC zone keeps the expected calendar days independent of the machine's own time
    // zone.
    const core::ZoneRules& utc = core::FixedOffsetZone::utc();
    // The list row says GBP, the detail CHF and the queued body USD, so the wallet currency in the
    // result reveals which source was used. The list row comes first, then the detail, then the
    // body.
    const api::WalletSummary savingsRow = row({.id = "w1", .currency = "GBP", .kind = "savings_group"});
    const api::WalletInfo detail({.id = "w1",
                                  .name = "Home",
                                  .kind = "savings_group",
                                  .currency = "CHF",
                                  .targetAmountCents = std::nullopt,
                                  .archived = false});
    struct Case {
        const char* name;
        core::Json body;
        std::optional<api::WalletSummary> listRow;
        std::optional<api::WalletInfo> detail;
        QueuedWalletTxOpening expected;
    };
    const core::Json full = core::Json::parse(
        R"({"id":"q1","walletId":"w1","direction":"income","amountCents":1250,"currency":"USD","category":"food","note":"lunch","occurredAt":"2026-02-20T09:00:00.000Z"})");
    // The entry's own currency stays USD even when the wallet's is GBP or CHF. Fields that are
    // missing or of the wrong type fall back one by one: the direction to expense, the amount to
    // 0, the category to general and the date to the clock's day, 2026-03-01.
    const Case cases[] = {
        {"a cached savings wallet",
         full,
         savingsRow,
         detail,
         {true, "GBP", "w1", {"q1", "income", 1250, "USD", "food", "lunch", "2026-02-20"}}},
        {"the detail when the list lacks it",
         full,
         std::nullopt,
         detail,
         {true, "CHF", "w1", {"q1", "income", 1250, "USD", "food", "lunch", "2026-02-20"}}},
        {"neither: personal in the queued currency",
         full,
         std::nullopt,
         std::nullopt,
         {false, "USD", "w1", {"q1", "income", 1250, "USD", "food", "lunch", "2026-02-20"}}},
        {"missing direction is an expense, float cents truncate",
         core::Json::parse(R"({"walletId":"w1","amountCents":12.9,"currency":"EUR","category":""})"),
         std::nullopt,
         std::nullopt,
         {false, "EUR", "w1", {"q1", "expense", 12, "EUR", "general", "", "2026-03-01"}}},
        {"wrong types fall back",
         core::Json::parse(
             R"({"walletId":7,"direction":"gift","amountCents":"12","currency":5,"category":3,"note":false,"occurredAt":"soon"})"),
         std::nullopt,
         std::nullopt,
         {false, "", "", {"q1", "expense", 0, "", "general", "", "2026-03-01"}}},
        {"not an object",
         core::Json::array(),
         std::nullopt,
         std::nullopt,
         {false, "", "", {"q1", "expense", 0, "", "general", "", "2026-03-01"}}},
    };
    for (const Case& c : cases) {
        // The id is passed separately from the body, which is why the bodies without an id still
        // yield "q1".
        EXPECT_EQ(reopenQueuedWalletTx("q1", c.body, c.listRow, c.detail, clock, &utc), c.expected) << c.name;
    }
}
