/*
 * Checks how typed text turns into numbers and amounts: white space trimming and number conversion
 * by JavaScript rules, the clean-up of raw amount input, its parsing to whole cents, and the edit
 * formatter that cleans a field while keeping the caret in place. Most tests walk a table of
 * inputs and expected results and print the input on failure, so a new rule usually needs just a
 * new row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "core/src/format/amount_input.h"
#include "core/src/format/js_number.h"

using namespace tobrix::core;

TEST(JsNumberTest, TrimUsesEcmaScriptWhiteSpace) {
    // The no-break space, the byte order mark and the line separator count as white space at both
    // ends, while the space inside "ab c" stays.
    EXPECT_EQ(jsTrim(" \t\n\u00A0\u2003\u3000\uFEFFab c\u2028\u000B"), "ab c");
    EXPECT_EQ(jsTrim("\u0085x\u200B"), "\u0085x\u200B");  // NEL and zero-width space are not white space
    EXPECT_EQ(jsTrim("   "), "");
    EXPECT_EQ(jsTrim(""), "");
}

TEST(JsNumberTest, Conversion) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QString text;
        double expected;  // NaN means NaN
    };
    // Blank text converts to 0 rather than NaN. A sign is accepted before decimal digits but not
    // before a prefix, so "0x1F" is 31 and "-0x10" is NaN.
    const QList<Case> cases{
        {" 42 ", 42},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0o17", 15},
        {"0b101", 5},
        {"0b102", NAN},
        {"0o8", NAN},
        {"+.5", 0.5},
        {"5.e2", 500},
        {"5.", 5},
        {"-.5e-1", -0.05},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0},
        {"0.000001e-320", 0},
        {"1_000", NAN},
        {"-0x10", NAN},
        {"+0x10", NAN},
        {"", 0},
        {" \n ", 0},
        {"Infinity", inf},
        {"+Infinity", inf},
        {"-Infinity", -inf},
        {"infinity", NAN},
        {"1.2.3", NAN},
        {"12abc", NAN},
        {".", NAN},
        {"e5", NAN},
        {"1e", NAN},
        {"٣", NAN},
        {"0.1", 0.1},
        {"9007199254740993", 9007199254740992.0},                      // ties to even
        {"0x20000000000001", 9007199254740992.0},                      // 2^53 + 1, ties to even
        {"0x20000000000003", 9007199254740996.0},                      // 2^53 + 3, ties to even (up)
        {"0x" + QString(300, QLatin1Char('f')), inf},                  // beyond the double range
        {"0x000000000000000000000000000000000000000000000000001", 1},  // leading zeros
    };
    for (const auto& c : cases) {
        const double v = jsNumber(c.text);
        // NaN compares unequal even to itself, so EXPECT_EQ could not pass for these rows.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(v)) << c.text.toStdString() << " gave " << v;
        } else {
            EXPECT_EQ(v, c.expected) << c.text.toStdString();
        }
    }
    // -0.0 == 0.0 holds, so the sign bit has to be tested to tell the two zeros apart.
    EXPECT_TRUE(std::signbit(jsNumber("-0")));
    EXPECT_FALSE(std::signbit(jsNumber("0")));
}

TEST(AmountInputTest, Normalize) {
    struct Case {
        QString text;
        QString expected;
    };
    // A minus survives once and only as the first kept character: "a-b-1" becomes "-1", but ".-5"
    // becomes ".5" because the point came first. Arabic separators turn into "." or ",".
    const QList<Case> cases{
        {"\u0661\u0662\u066B\u0665", "12.5"},
        {"--5", "-5"},
        {"5-", "5"},
        {"US$ 1,000.50", "1,000.50"},
        {"\u22123", "-3"},
        {"\u06F1\u06F2\u066C\u06F3\u06F4\u06F5", "12,345"},
        {"1\u060C5", "1,5"},
        {"a-b-1", "-1"},
        {".-5", ".5"},
        {"\U0001D7D9x", ""},  // a mathematical digit one (outside the BMP) is dropped whole
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeAmountInput(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(AmountInputTest, ParseToCents) {
    const std::optional<qint64> none;
    struct Case {
        QString text;
        std::optional<qint64> expected;
    };
    // The last separator is the decimal one, even when it stands alone: "1.234.567" is read as
    // 1234.567 and rounds to 123457 cents, and "1,234" is 1.234, thus 123 cents. "1.005" gives 100
    // because the nearest double lies just below 1.005. Arabic digits give no value here, although
    // normalizeAmountInput maps them.
    const QList<Case> cases{
        {"", none},
        {" \t\u00A0", none},
        {"-", none},
        {"abc", none},
        {"12", 1200},
        {".5", 50},
        {"12.", 1200},
        {"€ 12,50", 1250},
        {"1 234,5", 123450},
        {"1\u00A0234,5", 123450},
        {"1.234.567", 123457},
        {"1.234,56", 123456},
        {"1,234.56", 123456},
        {"12,5", 1250},
        {"1,234", 123},
        {"-5", none},
        {"1-2", none},
        {"--5", none},
        {"0", 0},
        {"-0", 0},
        {"\u0665", none},
        {"1.005", 100},
        {"0.015", 2},
        {"1.234", 123},
        {"90071992547409.89", 9007199254740990},  // the largest amounts still below 2^53
        {"90071992547409.9", none},               // rounds to 2^53 in double
        {"9007199254740991", none},
        {"99999999999999999999999", none},
        {"1e5", 1500},  // the letter is dropped: "15"
        {".", none},
        {",", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseAmountToCents(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(AmountInputTest, FormatterCleansAndMapsCaret) {
    const AmountInputFormatter formatter;
    // The same earlier value serves each row, so the expected results depend on the new input
    // alone.
    const TextEditValue old{"12", 2, 2};
    struct Case {
        TextEditValue input;
        TextEditValue expected;
    };
    // The caret moves back by the number of characters removed before it: in "12-3" position 4
    // becomes 3. Positions of -1 or past the end land at the end of the cleaned text.
    const QList<Case> cases{
        {{"12-3", 4, 4}, {"123", 3, 3}},
        {{"\u0661\u0662", 1, 1}, {"12", 1, 1}},
        {{"12.5", 4, 4, 0, 4}, {"12.5", 4, 4, 0, 4}},  // clean text passes unchanged
        {{"-12", 3, 3}, {"12", 2, 2}},
        {{"1a2", -1, -1}, {"12", 2, 2}},
        {{"1a2", 99, 99}, {"12", 2, 2}},
        {{"a12", 0, 2, 0, 3}, {"12", 0, 0}},
        {{"\u0661\u066B\u0665\u0660", 2, 2}, {"1.50", 2, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.formatEditUpdate(old, c.input), c.expected) << c.input.text.toStdString();
    }
}
