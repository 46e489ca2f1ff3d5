/*
 * These tests pin the money texts character by character, from the currency table up to complete
 * amounts. A language tag selects a NumberLocale, which supplies separators, symbols and their
 * placement, and the currency code decides the number of decimals. formatMoney, formatMoneyParts
 * and formatAmount take the amount in hundredths for every currency, even those shown without
 * decimals. formatAmountInput produces ungrouped text for input fields and also accepts fractional
 * cents.
 */
#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>

#include "core/src/format/argument_error.h"
#include "core/src/format/currency.h"
#include "core/src/format/money_format.h"
#include "core/src/format/number_locale.h"

using namespace tobrix::core;

namespace {

// These characters are invisible or look like a plain space in an editor, so the expected texts
// spell them by name. The two marks steer text direction: LRM left to right, RLM right to left.
const QString NBSP = QStringLiteral("\u00A0");
const QString LRM = QStringLiteral("\u200E");
const QString RLM = QStringLiteral("\u200F");

}  // namespace

// The table's order is part of what is tested, so inserting or moving a currency breaks the checks
// by position.
TEST(CurrencyTableTest, OrderLookupAndDecimals) {
    const auto& table = currencies();
    ASSERT_EQ(table.size(), 61);
    EXPECT_EQ(table.front(), (Currency{"EUR", "€", "Euro"}));
    EXPECT_EQ(table[3].code, "JPY");
    EXPECT_EQ(table[29], (Currency{"BHD", ".د.ب", "Bahraini Dinar"}));
    EXPECT_EQ(table.back(), (Currency{"UYU", "$U", "Uruguayan Peso"}));
    QSet<QString> codes;
    for (const Currency& c : table) {
        codes.insert(c.code);
    }
    // As many distinct codes as rows means that no code is listed twice.
    EXPECT_EQ(codes.size(), 61);

    int zeroDecimal = 0;
    for (const Currency& c : table) {
        zeroDecimal += currencyFractionDigits(c.code) == 0 ? 1 : 0;
    }
    EXPECT_EQ(zeroDecimal, 14);  // all fourteen zero-decimal codes are in the table
    // Decimals are looked up regardless of case, whereas currencySymbol and findCurrency below
    // need the exact upper-case code.
    EXPECT_EQ(currencyFractionDigits("jpy"), 0);
    EXPECT_EQ(currencyFractionDigits("KWD"), 0);
    EXPECT_EQ(currencyFractionDigits("EUR"), 2);
    // An unknown code gets two decimals.
    EXPECT_EQ(currencyFractionDigits("XYZ"), 2);

    EXPECT_EQ(currencySymbol("USD"), "$");
    // A code that isn't found is returned unchanged as its own symbol.
    EXPECT_EQ(currencySymbol("usd"), "usd");
    EXPECT_EQ(currencySymbol("XYZ"), "XYZ");
    EXPECT_EQ(findCurrency("eur"), nullptr);
    // ASSERT stops the test before the next line could dereference a null pointer.
    ASSERT_NE(findCurrency("PEN"), nullptr);
    EXPECT_EQ(findCurrency("PEN")->symbol, "S/.");
}

