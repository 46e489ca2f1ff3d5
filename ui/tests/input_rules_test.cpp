/*
 * Table tests for the rules that text passes through while it is typed: length limit, clean-up of
 * unwanted characters, per-kind conversion, and the reading of grouped amounts. A formatter
 * receives the value before and after an edit and returns the value to show, with text and caret
 * together. The first tests take the rules one at a time, and a later one chains them through
 * fieldFormatters to pin their order. Lengths and caret positions count UTF-16 code units
 * throughout.
 */
#include <gtest/gtest.h>

#include "testing/utf8.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/field_rules.h"
#include "ui/src/input/input_formatters.h"

namespace tobrix::ui {
namespace {

using tobrix::test::u;

// The default of -2 puts the caret at the end of the text. It is not -1 because that value means
// no selection at all.
TextEditingValue caret(const QString& text, int at = -2) {
    TextEditingValue v;
    v.text = text;
    v.selectionBase = v.selectionExtent = at == -2 ? static_cast<int>(text.size()) : at;
    return v;
}

TextEditingValue selection(const QString& text, int base, int extent) {
    TextEditingValue v;
    v.text = text;
    v.selectionBase = base;
    v.selectionExtent = extent;
    return v;
}

TEST(Utf16LengthLimit, EditsAgainstTheLimit) {
    struct Case {
        const char* name;
        TextEditingValue oldValue;
        TextEditingValue newValue;
        QString text;
        int caret;
    };
    // Four units with the last two still being composed, which is over the limit of 3 used below.
    TextEditingValue composing = caret(QStringLiteral("abcd"));
    composing.composingStart = 2;
    composing.composingEnd = 4;
    // Cuts fall between whole characters. "ab" plus the emoji is 4 units and a cut at 3 would
    // split the pair, so 2 remain; likewise an accent is not parted from its letter. The paste
    // over a selection must give "wxy", where a plain refusal would have given back "abc".
    const Case cases[] = {
        {"within the limit", caret(QStringLiteral("ab")), caret(QStringLiteral("abc")), QStringLiteral("abc"),
         3},
        {"an emoji that would cross the limit goes whole", caret(QString()), caret(u("ab😀")),
         QStringLiteral("ab"), 2},
        {"typing at the limit is refused", caret(QStringLiteral("abc")), caret(QStringLiteral("abcd")),
         QStringLiteral("abc"), 3},
        {"typing at the limit over a selection replaces it", selection(QStringLiteral("abc"), 1, 3),
         caret(QStringLiteral("ax")), QStringLiteral("ax"), 2},
        {"a paste over a selection is cut", selection(QStringLiteral("abc"), 0, 3),
         caret(QStringLiteral("wxyz")), QStringLiteral("wxy"), 3},
        {"an input method still composing is left alone", caret(QStringLiteral("abc")), composing,
         QStringLiteral("abcd"), 4},
        {"a combining mark stays with its letter", caret(QString()), caret(u("xae\u0301")),
         QStringLiteral("xa"), 2},
        {"the caret is clamped to the cut text", caret(QString()), caret(QStringLiteral("abcdef"), 5),
         QStringLiteral("abc"), 3},
        {"a caret inside stays", caret(QString()), caret(QStringLiteral("abcdef"), 1), QStringLiteral("abc"),
         1},
        {"no selection puts the caret at the end", caret(QString()),
         selection(QStringLiteral("abcdef"), -1, -1), QStringLiteral("abc"), 3},
    };
    const Utf16LengthLimitFormatter limit(3);
    for (const Case& c : cases) {
        const TextEditingValue r = limit.format(c.oldValue, c.newValue);
        EXPECT_EQ(r.text, c.text) << c.name;
        // Base and extent are both compared with the one caret, so the result must be a collapsed
        // selection.
        EXPECT_EQ(r.selectionBase, c.caret) << c.name;
        EXPECT_EQ(r.selectionExtent, c.caret) << c.name;
    }
}

TEST(Utf16LengthLimit, TruncateKeepsWholeClusters) {
    const QString family = u("👨\u200D👩\u200D👧");  // one cluster, 8 code units
    // With the leading letter the text is 9 units. A limit of 8 has no room for the whole cluster
    // and leaves just "a", while 9 keeps everything.
    EXPECT_EQ(Utf16LengthLimitFormatter::truncate(QStringLiteral("a") + family, 8), QStringLiteral("a"));
    EXPECT_EQ(Utf16LengthLimitFormatter::truncate(QStringLiteral("a") + family, 9),
              QStringLiteral("a") + family);
    // Each flag is two regional indicators of 2 units, 4 in all. A limit of 6 would cut into the
    // second flag, so one flag remains.
    EXPECT_EQ(Utf16LengthLimitFormatter::truncate(u("🇩🇪🇮🇶"), 6), u("🇩🇪"));
    EXPECT_EQ(Utf16LengthLimitFormatter::truncate(QStringLiteral("abc"), 0), QString());
}

TEST(InputHygiene, CleansWhatCannotBelongInATypedText) {
    struct Case {
        const char* name;
        QString input;
        bool multiLine;
        QString expected;
    };
    // A lone surrogate has no valid UTF-8 form, so it is built from its code unit rather than
    // written in a u() literal.
    const QChar lone(0xD83D);
    // The first literal is split because a hex escape takes in all the hex digits that follow, and
    // the letters b and c are such digits. In the line break cases a carriage return with its line
    // feed counts as one break. A tab becomes a space in one line but stays in several.
    const Case cases[] = {
        {"control characters go",
         u("a\x01"
           "b\x7f"
           "c\u0085d"),
         false, QStringLiteral("abcd")},
        {"bidi overrides and isolates go", u("\u202Eevil\u202C \u2066x\u2069"), false,
         QStringLiteral("evil x")},
        {"direction marks and joiners stay", u("a\u200Fb\u200Dc\u061C"), false, u("a\u200Fb\u200Dc\u061C")},
        {"a lone high surrogate goes", QStringLiteral("a") + lone + QStringLiteral("b"), false,
         QStringLiteral("ab")},
        {"a lone low surrogate goes", QStringLiteral("a") + QChar(0xDE00) + QStringLiteral("b"), false,
         QStringLiteral("ab")},
        {"a pair stays", u("a😀b"), false, u("a😀b")},
        {"line breaks become spaces in one line", u("a\r\nb\nc\u2028d\te"), false,
         QStringLiteral("a b c d e")},
        {"line breaks stay in several lines", u("a\r\nb\rc\u2029d\te"), true, u("a\nb\nc\nd\te")},
        {"non-characters go", u("a\uFFFEb\uFDD0c"), false, QStringLiteral("abc")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanTypedText(c.input, c.multiLine), c.expected) << c.name;
    }
    // The caret keeps its place in the cleaned text; a clean text comes back untouched.
    const TextInputFormatter hygiene = inputHygieneFormatter(false);
    // The caret at 4 stands behind two letters and two removed marks, so it moves to 2, still
    // between b and c.
    const TextEditingValue r = hygiene(caret(QString()), caret(u("\u202Eab\u202Ccd"), 4));
    EXPECT_EQ(r.text, QStringLiteral("abcd"));
    EXPECT_EQ(r.selectionExtent, 2);
    const TextEditingValue clean = selection(QStringLiteral("abc"), 0, 2);
    // The whole value is compared, so the selected range from 0 to 2 has to survive as well.
    EXPECT_EQ(hygiene(caret(QString()), clean), clean);
}

// Records what the caller's formatter was handed, and upper-cases it.
struct UpperCaser {
    // A pointer, so that copies of this formatter held by a chain still write to the test's
    // string. That string has to outlive the chain.
    QString* seen;
    TextEditingValue operator()(const TextEditingValue&, const TextEditingValue& v) const {
        *seen = v.text;
        TextEditingValue r = v;
        r.text = v.text.toUpper();
        return r;
    }
};

TEST(FieldFormatters, KindRuleThenCallerThenLimit) {
    struct Case {
        const char* name;
        FieldKind kind;
        std::optional<int> maxLength;
        QString typed;
        QString callerSaw;
        QString shown;
    };
    // The middle text is what the caller's formatter received and shows which rules ran before it.
    // In the first case it sees all of "12ab", and the limit of 3 cuts "12AB" to "12A" afterwards.
    // For digits the kind's own rule has already cut seven digits to six. In the text case the
    // override mark is gone before the caller runs.
    const Case cases[] = {
        {"code: digits converted, then the caller, then the limit", FieldKind::code, 3, u("١٢ab"),
         QStringLiteral("12ab"), QStringLiteral("12A")},
        {"digits: converted and cut by the kind rule", FieldKind::digits, 6, u("١٢٣٤٥٦٧"),
         QStringLiteral("123456"), QStringLiteral("123456")},
        {"signed number: U+2212 becomes a minus", FieldKind::signedNumber, std::nullopt, u("\u221212"),
         QStringLiteral("-12"), QStringLiteral("-12")},
        {"signed number: a minus inside is dropped", FieldKind::signedNumber, std::nullopt,
         QStringLiteral("1-2"), QStringLiteral("12"), QStringLiteral("12")},
        {"amount: no minus anywhere", FieldKind::amount, std::nullopt, u("-1\u066B5"), QStringLiteral("1.5"),
         QStringLiteral("1.5")},
        {"text: free, limited", FieldKind::text, 4, u("\u202Eabcdef"), QStringLiteral("abcdef"),
         QStringLiteral("ABCD")},
        {"email: no kind rule", FieldKind::email, std::nullopt, QStringLiteral("a@b.c"),
         QStringLiteral("a@b.c"), QStringLiteral("A@B.C")},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a formatter that was never called shows up as an empty string.
        QString seen;
        const TextInputFormatters chain = fieldFormatters(c.kind, c.maxLength, {UpperCaser{&seen}}, false);
        const TextEditingValue r = applyFormatters(chain, caret(QString()), caret(c.typed));
        EXPECT_EQ(seen, c.callerSaw) << c.name;
        EXPECT_EQ(r.text, c.shown) << c.name;
    }
}

TEST(FieldRules, KindsDecideKeyboardCapitalisationAndObscuring) {
    EXPECT_EQ(fieldKindText(FieldKind::signedNumber), QStringLiteral("FieldKind.signedNumber"));
    EXPECT_EQ(fieldKeyboard(FieldKind::text, 1), Qt::ImhNone);
    // The second argument is the number of lines: the same kind asks for a multi-line keyboard at
    // 4 and for nothing special at 1.
    EXPECT_EQ(fieldKeyboard(FieldKind::text, 4), Qt::ImhMultiLine);
    EXPECT_EQ(fieldKeyboard(FieldKind::digits, 1), Qt::ImhDigitsOnly);
    EXPECT_EQ(fieldKeyboard(FieldKind::email, 1), Qt::ImhEmailCharactersOnly);
    EXPECT_EQ(fieldCapitalization(FieldKind::code), TextCapitalization::characters);
    EXPECT_EQ(fieldCapitalization(FieldKind::text), TextCapitalization::sentences);
    EXPECT_EQ(fieldCapitalization(FieldKind::email), TextCapitalization::none);
    EXPECT_TRUE(fieldSuggestions(FieldKind::code));
    EXPECT_FALSE(fieldSuggestions(FieldKind::url));
    // An empty option leaves the choice to the kind. An explicit value overrides it both ways: a
    // password can be shown and digits can be hidden.
    EXPECT_TRUE(fieldObscured(FieldKind::password, std::nullopt));
    EXPECT_FALSE(fieldObscured(FieldKind::password, false));
    EXPECT_TRUE(fieldObscured(FieldKind::digits, true));
}

TEST(SeparatorFix, GroupedWholeNumbersInCurrenciesWithoutDecimals) {
    struct Case {
        const char* text;
        const char* currency;
        std::optional<qint64> cents;
    };
    // The text must be a first group of one to three digits followed by groups of exactly three,
    // so "25.5" and "1234.567" offer nothing. Dots and commas may be mixed. The result is in
    // hundredths even for currencies without decimals: "25.000" is 25000 units and gives 2500000.
    // EUR is refused because the dot could be a decimal separator there.
    const Case cases[] = {
        {"25.000", "IQD", 2'500'000},
        {"25.5", "IQD", std::nullopt},
        {"1234.567", "IQD", std::nullopt},
        {"25.000", "EUR", std::nullopt},
        {"1,234,567", "JPY", 123'456'700},
        {"1.234,567", "jpy", 123'456'700},
        {"", "IQD", std::nullopt},
        {"25.000 ", "IQD", std::nullopt},
        {"\u0662\u0665.000", "IQD", std::nullopt},
        // Whole units that do not fit in 64-bit cents offer nothing.
        {"92,233,720,368,547,758", "IQD", 9'223'372'036'854'775'800},
        {"92,233,720,368,547,759", "IQD", std::nullopt},
        {"9,223,372,036,854,775,808,000", "IQD", std::nullopt},
    };
    // The largest 64-bit value is 9223372036854775807. 92233720368547758 units times 100 ends in
    // 5800 and fits, while one unit more ends in 5900 and does not. The last case is already too
    // large before it is multiplied, so both steps need a guard.
    for (const Case& c : cases) {
        EXPECT_EQ(iqdSeparatorFixCents(u(c.text), QString::fromLatin1(c.currency)), c.cents)
            << c.text << c.currency;
    }
}

}  // namespace
}  // namespace tobrix::ui
