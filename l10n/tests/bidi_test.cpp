/*
 * Checks the helpers that keep mixed-direction texts in order, from recognising right-to-left
 * characters to wrapping, stripping and marking whole texts. The table tests print the text of a
 * failing row, since the loop alone would not tell which one it was.
 */
#include <gtest/gtest.h>

#include "l10n/src/engine/bidi.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using tobrix::test::u;

const QString kRlm(QChar(0x200F));

// Whole Unicode blocks count, not letters alone: the comma, the digit, U+061C and U+FEFF all lie
// in Arabic blocks. U+200F lies outside them, so a bare mark is no right-to-left letter.
TEST(HasRtlLetter, CoversWholeBlocks) {
    struct Row {
        QString text;
        bool expected;
    };
    const Row rows[] = {{u("،"), true},  // Arabic comma
                        {u("١"), true},  // Arabic-Indic digit
                        {u("שלום"), true},
                        {QString(QChar(0xFEFF)), true},
                        {QString(QChar(0x061C)), true},
                        {u("Hello 123"), false},
                        {u(""), false},
                        {QString(QChar(0x200F)), false}};
    for (const Row& row : rows) {
        EXPECT_EQ(hasRtlLetter(row.text), row.expected) << row.text.toStdString();
    }
}

TEST(Isolate, WrapsInFirstStrongIsolates) {
    EXPECT_EQ(isolate(u("")), u(""));
    EXPECT_EQ(isolate(u("علي")), QString(QChar(0x2068)) + u("علي") + QChar(0x2069));
}

TEST(StripBidiControls, RemovesTheSevenControlsOnly) {
    const QString controls = QString::fromUtf16(u"\u200E\u200F\u061C\u2066\u2067\u2068\u2069");
    EXPECT_EQ(stripBidiControls(controls), u(""));
    // The zero-width space and joiner are invisible too but must survive, as the joiner affects
    // how Arabic letters connect.
    EXPECT_EQ(stripBidiControls(QString::fromUtf16(u"a\u2068b\u200B\u200Dc\u2069")),
              QString::fromUtf16(u"ab\u200B\u200Dc"));
}

// A text that already begins with the mark gets no second one, and purely Latin text gets none. A
// message of placeholders and an arrow is marked although it holds no right-to-left letter.
TEST(RtlSafe, MarksTextsThatDoNotStartRightToLeft) {
    struct Row {
        QString text;
        QString expected;
    };
    const QString latinThenArabic = u("Tobrix محفظة");
    const QString placeholderFirst = u("{count} عناصر");
    const Row rows[] = {{u(""), u("")},
                        {u("مرحبا بك"), u("مرحبا بك")},
                        {latinThenArabic, kRlm + latinThenArabic},
                        {u("١٢ عنصر"), u("١٢ عنصر")},
                        {u("English only"), u("English only")},
                        {kRlm + latinThenArabic, kRlm + latinThenArabic},
                        {placeholderFirst, kRlm + placeholderFirst},
                        {u("… ، !"), kRlm + u("… ، !")},
                        {u("«مرحبا»"), u("«مرحبا»")},
                        {u("{from} ← {to}"), kRlm + u("{from} ← {to}")},
                        {u("Tobrix Wallet"), u("Tobrix Wallet")}};
    for (const Row& row : rows) {
        EXPECT_EQ(rtlSafe(row.text), row.expected) << row.text.toStdString();
    }
}

}  // namespace
}  // namespace tobrix::l10n