// Entries are trimmed, upper-cased and kept in order of first appearance, and unknown or repeated
// codes are dropped. So " usd, eur ,usd,XXX" leaves USD and EUR. When nothing remains, the result
// is EUR, never an empty list. Trimming also covers no-break spaces and tabs.
TEST(CurrencyTableTest, ParseCurrencies) {
    struct Case {
        QString text;
        QStringList expected;
    };
    const QList<Case> cases{
        {" usd, eur ,usd,XXX", {"USD", "EUR"}},
        {"", {"EUR"}},
        {QString(), {"EUR"}},
        {"XXX,,", {"EUR"}},
        {"jpy", {"JPY"}},
        {"GBP,\u00A0chf\t", {"GBP", "CHF"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCurrencies(c.text), c.expected) << c.text.toStdString();
    }
}

// Only the language before the first - or _ counts, in any case, and languages without their own
// conventions get the standard ones.
TEST(NumberLocaleTest, TagSelectsConventions) {
    struct Case {
        QString tag;
        const NumberLocale* expected;
    };
    const QList<Case> cases{
        {"de", &NumberLocale::german()},
        {"de-AT", &NumberLocale::german()},
        {"de_CH", &NumberLocale::german()},
        {"DE", &NumberLocale::german()},
        {"ar-IQ", &NumberLocale::arabic()},
        {"ckb", &NumberLocale::centralKurdish()},
        {"ckb_IQ", &NumberLocale::centralKurdish()},
        {"fr", &NumberLocale::standard()},
        {"en-US", &NumberLocale::standard()},
        {"", &NumberLocale::standard()},
    };
    for (const auto& c : cases) {
        // The addresses are compared, so of() must return a reference to the shared instance, not
        // to an equal copy.
        EXPECT_EQ(&NumberLocale::of(c.tag), c.expected) << c.tag.toStdString();
    }
    EXPECT_EQ(languageOf("pt_BR-x"), "pt");
}

// symbolOf accepts lower-case codes and has its own symbols for each language. Where a language
// has none, the code itself appears, as with THB in Central Kurdish.
TEST(NumberLocaleTest, SymbolsDifferPerLanguage) {
    struct Case {
        QString code;
        QString de, ar, ckb, other;
    };
    const QList<Case> cases{
        {"usd", "$", "US$", "US$", "$"},
        {"GBP", "£", "UK£", "£", "£"},
        {"JPY", "¥", "JP¥", "JP¥", "¥"},
        {"AUD", "AU$", "AU$", "A$", "A$"},
        {"THB", "฿", "฿", "THB", "THB"},
        {"PHP", "PHP", "PHP", "₱", "₱"},
        {"IQD", "IQD", "د.ع." + RLM, "د.ع." + RLM, "IQD"},
        {"SAR", "SAR", "ر.س." + RLM, "SAR", "SAR"},
        {"DZD", "DZD", "د.ج." + RLM, "DZD", "DZD"},
        {"MXN", "MX$", "MX$", "MX$", "MX$"},
        {"CHF", "CHF", "CHF", "CHF", "CHF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberLocale::german().symbolOf(c.code), c.de) << c.code.toStdString();
        EXPECT_EQ(NumberLocale::arabic().symbolOf(c.code), c.ar) << c.code.toStdString();
        EXPECT_EQ(NumberLocale::centralKurdish().symbolOf(c.code), c.ckb) << c.code.toStdString();
        EXPECT_EQ(NumberLocale::standard().symbolOf(c.code), c.other) << c.code.toStdString();
    }
}

// Zero-decimal currencies are still given in hundredths: 1500 JPY is ¥15. Halves round away from
// zero, so 150 gives ¥2 and -150 gives -¥2, while 49 KRW gives ₩0. The smallest qint64 is included
// because its magnitude doesn't fit in a qint64, so simply negating it would overflow.
TEST(FormatMoneyTest, FullText) {
    struct Case {
        qint64 cents;
        QString currency;
        QString tag;
        QString expected;
    };
    const QList<Case> cases{
        {123456, "EUR", "en", "€1,234.56"},
        {123456, "EUR", "de", "1.234,56" + NBSP + "€"},
        {123456, "EUR", "ar", RLM + "1,234.56" + NBSP + "€"},
        {123456, "EUR", "ckb", "€" + NBSP + "1,234.56"},
        {-123456, "EUR", "en", "-€1,234.56"},
        {-123456, "EUR", "de", "-1.234,56" + NBSP + "€"},
        {-123456, "EUR", "ar", RLM + LRM + "-1,234.56" + NBSP + "€"},
        {-123456, "EUR", "ckb", "-€" + NBSP + "1,234.56"},
        {150000, "CHF", "en", "CHF 1,500.00"},
        {-150000, "CHF", "en", "-CHF 1,500.00"},
        {150000, "CHF", "ckb", "CHF" + NBSP + "1,500.00"},
        {0, "EUR", "en", "€0.00"},
        {0, "JPY", "en", "¥0"},
        {1500, "JPY", "en", "¥15"},
        {1500, "JPY", "ar", RLM + "15" + NBSP + "JP¥"},
        {49, "KRW", "en", "₩0"},
        {50, "KRW", "en", "₩1"},
        {-50, "KRW", "en", "-₩1"},
        {150, "JPY", "en", "¥2"},
        {-150, "JPY", "en", "-¥2"},
        {149, "JPY", "en", "¥1"},
        {100, "xyz", "de", "1,00" + NBSP + "XYZ"},
        {100, "xyz", "en", "XYZ 1.00"},
        {5, "usd", "en", "$0.05"},
        {123456789, "IQD", "ar", RLM + "1,234,568" + NBSP + "د.ع." + RLM},
        {100000000, "USD", "ar", RLM + "1,000,000.00" + NBSP + "US$"},
        {std::numeric_limits<qint64>::max(), "EUR", "en", "€92,233,720,368,547,758.07"},
        {std::numeric_limits<qint64>::min(), "EUR", "en", "-€92,233,720,368,547,758.08"},
        {std::numeric_limits<qint64>::min(), "JPY", "en", "-¥92,233,720,368,547,758"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatMoney(c.cents, c.tag, c.currency), c.expected)
            << c.cents << " " << c.currency.toStdString() << " " << c.tag.toStdString();
    }
    EXPECT_EQ(formatMoney(250, "en"), "€2.50");  // EUR by default
}

// A code must be three ASCII letters but need not be in the table: xyz is accepted above, ÉUR is
// refused here.
TEST(FormatMoneyTest, InvalidCodeIsArgumentError) {
    for (const QString& code :
         {QString("EURO"), QString("EU"), QString(""), QString("E1R"), QString("ÉUR")}) {
        try {
            formatMoney(100, "en", code);
            // Reached only if formatMoney did not throw.
            ADD_FAILURE() << "no error for " << code.toStdString();
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), "currency");
            EXPECT_EQ(error.message(), "not a 3-letter ISO 4217 code");
            // The error carries the rejected text exactly as it was passed.
            EXPECT_EQ(error.value(), code);
        }
        // formatMoneyParts takes the currency before the tag and formatMoney after it. Both are
        // strings, so the compiler won't notice a swap.
        EXPECT_THROW(formatMoneyParts(100, code, "en"), ArgumentError);
    }
}

