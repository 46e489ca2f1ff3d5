/*
 * Checks how a parsed message becomes text: which plural or select branch is taken, how numbers
 * print, and when directional isolates are put round a value. The formatting checks go through one
 * helper that parses and formats with both isolation flags off, while the isolation test calls
 * format itself to set them. The last tests ask the plural rules directly for a number's category.
 * An argument that is missing, or that a plural cannot read as a number, brings back the raw
 * source of its placeholder or choice.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <limits>

#include "l10n/src/engine/icu_message.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

// U+2068 opens an isolate that takes its direction from its first strong character, U+2069 closes
// it, and U+200E is the left-to-right mark. None of them is visible in a failure message.
const QString kFsi(QChar(0x2068));
const QString kPdi(QChar(0x2069));
const QString kLrm(QChar(0x200E));

using tobrix::test::u;

QString fmt(const char* source, const IcuArgs& args, const char* locale = "en") {
    return IcuMessage::parse(u(source)).format(args, false, false, u(locale));
}

const char* kItems = "{n, plural, one {# item} other {# items}}";

struct FormatCase {
    const char* locale;
    IcuValue n;
    const char* expected;
};

class PluralFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PluralFormatTest, ChoosesBranchAndPrintsNumber) {
    const auto& c = GetParam();
    EXPECT_EQ(fmt(kItems, {{"n", c.n}}, c.locale), u(c.expected));
}

// The category goes by magnitude, so -1 takes one. The # keeps at most three decimals and drops
// trailing zeros: 1234.5678 prints as 1,234.568, 3.0001 as 3, and -0.0001 as 0 without a minus
// sign. Text that reads as a number counts as that number, even with spaces round it.
INSTANTIATE_TEST_SUITE_P(
    Items, PluralFormatTest,
    ::testing::Values(
        FormatCase{"en", 1, "1 item"}, FormatCase{"en", 0, "0 items"}, FormatCase{"en", 1000, "1,000 items"},
        FormatCase{"en", 999, "999 items"}, FormatCase{"en", 1234567, "1,234,567 items"},
        FormatCase{"en", 2.5, "2.5 items"}, FormatCase{"en", -1, "-1 item"}, FormatCase{"en", 1.0, "1 item"},
        FormatCase{"en", " 3 ", "3 items"}, FormatCase{"en", "2.50", "2.5 items"},
        FormatCase{"en", 1234.5678, "1,234.568 items"}, FormatCase{"en", 3.0001, "3 items"},
        FormatCase{"en", -0.0001, "0 items"}, FormatCase{"en", 1e21, "1,000,000,000,000,000,000,000 items"},
        FormatCase{"en", std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808 items"},
        FormatCase{"en", std::numeric_limits<double>::infinity(), "Infinity items"},
        FormatCase{"de", 1234.5, "1.234,5 items"}, FormatCase{"de-AT", -1234, "-1.234 items"},
        FormatCase{"ar", -1234, "\u200E-1,234 items"}, FormatCase{"ckb", 1, "1 item"}));

// Infinity still prints, but NaN, as a double or as text, has no usable value. The whole choice
// then returns as source rather than falling to its other branch.
TEST(PluralFormat, MissingOrUnreadableNumberShowsTheRawChoice) {
    EXPECT_EQ(fmt(kItems, {{"n", "abc"}}), u(kItems));
    EXPECT_EQ(fmt(kItems, {}), u(kItems));
    EXPECT_EQ(fmt(kItems, {{"n", IcuValue()}}), u(kItems));
    EXPECT_EQ(fmt(kItems, {{"n", std::nan("")}}), u(kItems));
    EXPECT_EQ(fmt(kItems, {{"n", "NaN"}}), u(kItems));
}

TEST(PluralFormat, ExactBranchWinsOverCategory) {
    // Exact selectors compare as numbers, so =2.0 matches the integer 2 and =0 matches 0.0. For 1
    // there is no exact branch, and the category one decides.
    const char* source = "{n, plural, =0 {none} one {one} =2.0 {pair} other {#}}";
    EXPECT_EQ(fmt(source, {{"n", 0}}), u("none"));
    EXPECT_EQ(fmt(source, {{"n", 1}}), u("one"));
    EXPECT_EQ(fmt(source, {{"n", 2}}), u("pair"));
    EXPECT_EQ(fmt(source, {{"n", 0.0}}), u("none"));
    EXPECT_EQ(fmt(source, {{"n", 5}}), u("5"));
    // A selector with no number after = matches nothing, yet does not make the message malformed.
    EXPECT_EQ(fmt("{n, plural, =x {bad} other {ok}}", {{"n", 0}}), u("ok"));
}

TEST(PluralFormat, FallsBackToOtherWhenTheCategoryHasNoBranch) {
    // In Arabic 3 is few; with no such branch the choice goes to other, which the parser requires
    // to be there.
    EXPECT_EQ(fmt("{n, plural, one {one} other {# other}}", {{"n", 3}}, "ar"), u("3 other"));
}

TEST(SelectFormat, ChoosesByTextAndKeepsEnclosingNumber) {
    const char* source = "{g, select, a {A} other {B}}";
    EXPECT_EQ(fmt(source, {{"g", "a"}}), u("A"));
    EXPECT_EQ(fmt(source, {{"g", "x"}}), u("B"));
    EXPECT_EQ(fmt(source, {}), u(source));
    // Select compares text, and 3.0 becomes "3" before the comparison.
    EXPECT_EQ(fmt("{g, select, 3 {three} other {B}}", {{"g", 3.0}}), u("three"));
    // Inside the select, # still stands for n of the enclosing plural.
    EXPECT_EQ(fmt("{n, plural, other {{g, select, a {# for A} other {#}}}}", {{"n", 1500}, {"g", "a"}}, "de"),
              u("1.500 for A"));
}

TEST(PluralFormat, HashRoundsHalfAwayFromZero) {
    // On the exact binary value: 2.0625 is a true tie, 1.0005 lies just below one, 2.0615 above.
    const std::pair<double, const char*> values[] = {
        {2.0625, "2.063"}, {-2.0625, "-2.063"}, {2.0615, "2.062"},
        {0.9995, "1"},     {1.0005, "1"},       {9.9999, "10"},
    };
    for (const auto& [value, text] : values) {
        // A carry may run through the whole number: 9.9999 rounds to 10.000 and prints as 10.
        EXPECT_EQ(fmt("{n, plural, other {#}}", {{"n", value}}), u(text)) << text;
    }
}

// Unlike #, a plain placeholder neither groups digits nor cuts to three decimals. A number style
// is accepted but changes nothing, so 1234 prints without a comma. Without an argument the
// placeholder returns exactly as written, spaces and style included, and of two values for one key
// the later wins.
TEST(PlaceholderFormat, PrintsValuesOrTheRawPlaceholder) {
    EXPECT_EQ(fmt("{x}", {{"x", 3.0}}), u("3"));
    EXPECT_EQ(fmt("{x}", {{"x", 2.25}}), u("2.25"));
    EXPECT_EQ(fmt("{x}", {{"x", -0.0}}), u("0"));
    EXPECT_EQ(fmt("{x}", {{"x", 1e-7}}), u("1e-7"));
    // Plain decimals from 1e-6 up, however large, never an exponent.
    const std::pair<double, const char*> values[] = {
        {98765.4321, "98765.4321"},
        {123456.789, "123456.789"},
        {1234567.5, "1234567.5"},
        {-1234567.25, "-1234567.25"},
        {12345678901234.56, "12345678901234.56"},
        {1e15 + 0.5, "1000000000000000.5"},
        {0.000001, "0.000001"},
        {1.5e-7, "1.5e-7"},
    };
    for (const auto& [value, text] : values) {
        EXPECT_EQ(fmt("{x}", {{"x", value}}), u(text)) << text;
    }
    EXPECT_EQ(fmt("{x}", {{"x", 42}}), u("42"));
    EXPECT_EQ(fmt("Hi {name}!", {}), u("Hi {name}!"));
    EXPECT_EQ(fmt("{ name , number , ::currency/EUR }", {}), u("{ name , number , ::currency/EUR }"));
    EXPECT_EQ(fmt("{n, number}", {{"n", 1234}}), u("1234"));
    EXPECT_EQ(fmt("{a}{a}", {{"a", "x"}}), u("xx"));
    EXPECT_EQ(fmt("{a}", {{"a", "x"}, {"a", "y"}}), u("y"));
}

TEST(IsolationModes, WrapValuesAndNumbers) {
    const IcuMessage hi = IcuMessage::parse(u("Hi {name}"));
    const IcuArgs anna{{"name", "Anna"}};
    const IcuArgs arabic{{"name", u("علي")}};
    // The first flag wraps a non-empty value whatever its script; the second wraps only one with
    // right-to-left letters. A raw placeholder gets no isolates.
    EXPECT_EQ(hi.format(anna, true, false, "ar"), u("Hi ") + kFsi + u("Anna") + kPdi);
    EXPECT_EQ(hi.format({{"name", ""}}, true, false, "ar"), u("Hi "));
    EXPECT_EQ(hi.format(anna, false, true, "en"), u("Hi Anna"));
    EXPECT_EQ(hi.format(arabic, false, true, "en"), u("Hi ") + kFsi + u("علي") + kPdi);
    EXPECT_EQ(hi.format(arabic, false, false, "en"), u("Hi علي"));
    EXPECT_EQ(hi.format({}, true, false, "ar"), u("Hi {name}"));

    const IcuMessage items = IcuMessage::parse(u(kItems));
    EXPECT_EQ(items.format({{"n", 2}}, true, false, "ar"), kFsi + u("2") + kPdi + u(" items"));
    EXPECT_EQ(items.format({{"n", 2}}, false, true, "en"), u("2 items"));
    // The left-to-right mark of the Arabic minus is not a right-to-left letter.
    EXPECT_EQ(items.format({{"n", -3}}, false, true, "ar"), kLrm + u("-3 items"));
}

struct PluralRow {
    const char* locale;
    const char* categories;  // for 0, 1, 2, 3, 11, 100, 101, 102
};

class PluralRulesTest : public ::testing::TestWithParam<PluralRow> {};

TEST_P(PluralRulesTest, CategoriesOfTheSampleNumbers) {
    const qint64 numbers[] = {0, 1, 2, 3, 11, 100, 101, 102};
    QStringList got;
    for (qint64 n : numbers) {
        got << pluralCategoryName(pluralCategory(u(GetParam().locale), n));
    }
    EXPECT_EQ(got.join(u' '), u(GetParam().categories));
}

INSTANTIATE_TEST_SUITE_P(Languages, PluralRulesTest,
                         ::testing::Values(PluralRow{"en", "other one other other other other other other"},
                                           PluralRow{"de", "other one other other other other other other"},
                                           PluralRow{"ckb", "other one other other other other other other"},
                                           PluralRow{"fr", "other one other other other other other other"},
                                           PluralRow{"ar", "zero one two few many other other other"},
                                           PluralRow{"ar-EG", "zero one two few many other other other"}));

TEST(PluralRules, ArabicEdgeNumbers) {
    struct Row {
        IcuNumber n;
        PluralCategory expected;
    };
    // By the last two digits, 3 to 10 are few and 11 to 99 many, so 103 counts by its 3 and 111 by
    // its 11. The sign is ignored. The lowest qint64 has the magnitude 9223372036854775808, which
    // ends in 08 and is few; negating it as a qint64 would overflow.
    const Row rows[] = {{qint64(10), PluralCategory::few},
                        {qint64(99), PluralCategory::many},
                        {qint64(103), PluralCategory::few},
                        {qint64(111), PluralCategory::many},
                        {qint64(200), PluralCategory::other},
                        {1.5, PluralCategory::other},
                        {qint64(-2), PluralCategory::two},
                        {2.0, PluralCategory::two},
                        {1e20, PluralCategory::other},
                        {std::numeric_limits<double>::infinity(), PluralCategory::other},
                        {std::numeric_limits<qint64>::min(), PluralCategory::few}};
    for (const Row& row : rows) {
        EXPECT_EQ(pluralCategory("ar", row.n), row.expected) << icuHashText("en", row.n).toStdString();
    }
}

TEST(PluralRules, OneForEveryMagnitudeOfOneOutsideArabic) {
    EXPECT_EQ(pluralCategory("en", qint64(-1)), PluralCategory::one);
    EXPECT_EQ(pluralCategory("de", 1.0), PluralCategory::one);
    EXPECT_EQ(pluralCategory("en", 1.5), PluralCategory::other);
}

}  // namespace
}  // namespace tobrix::l10n
