/*
 * Fixes exact results for the text rules: upper-casing with full Unicode mappings, avatar initials
 * and colours, expense titles, error message values and the language part of a locale tag.
 * Initials are upper-cased too, so they can grow with letters such as ß. Two small helpers build
 * strings from code points and print them as hex, which keeps failures readable when the
 * characters are not.
 */
#include <gtest/gtest.h>

#include <QHash>

#include "core/src/text/avatar.h"
#include "core/src/text/error_message.h"
#include "core/src/text/expense_titles.h"
#include "core/src/text/locale_tag.h"
#include "core/src/text/upper_case.h"

using namespace tobrix::core;
using namespace Qt::StringLiterals;

namespace {

// Goes through fromUcs4, so a code point above 0xFFFF becomes a surrogate pair: 0x104D8 yields two
// QChars.
QString cps(std::initializer_list<char32_t> points) {
    QString out;
    for (const char32_t cp : points) {
        out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

std::string hex(const QString& text) {
    std::string out;
    for (const QChar c : text) {
        out += QString::number(c.unicode(), 16).toStdString() + " ";
    }
    return out;
}

}  // namespace

TEST(UpperCaseTest, FullMappingsTableAndNewerUnicode) {
    struct Case {
        QString in;
        QString out;
    };
    // One letter may grow into several: U+FB03 becomes FFI, and U+0390 a letter with two combining
    // marks. Mapping single UTF-16 units would miss the letters above 0xFFFF.
    const Case cases[] = {
        {"abc 123 !?-", "ABC 123 !?-"},
        {"ALREADY UPPER", "ALREADY UPPER"},
        {"i", "I"},  // no language rules
        {u"straße"_s, "STRASSE"},
        {cps({0x149}), cps({0x2BC, 'N'})},
        {cps({0xFB00}), "FF"},
        {cps({0xFB03}), "FFI"},
        {cps({0x390}), cps({0x399, 0x308, 0x301})},
        {cps({0x1F0}), cps({'J', 0x30C})},
        {cps({0x1F80}), cps({0x1F08, 0x399})},
        {cps({0x10D0}), cps({0x1C90})},    // Georgian Mkhedruli to Mtavruli
        {cps({0xAB70}), cps({0x13A0})},    // Cherokee
        {cps({0x104D8}), cps({0x104B0})},  // Osage, outside the BMP
        {cps({0x1E922}), cps({0x1E900})},  // Adlam
        {cps({0x10428}), cps({0x10400})},  // Deseret: ordinary simple mapping
        {cps({0xFF}), cps({0x178})},
        {cps({0xB5}), cps({0x39C})},
        {cps({0x131}), "I"},
        // Unicode 15.1 and 16.0 mappings newer than the system ICU.
        {cps({0x19B}), cps({0xA7DC})},
        {cps({0x264}), cps({0xA7CB})},
        {cps({0x1C8A}), cps({0x1C89})},
        {cps({0xA7CD}), cps({0xA7CC})},
        {cps({0xA7DB}), cps({0xA7DA})},
        {cps({0x10D70}), cps({0x10D50})},
        {cps({0x10D85}), cps({0x10D65})},
        // Lone surrogates stay as they are, also next to letters.
        {QString(QChar(0xD800)), QString(QChar(0xD800))},
        {"a" + QString(QChar(0xDC00)) + "b", "A" + QString(QChar(0xDC00)) + "B"},
        {"x" + QString(QChar(0xD83D)), "X" + QString(QChar(0xD83D))},
        {u"😀"_s, u"😀"_s},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsToUpperCase(c.in), c.out) << hex(c.in);
    }
    // Fails when the reported size changes, even if no case above touches the mapping concerned.
    EXPECT_EQ(upperCaseTableSize(), 548);
}

TEST(AvatarTest, Initials) {
    struct Case {
        QString name;
        QString initials;
    };
    // Several words give the first UTF-16 unit of the first and last word; a single word gives its
    // first two units, so the emoji in 😀x fills both. Upper-casing comes after the cut: ß turns
    // into SS and makes three letters with M.
    const Case cases[] = {
        {"", "?"},
        {"   ", "?"},
        {"\t\n\u2028", "?"},
        {"ab", "AB"},
        {"x", "X"},
        {"ada lovelace", "AL"},
        {"  ada \u00A0  lovelace ", "AL"},
        {"john ronald tolkien", "JT"},
        {u"ßara müller"_s, "SSM"},
        {u"émile zola"_s, u"ÉZ"_s},
        {u"😀x"_s, u"😀"_s},
        {u"a 😀"_s, "A" + QString(QChar(0xD83D))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(avatarInitials(c.name), c.initials) << hex(c.name);
    }
}

TEST(AvatarTest, HueAndGradient) {
    EXPECT_EQ(avatarHue("?"), 63);
    EXPECT_EQ(avatarHue(""), 0);
    // Matches a hash that multiplies by 31 and adds the next unit: 97 * 31 + 98 = 3105, and 3105
    // mod 360 is 225.
    EXPECT_EQ(avatarHue("ab"), 225);
    for (const QString name : {"a", "ada lovelace", "zzzzzzzzzzzzzzzzzzzz"}) {
        const int hue = avatarHue(name);
        EXPECT_GE(hue, 0);
        EXPECT_LT(hue, 360);
    }
    const AvatarGradient questionMark{{63, 0.70, 0.58}, {103, 0.72, 0.48}};
    // An empty name takes the colours of the question mark, although avatarHue alone gives 0 for
    // it. The end hue is the start plus 40: 63 becomes 103.
    EXPECT_EQ(avatarGradient(""), questionMark);
    EXPECT_EQ(avatarGradient("?"), questionMark);
    // Hue 330: the end colour wraps past 360.
    EXPECT_EQ(avatarGradient(QString(QChar(330))).end.hue, 10);
}

TEST(ExpenseTitlesTest, TitleAndRealTable) {
    const QHash<QString, QString> labels{{"food", "Food"}, {"travel", "Travel"}, {"general", "Misc"}};
    // The lookup returns the key itself when there is no label. It holds labels by reference, so
    // labels must outlive its use.
    const ExpenseTitles titles([&](const QString& key) { return labels.value(key, key); }, "Expense");
    struct Case {
        std::optional<QString> stored;
        std::optional<QString> category;
        QString title;
        QString real;
    };
    // A stored title is trimmed and counts as real unless it is empty, a known generic word such
    // as Allgemein, or the label of its own or the general category. Otherwise the category label
    // stands in, then the fallback Expense. Travel under food is real, as it labels another
    // category; lower-case general is real because the match is exact.
    const Case cases[] = {
        {"  Pizza  ", "food", "Pizza", "Pizza"},
        {"", "food", "Food", ""},
        {"General", std::nullopt, "Expense", ""},
        {"Allgemein", "food", "Food", ""},
        {u" عام "_s, "travel", "Travel", ""},
        {u"گشتی"_s, "", "Expense", ""},
        {"Food", "food", "Food", ""},
        {"Travel", "food", "Travel", "Travel"},
        {"", " food ", "Food", ""},
        {"", "   ", "Expense", ""},
        {"Misc", std::nullopt, "Expense", ""},  // the generic category's own label
        {"general", std::nullopt, "general", "general"},
        {std::nullopt, "food", "Food", ""},
    };
    for (const auto& c : cases) {
        // title takes a plain string, so a missing title goes in as a null QString; real takes the
        // optional itself.
        EXPECT_EQ(titles.title(c.stored.value_or(QString()), c.category), c.title)
            << c.stored.value_or("<none>").toStdString();
        EXPECT_EQ(titles.real(c.stored, c.category), c.real) << c.stored.value_or("<none>").toStdString();
    }
}

TEST(ErrorMessageTest, OnlyNotOwnHasAMessage) {
    EXPECT_EQ(apiErrorMessage(QStringLiteral("notOwn")), ErrorMessage("notOwn"));
    EXPECT_FALSE(apiErrorMessage(QStringLiteral("notOwn"))->values());
    EXPECT_FALSE(apiErrorMessage(QStringLiteral("offline")));
    EXPECT_FALSE(apiErrorMessage(QStringLiteral("NotOwn")));
    EXPECT_FALSE(apiErrorMessage(std::nullopt));
}

TEST(ErrorMessageTest, ValueSemantics) {
    const ErrorMessage bare("limit");
    const ErrorMessage empty("limit", ErrorMessage::Values{});
    const ErrorMessage five("limit", ErrorMessage::Values{{"max", "5"}, {"unit", "items"}});
    const ErrorMessage fiveAgain("limit", ErrorMessage::Values{{"unit", "items"}, {"max", "5"}});
    EXPECT_EQ(bare, ErrorMessage("limit"));
    // A message without values differs from one with an empty map.
    EXPECT_NE(bare, empty);
    EXPECT_NE(empty, five);
    EXPECT_NE(five, ErrorMessage("other", five.values()));
    EXPECT_EQ(five, fiveAgain);
    // Equal messages must hash alike, whatever order their values were given in.
    EXPECT_EQ(qHash(five), qHash(fiveAgain));
    EXPECT_EQ(qHash(bare), qHash(ErrorMessage("limit")));
    EXPECT_EQ(bare.toString(), "ErrorMessage(limit, null)");
    EXPECT_EQ(five.toString(), "ErrorMessage(limit, {max: 5, unit: items})");
}

TEST(LocaleTag, LanguageIsThePartBeforeTheFirstSeparator) {
    struct Case {
        QString tag;
        QString language;
    };
    const QList<Case> cases{
        {"de-AT", "de"}, {"DE_at", "de"}, {"ckb", "ckb"}, {"", ""}, {"pt_BR-x", "pt"}, {"-x", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(languageOf(c.tag), c.language) << c.tag.toStdString();
        // The Latin-1 view points into a temporary that lives until the end of this expression, so
        // it must not be stored for later.
        EXPECT_TRUE(hasLanguage(c.tag, QLatin1StringView(c.language.toLatin1()))) << c.tag.toStdString();
    }
    EXPECT_TRUE(hasLanguage(u"AR-eg", QLatin1StringView("ar")));
    // A shared prefix is not enough: after ar the tag must end or have a separator.
    EXPECT_FALSE(hasLanguage(u"arx", QLatin1StringView("ar")));
    EXPECT_FALSE(hasLanguage(u"a", QLatin1StringView("ar")));
}