// The parts are the whole number with any leading sign and symbol, the fraction with its
// separator, and a trailing symbol. A zero fraction is left out: 123400 in German gives 1.234 and
// an empty middle part. Without decimals, a trailing symbol joins the first part, as JPY in German
// shows.
TEST(FormatMoneyTest, Parts) {
    struct Case {
        qint64 cents;
        QString currency;
        QString tag;
        MoneyParts expected;
    };
    const QList<Case> cases{
        {0, "EUR", "en", {"€0", "", ""}},
        {123456, "EUR", "de", {"1.234", ",56", NBSP + "€"}},
        {123400, "EUR", "de", {"1.234", "", NBSP + "€"}},
        {123450, "EUR", "en", {"€1,234", ".50", ""}},
        {123456, "JPY", "de", {"1.235" + NBSP + "¥", "", ""}},
        {-5, "USD", "ckb", {"-US$" + NBSP + "0", ".05", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatMoneyParts(c.cents, c.currency, c.tag), c.expected)
            << formatMoneyParts(c.cents, c.currency, c.tag).toString().toStdString();
    }
    EXPECT_EQ((MoneyParts{"€1", ".50", ""}).toString(), "MoneyParts(€1|.50|)");
}

// No symbol is added, but the currency still sets the decimals: 123456789 in HUF is 1234567.89,
// shown rounded as 1.234.568. Arabic puts an LRM before the minus, without the leading RLM of
// formatMoney.
TEST(FormatAmountTest, GroupedPlainNumber) {
    struct Case {
        qint64 cents;
        QString currency;
        QString tag;
        QString expected;
    };
    const QList<Case> cases{
        {999, "EUR", "en", "9.99"},
        {100000, "EUR", "en", "1,000.00"},
        {99999, "EUR", "en", "999.99"},
        {-123456, "EUR", "ar", LRM + "-1,234.56"},
        {-123456, "EUR", "de", "-1.234,56"},
        {123456789, "EUR", "ckb", "1,234,567.89"},
        {123456789, "HUF", "de", "1.234.568"},
        {-1, "EUR", "en", "-0.01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatAmount(c.cents, c.currency, c.tag), c.expected) << c.cents;
    }
}

TEST(FormatAmountTest, InputPrefill) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double cents;
        QString currency;
        QString tag;
        QString expected;
    };
    // A zero-decimal currency shows decimals here when the amount isn't whole, so no cents get
    // lost: 1550 JPY is 15.50. NaN and infinities read as zero, while negative zero keeps its
    // sign. Rounding can carry into a new digit: 99999.9 cents are 999.999 and give 1000.00.
    const QList<Case> doubles{
        {1500.0, "EUR", "en", "15.00"},
        {1500.0, "EUR", "de", "15,00"},
        {1500.0, "JPY", "en", "15"},
        {1550.0, "JPY", "en", "15.50"},
        {0.5, "EUR", "en", "0.01"},  // 0.005 rounds half up
        {0.4, "EUR", "en", "0.00"},
        {1234.5, "EUR", "de", "12,35"},  // 12.345 is exactly "12.345" in shortest form
        {100.5, "EUR", "en", "1.01"},
        {99999.9, "EUR", "en", "1000.00"},
        {-0.0, "EUR", "en", "-0.00"},
        {-250.0, "EUR", "ar", LRM + "-2.50"},
        {nan, "EUR", "en", "0.00"},
        {inf, "JPY", "en", "0"},
        {-inf, "EUR", "de", "0,00"},
        {1e22, "EUR", "en", "100000000000000000000.00"},
        // The shortest form first, then its exponent written out: not the binary value's digits.
        {5.039300762290289e+20, "EUR", "en", "5039300762290289000.00"},
        {1.2345678901234567e+25, "EUR", "en", "123456789012345670000000.00"},
        {1e-7, "EUR", "en", "0.00"},
    };
    for (const auto& c : doubles) {
        EXPECT_EQ(formatAmountInput(c.cents, c.currency, c.tag), c.expected) << c.cents;
    }
    // Whole-number amounts follow the same rules as the doubles above.
    EXPECT_EQ(formatAmountInput(1500, "EUR", "en"), "15.00");
    EXPECT_EQ(formatAmountInput(1550, "JPY", "de"), "15,50");
    EXPECT_EQ(formatAmountInput(qint64{123456789}, "EUR", "en"), "1234567.89");  // no grouping
    EXPECT_EQ(formatAmountInput(-1500, "JPY", "ar"), LRM + "-15");
}

