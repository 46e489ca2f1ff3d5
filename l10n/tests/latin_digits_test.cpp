/*
 * Covers turning Arabic and Persian digits into Latin ones, grouping integers by thousands, and an
 * input formatter that cleans text while it is typed. The formatter cases build an edited value,
 * pass it through, and compare both the text and the caret. An edit that changes nothing must keep
 * its selection and composing range.
 */
#include <gtest/gtest.h>

#include <limits>

#include "l10n/src/engine/latin_digits.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using tobrix::test::u;

TEST(ToLatinDigits, ConvertsDigitsAndSeparatorsOnly) {
    EXPECT_EQ(toLatinDigits(u("١٢٣")), u("123"));
    EXPECT_EQ(toLatinDigits(u("۱۲۳")), u("123"));
    EXPECT_EQ(toLatinDigits(u("١٬٢٣٤٫٥")), u("1,234.5"));
    EXPECT_EQ(toLatinDigits(u("abc عربي 😀 ٩")), u("abc عربي 😀 9"));
    EXPECT_EQ(toLatinDigits(u("")), u(""));
    // A low surrogate without its partner passes through untouched, and the digit after it is
    // still converted.
    const QString lone = QString(QChar(0xDC00)) + u("٠");
    EXPECT_EQ(toLatinDigits(lone), QString(QChar(0xDC00)) + u("0"));
}

// The sign does not count towards a group, so -999 gets no comma.
TEST(GroupDigits, CommasBetweenGroupsOfThree) {
    struct Row {
        qint64 value;
        const char* expected;
    };
    const Row rows[] = {{0, "0"},
                        {999, "999"},
                        {1000, "1,000"},
                        {1234567, "1,234,567"},
                        {-1234, "-1,234"},
                        {-999, "-999"},
                        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"}};
    for (const Row& row : rows) {
        EXPECT_EQ(groupDigits(row.value), u(row.expected));
    }
}

TextEditingValue typed(const char* text, int caret) {
    return TextEditingValue{u(text), caret, caret, -1, -1};
}

struct EditCase {
    LatinDigitsInputFormatter formatter;
    TextEditingValue input;
    const char* text;
    int caret;
};

class LatinDigitsFormatterTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(LatinDigitsFormatterTest, CleansAndPlacesTheCaret) {
    const auto& c = GetParam();
    const TextEditingValue out = c.formatter.formatEditUpdate(TextEditingValue{}, c.input);
    EXPECT_EQ(out.text, u(c.text));
    EXPECT_EQ(out.selectionBase, c.caret);
    EXPECT_EQ(out.selectionExtent, c.caret);
    // Every case in the table alters the text, and the old composing range would no longer fit it,
    // so it is cleared.
    EXPECT_EQ(out.composingStart, -1);
}

constexpr LatinDigitsInputFormatter kPlain;
// The arguments are digits only, leading minus allowed, and maximum length.
constexpr LatinDigitsInputFormatter kDigits(true, false, std::nullopt);
constexpr LatinDigitsInputFormatter kSigned(true, true, std::nullopt);

// The caret lands after the characters kept from before it: in 12x3 with caret 3 the x goes,
// leaving 2. A caret of -1 goes to the end, and one past the end is clamped. A minus survives only
// in front, U+2212 becomes the ASCII one, and it counts towards the length: -12345 cut to 4 is
// -123.
INSTANTIATE_TEST_SUITE_P(
    Edits, LatinDigitsFormatterTest,
    ::testing::Values(EditCase{kPlain, typed("ab١٢-", 5), "ab12-", 5},
                      EditCase{kDigits, typed("12x3", 3), "123", 2},
                      EditCase{kSigned, typed("--5", 3), "-5", 2},
                      EditCase{kSigned, typed("\u22125", 2), "-5", 2},
                      EditCase{kSigned, typed(" -5", 3), "-5", 2}, EditCase{kSigned, typed("5-", 2), "5", 1},
                      EditCase{kDigits, typed("-5", 2), "5", 1},
                      EditCase{LatinDigitsInputFormatter(true, false, 4), typed("123456", 6), "1234", 4},
                      EditCase{LatinDigitsInputFormatter(true, true, 4), typed("-12345", 6), "-123", 4},
                      EditCase{kDigits, typed("1a2", -1), "12", 2},
                      EditCase{kDigits, typed("a1", 99), "1", 1}, EditCase{kDigits, typed("٣x", 1), "3", 1}));

TEST(LatinDigitsFormatter, UnchangedTextComesBackAsIs) {
    const TextEditingValue value{u("123"), 1, 2, 0, 3};
    EXPECT_EQ(kDigits.formatEditUpdate(TextEditingValue{}, value), value);
    EXPECT_EQ(kPlain.formatEditUpdate(TextEditingValue{}, TextEditingValue{u("abc"), 1, 1, 0, 2}),
              (TextEditingValue{u("abc"), 1, 1, 0, 2}));
}

}  // namespace
}  // namespace tobrix::l10n
