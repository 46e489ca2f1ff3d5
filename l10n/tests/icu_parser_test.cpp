/*
 * Checks the message parser from both sides: well-formed sources must give the expected tree, and
 * malformed ones an error with its offset plus a tree holding nothing but the raw text. The check
 * function reports the error while parse hides it behind that fallback, so the tests call both on
 * the same source. Further tests cover the limits on nesting and length, and a run of random texts
 * holds formatting to the same fallback rule.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "l10n/src/engine/icu_message.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using tobrix::test::u;

// A compact textual dump of a parse tree, so table rows can state the expected structure.
QString dump(const std::vector<IcuNode>& nodes) {
    QString out;
    for (const IcuNode& node : nodes) {
        if (const auto* t = std::get_if<IcuText>(&node)) {
            out += u'"' + t->text + u'"';
        } else if (const auto* a = std::get_if<IcuArg>(&node)) {
            out += QStringLiteral("arg(") + a->name + u')';
        } else if (const auto* c = std::get_if<IcuChoice>(&node)) {
            out += (c->isPlural ? QStringLiteral("plural(") : QStringLiteral("select(")) + c->name;
            for (const IcuBranch& b : c->branches) {
                // The call recurses into the branch, so a nested choice appears inside the
                // brackets of its selector.
                out += u' ' + b.selector + u'[' + dump(b.nodes) + u']';
            }
            out += u')';
        } else {
            // The remaining kind is the number sign of a plural. It prints bare, whereas a # that
            // is mere text appears inside quotes.
            out += u'#';
        }
    }
    return out;
}

struct ParseCase {
    const char* source;
    const char* tree;
};

class IcuParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IcuParseTest, BuildsTheTree) {
    const QString source = u(GetParam().source);
    // The streamed message is evaluated only when the expectation fails, that is, when there is an
    // error to dereference.
    EXPECT_FALSE(IcuMessage::check(source).has_value())
        << IcuMessage::check(source)->toString().toStdString();
    EXPECT_EQ(dump(IcuMessage::parse(source).nodes), u(GetParam().tree));
}

// A doubled apostrophe gives one; a single one starts a quote only before a syntax character, so
// a'b stays as it is, and a quote left open runs to the end. Outside a plural # is text, also in a
// lone select, but a select within a plural keeps it as the number. Keywords are case-sensitive:
// {n, Plural, one} is a plain placeholder with a style. Braces inside a style must balance, and
// its content does not reach the tree.
INSTANTIATE_TEST_SUITE_P(
    WellFormed, IcuParseTest,
    ::testing::Values(ParseCase{"", ""}, ParseCase{"Hello world", "\"Hello world\""},
                      ParseCase{"It''s", "\"It's\""}, ParseCase{"'{name}'", "\"{name}\""},
                      ParseCase{"'{x", "\"{x\""}, ParseCase{"a'b", "\"a'b\""}, ParseCase{"end'", "\"end'\""},
                      ParseCase{"'{it''s}' ok", "\"{it's} ok\""}, ParseCase{"# at top", "\"# at top\""},
                      ParseCase{"{ count }", "arg(count)"}, ParseCase{"Hi {name}!", "\"Hi \"arg(name)\"!\""},
                      ParseCase{"{اسم}", "arg(اسم)"}, ParseCase{"{a.b1}", "arg(a.b1)"},
                      ParseCase{"{n, number}", "arg(n)"}, ParseCase{"{d, date, short}", "arg(d)"},
                      ParseCase{"{n, number, {x} y}", "arg(n)"}, ParseCase{"{n,5}", "arg(n)"},
                      ParseCase{"{n, Plural, one}", "arg(n)"},
                      ParseCase{"{n, plural, one {# item} other {# items}}",
                                "plural(n one[#\" item\"] other[#\" items\"])"},
                      ParseCase{"{g, select, a {#} other {x}}", "select(g a[\"#\"] other[\"x\"])"},
                      ParseCase{"{n, plural, other {{g, select, a {#} other {x}}}}",
                                "plural(n other[select(g a[#] other[\"x\"])])"},
                      ParseCase{"{n, plural, other {'#' is {n}}}", "plural(n other[\"# is \"arg(n)])"},
                      ParseCase{"{n,plural,=0{none}=1.5{x}many{y}other{z}}",
                                "plural(n =0[\"none\"] =1.5[\"x\"] many[\"y\"] other[\"z\"])"},
                      ParseCase{"{n, plural,\n  one {}\r\n\tother {x}}", "plural(n one[] other[\"x\"])"}));

struct ErrorCase {
    const char* source;
    const char* message;
    qsizetype offset;
};

class IcuErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(IcuErrorTest, ReportsAndFallsBackToTheRawText) {
    const QString source = u(GetParam().source);
    const auto error = IcuMessage::check(source);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, u(GetParam().message));
    EXPECT_EQ(error->offset, GetParam().offset);

    const IcuMessage message = IcuMessage::parse(source);
    // The size is asserted first because the next line indexes the vector.
    ASSERT_EQ(message.nodes.size(), 1u);
    EXPECT_EQ(std::get<IcuText>(message.nodes[0]).text, source);
}

// Errors about a whole placeholder or choice, such as a missing end or other branch, point at its
// opening brace. The rest point at where parsing stopped: in "{n, plural, one x}" a brace was due
// at index 16, where the x stands, and a source that ends too early gives its length. A duplicate
// is reported at the second selector, here 22.
INSTANTIATE_TEST_SUITE_P(
    Malformed, IcuErrorTest,
    ::testing::Values(ErrorCase{"a}b", "unmatched }", 1}, ErrorCase{"{}", "empty placeholder name", 0},
                      ErrorCase{"x { , plural}", "empty placeholder name", 2},
                      ErrorCase{"{name", "unterminated placeholder", 0},
                      ErrorCase{"{n, number, {x}", "unterminated placeholder", 0},
                      ErrorCase{"{a b}", "unexpected character", 3},
                      ErrorCase{"{n, plural one {x}}", "missing branches", 11},
                      ErrorCase{"{n, select", "missing branches", 10},
                      ErrorCase{"{n, plural, one {x} ", "unterminated plural", 0},
                      ErrorCase{"{g, select, a {x}", "unterminated select", 0},
                      ErrorCase{"{n, plural, one {x}}", "plural without \"other\" branch", 0},
                      ErrorCase{"{g, select, }", "select without \"other\" branch", 0},
                      ErrorCase{"{n, plural, offset:1 other {x}}", "unsupported selector \"offset:1\"", 12},
                      ErrorCase{"{n, plural, {x}}", "unsupported selector \"\"", 12},
                      ErrorCase{"{n, plural, one x}", "branch needs {", 16},
                      ErrorCase{"{n, plural, one", "branch needs {", 15},
                      ErrorCase{"{n, plural, other {x", "unterminated branch", 20},
                      ErrorCase{"{n, plural, =0 {none} =0 {again} other {x}}", "duplicate branch \"=0\"",
                                22}));

TEST(IcuSyntaxErrorText, NamesTheOffset) {
    EXPECT_EQ(IcuMessage::check(QStringLiteral("a}b"))->toString(), QStringLiteral("unmatched } (at 1)"));
}

// Depth 0 gives just x, and each turn wraps the text in one more plural, so depth equals the
// number of nested choices.
QString nested(int depth) {
    QString text = QStringLiteral("x");
    for (int i = 0; i < depth; ++i) {
        text = QStringLiteral("{n, plural, other {") + text + QStringLiteral("}}");
    }
    return text;
}

// The limit itself is still accepted; one level more is an error. Although n is supplied, the
// formatted result is then the source, since the tree is a single text.
TEST(IcuParserLimits, CapsNestingDepth) {
    EXPECT_FALSE(IcuMessage::check(nested(kIcuMaxNestingDepth)).has_value());
    const QString deep = nested(kIcuMaxNestingDepth + 1);
    EXPECT_EQ(IcuMessage::check(deep)->message, QStringLiteral("nesting too deep"));
    EXPECT_EQ(IcuMessage::parse(deep).format({{"n", 1}}, false, false, "en"), deep);

    // Far deeper than any stack could take with unbounded recursion.
    const QString hostile = QString(QStringLiteral("{n, plural, other {")).repeated(800);
    EXPECT_EQ(IcuMessage::parse(hostile).format({}, false, false, "en"), hostile);
}

TEST(IcuParserLimits, CapsMessageLength) {
    const QString atLimit = QString(u'a').repeated(kIcuMaxMessageLength);
    EXPECT_FALSE(IcuMessage::check(atLimit).has_value());
    // The placeholder in front shows that nothing is substituted once the length is exceeded:
    // {name} stays although a value is given.
    const QString tooLong = QStringLiteral("{name}") + QString(u'a').repeated(kIcuMaxMessageLength);
    EXPECT_EQ(IcuMessage::check(tooLong)->message, QStringLiteral("message too long"));
    EXPECT_EQ(IcuMessage::parse(tooLong).format({{"name", "x"}}, false, false, "en"), tooLong);
}

// Random texts built from the syntax characters: parsing and formatting must terminate without
// crashing, and a malformed text must come back unchanged.
TEST(IcuParserRobustness, SurvivesRandomInput) {
    // The last unit is half of a surrogate pair, so texts with broken UTF-16 occur as well.
    const QString alphabet = QStringLiteral("{}{}',# =\nabnplurselectothrone0offset:٣\xD83D");
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    QRandomGenerator rng(20261216);
    const IcuArgs args{{"n", 3}, {"a", "x"}, {"b", 2.5}};
    for (int i = 0; i < 20000; ++i) {
        const int length = static_cast<int>(rng.bounded(60));
        QString text;
        for (int k = 0; k < length; ++k) {
            text += alphabet[static_cast<qsizetype>(rng.bounded(static_cast<quint32>(alphabet.size())))];
        }
        const IcuMessage message = IcuMessage::parse(text);
        // The two remainders vary independently: within six turns both locales meet the first
        // isolation flag on and off.
        const QString rendered = message.format(args, i % 2 == 0, true, i % 3 == 0 ? "ar" : "en");
        if (IcuMessage::check(text).has_value()) {
            // Equality also means that no isolate may be put round the raw text, even with the
            // isolation flags on.
            ASSERT_EQ(rendered, text);
        }
    }
}

}  // namespace
}  // namespace tobrix::l10n