TEST(FormatHelpersTest, GroupAndSymbolClasses) {
    using detail::groupDigits;
    // Groups are counted from the right, and a length divisible by three gets no leading
    // separator. An empty separator leaves the digits as they are.
    EXPECT_EQ(groupDigits("123", "."), "123");
    EXPECT_EQ(groupDigits("1234567", "."), "1.234.567");
    EXPECT_EQ(groupDigits("123456", ","), "123,456");
    EXPECT_EQ(groupDigits("1234567", ""), "1234567");

    using detail::isSymbolOrSpace;
    for (const char32_t c : {U' ', U'$', U'~', U'£', U'¥', U'×', U'€', U'₩', U'\u20C0', U'\u060B', U'\uFDFC',
                             U'\uFFE6', U'\u2000', U'\u3000'}) {
        EXPECT_TRUE(isSymbolOrSpace(c)) << static_cast<int>(c);
    }
    // These sit close to accepted characters: U+20C1 directly follows the accepted U+20C0, and the
    // direction marks U+200E and U+200F are not spaces although U+2000 is.
    for (const char32_t c : {U'A', U'1', U'.', U'-', U'#', U'\u0080', U'\u00A1', U'\u200E', U'\u200F',
                             U'\u20C1', U'\u062F', U'\U0001F4B0'}) {
        EXPECT_FALSE(isSymbolOrSpace(c)) << static_cast<int>(c);
    }
}
