/*
 * Fixes the rules that turn past amounts into three suggestion chips, plus the helpers that label
 * a chip, fill the input field and pick a currency. Amounts travel in hundredths of the unit, even
 * for currencies shown without decimals, while the fixed quick amounts are whole units: 10 EUR
 * becomes the chip 1000. The tests build their own tables and share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "core/src/rules/quick_amounts.h"

using namespace tobrix::core;

namespace {

// Builds a sample flagged as the user's own. Samples left at atMs 0 tie on time, so only count and
// list position can tell them apart.
AmountSample mine(qint64 cents, qint64 atMs = 0, QString currency = "EUR",
                  std::optional<AmountDirection> direction = std::nullopt) {
    return AmountSample{cents, std::move(currency), atMs, true, direction};
}

}  // namespace

TEST(QuickAmountsTest, Chips) {
    using Dir = std::optional<AmountDirection>;
    using Server = std::optional<QList<qint64>>;
    struct Case {
        const char* name;
        QString currency;
        Dir direction;
        Server server;
        QList<AmountSample> samples;
        QList<qint64> expected;
    };
    const AmountSample others{9900, "EUR", 5, false, std::nullopt};
    QList<AmountSample> many;
    for (int i = 0; i < 200; ++i) {
        many.append(mine(3000));
    }
    many.append(mine(7000));  // beyond the first 200: not tallied
    // Two copies, so 7000 would earn a chip if the tally reached this far.
    many.append(mine(7000));
    // List order matters: 2900 is the first give in the list, though 3000 is the later one. Asked
    // for get, the chips pin 2900 and skip 3000 as too near; asked for give, 3000 wins by recency
    // and 2900 is skipped.
    const QList<AmountSample> mixed{
        mine(2900, 1, "EUR", AmountDirection::give), mine(1200, 2, "EUR", AmountDirection::get),
        mine(1200, 3, "EUR", AmountDirection::get), mine(3000, 4, "EUR", AmountDirection::give)};
    // Learned amounts come first, then server amounts, then quick amounts, until there are three
    // chips; a candidate near a chosen chip is passed over. With 2050 chosen, 2000 is too close,
    // so 1000 and 5000 fill up. An amount seen once stays if it is round (4000) or ranks first
    // (1230 alone). 1550 in JPY is 15.50 yen, which the currency can't show, so it is dropped
    // despite two uses.
    const QList<Case> cases{
        {"nothing learned", "EUR", {}, {}, {}, {1000, 2000, 5000}},
        {"learned then quick",
         "EUR",
         {},
         {},
         {mine(1250, 1), mine(4000, 2), mine(1250, 3)},
         {1000, 1250, 4000}},
        {"odd amount once, ranked first", "EUR", {}, {}, {mine(1230, 9)}, {1000, 1230, 2000}},
        {"odd amount once, not first",
         "EUR",
         {},
         {},
         {mine(5000, 1), mine(5000, 2), mine(1230, 3)},
         {1000, 2000, 5000}},
        {"near quick amount skipped", "EUR", {}, {}, {mine(2050, 1)}, {1000, 2050, 5000}},
        {"server amount near a chip skipped",
         "EUR",
         {},
         Server{{1010, 1020}},
         {mine(1000)},
         {1000, 2000, 5000}},
        {"zero-decimal quick amounts", "KWD", {}, {}, {}, {500, 1000, 2000}},
        {"zero-decimal currency drops fractions",
         "JPY",
         {},
         {},
         {mine(1550, 1, "JPY"), mine(1550, 2, "jpy")},
         {50000, 100000, 200000}},
        {"currency compared upper-cased",
         "eur",
         {},
         {},
         {mine(1700, 1, "Eur"), mine(1700, 2)},
         {1000, 1700, 2000}},
        {"other currencies and others' amounts ignored",
         "EUR",
         {},
         {},
         {others, mine(4400, 1, "USD")},
         {1000, 2000, 5000}},
        {"get pins the first give",
         "EUR",
         AmountDirection::get,
         {},
         {mine(3000, 1, "EUR", AmountDirection::give), mine(1200, 2, "EUR", AmountDirection::get),
          mine(1200, 3, "EUR", AmountDirection::get), mine(2900, 4, "EUR", AmountDirection::give)},
         {1000, 1200, 3000}},
        {"get pins the first give even over ranked ones",
         "EUR",
         AmountDirection::get,
         {},
         mixed,
         {1000, 1200, 2900}},
        {"give does not pin", "EUR", AmountDirection::give, {}, mixed, {1000, 1200, 3000}},
        {"server amounts before quick amounts",
         "EUR",
         {},
         Server{{0, -5, 7777, 7700}},
         {},
         {1000, 2000, 7777}},
        {"recency breaks count ties",
         "EUR",
         {},
         {},
         {mine(1100, 5), mine(6000, 9), mine(2500, 7)},
         {2500, 6000, 1100}},
        {"first 200 samples only", "EUR", {}, {}, many, {1000, 2000, 3000}},
        {"non-positive samples ignored",
         "EUR",
         {},
         {},
         {mine(0), mine(-400), mine(-400)},
         {1000, 2000, 5000}},
    };
    for (const auto& c : cases) {
        auto expected = c.expected;
        // Chips come back in ascending order, while some rows list them by rank, so the copy is
        // sorted before comparing.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(quickAmountChips(c.currency, c.direction, c.server, c.samples), expected) << c.name;
    }
}

TEST(QuickAmountsTest, ChipLabelGroupsAndShowsDecimalsOnlyWhenNeeded) {
    struct Case {
        qint64 cents;
        QString currency;
        QString tag;
        QString expected;
    };
    // Written like every other amount of the app (the money formatter), not number-then-symbol.
    const QList<Case> cases{
        {2500000, "IQD", "en", "IQD 25,000"},
        {1250, "EUR", "en", QString::fromUtf8("€12.50")},
        {780, "EUR", "en", QString::fromUtf8("€7.80")},
        {9000, "EUR", "en", QString::fromUtf8("€90")},
        {2000, "EUR", "de", QString::fromUtf8("20\u00A0€")},
        {123456, "EUR", "de", QString::fromUtf8("1.234,56\u00A0€")},
        {100000, "XYZ", "en", "XYZ 1,000"},
        {1500, "EU", "en", "15 EU"},  // not a currency code: the number, then the code as given
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quickAmountLabel(c.cents, c.currency, c.tag), c.expected) << c.cents;
    }
    // The field marks a chip by the amount it reads as, whatever the notation typed.
    EXPECT_TRUE(isQuickAmountActive("25000", 2500000));
    EXPECT_TRUE(isQuickAmountActive("20,00", 2000));
    // Typed text counts in whole units: 2500 is 250000 hundredths, a tenth of the chip.
    EXPECT_FALSE(isQuickAmountActive("2500", 2500000));
    // An empty field marks no chip, not even for the amount 0.
    EXPECT_FALSE(isQuickAmountActive("", 0));
}

TEST(QuickAmountsTest, InputValueAndDigits) {
    struct Case {
        qint64 cents;
        QString currency;
        QString tag;
        QString expected;
    };
    // The field value has no grouping or symbol. The decimal mark is a comma for de, but a point
    // with Latin digits for ar and ckb. JPY has no decimals, so 15.50 rounds to 16.
    const QList<Case> cases{
        {1500, "EUR", "en", "15"},     {1550, "EUR", "en", "15.50"},        {1550, "EUR", "de", "15,50"},
        {1550, "JPY", "en", "16"},     {123456700, "EUR", "de", "1234567"}, {5, "USD", "ar", "0.05"},
        {1550, "EUR", "ckb", "15.50"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quickAmountInputValue(c.cents, c.currency, c.tag), c.expected) << c.cents;
    }
    EXPECT_EQ(chipDigits(1550, "EUR"), 2);
    EXPECT_EQ(chipDigits(1500, "EUR"), 0);
    EXPECT_EQ(chipDigits(1550, "krw"), 0);
}

TEST(QuickAmountsTest, FixedAmountsAndCountries) {
    EXPECT_EQ(quickAmountsFor("jpy"), (QList<qint64>{500, 1000, 2000, 5000, 10000}));
    EXPECT_EQ(quickAmountsFor("LBP"), (QList<qint64>{50000, 100000, 500000, 1000000, 5000000}));
    EXPECT_EQ(quickAmountsFor("omr"), (QList<qint64>{5, 10, 20, 50, 100}));
    EXPECT_EQ(quickAmountsFor("EUR"), (QList<qint64>{10, 20, 50, 100, 200}));
    // An unknown code gets the same list as EUR.
    EXPECT_EQ(quickAmountsFor("XYZ"), (QList<qint64>{10, 20, 50, 100, 200}));

    struct Case {
        QString country;
        QString expected;
    };
    // Two-letter codes match in either case. Empty, null and three-letter input falls back to EUR,
    // so USA does not give USD.
    const QList<Case> cases{
        {"de", "EUR"}, {"GB", "GBP"}, {"XK", "EUR"}, {"", "EUR"},   {QString(), "EUR"},
        {"iq", "IQD"}, {"gh", "GHS"}, {"US", "USD"}, {"CH", "CHF"}, {"USA", "EUR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(currencyForCountry(c.country), c.expected) << c.country.toStdString();
    }
}
