/*
 * Checks that texts a user would call the same still find each other in search, whatever their
 * letter variants, digits, marks or case. Each table row goes through matchesSearch with the query
 * as typed and with the query folded beforehand. The last test pins the exact output of
 * normalizeForSearch and that folding twice changes nothing.
 */
#include <gtest/gtest.h>

#include "l10n/src/engine/search_folding.h"
#include "testing/utf8.h"

namespace tobrix::l10n {
namespace {

using tobrix::test::u;

struct MatchCase {
    const char* text;
    const char* query;
    bool matches;
};

class SearchMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SearchMatchTest, Matches) {
    const auto& c = GetParam();
    EXPECT_EQ(matchesSearch(u(c.text), u(c.query)), c.matches);
    // Passing an already folded query gives the same answer.
    EXPECT_EQ(matchesSearch(u(c.text), normalizeForSearch(u(c.query))), c.matches);
}

// A query that folds to nothing, such as spaces or marks alone, matches every text. A lone "ه"
// must not shrink to such an empty query: it finds "مەلا" but not "زانا".
INSTANTIATE_TEST_SUITE_P(
    Folding, SearchMatchTest,
    ::testing::Values(MatchCase{"anything", "   ", true}, MatchCase{"anything", "\u064E\u0650", true},
                      MatchCase{"Room 12", "١٢", true}, MatchCase{"غرفة ۱۲", "12", true},
                      MatchCase{"علی", "علي", true}, MatchCase{"کریم", "كريم", true},
                      MatchCase{"احمد", "أحمد", true}, MatchCase{"إحمد", "أحمد", true},
                      MatchCase{"آرام", "ارام", true}, MatchCase{"ٱلله", "الله", true},
                      MatchCase{"مـحـمـد", "محمد", true}, MatchCase{"مُحَمَّد", "محمد", true},
                      MatchCase{"anna", "ANNA", true}, MatchCase{"Anna Berg", "  anna ", true},
                      MatchCase{"Bob", "anna", false}, MatchCase{"زانا", "ه", false},
                      MatchCase{"مەلا", "ه", true}, MatchCase{"ھەولێر", "ه", true}, MatchCase{"ہ", "ه", true},
                      MatchCase{"فاطمة", "فاطم", true}, MatchCase{"شاد", "شاده", true},
                      MatchCase{"بەرەکەت", "برکت", true}, MatchCase{"\u2068سارا\u2069 و", "سارا و", true},
                      MatchCase{"\u200Fسارا", "سارا", true}, MatchCase{"x", "\u200F", true}));

TEST(NormalizeForSearch, FoldsAndIsIdempotent) {
    // Outer spaces and the mark U+064B go, and ١٢ becomes 12.
    EXPECT_EQ(normalizeForSearch(u("  ANNA١٢\u064B ")), u("anna12"));
    EXPECT_EQ(normalizeForSearch(u("يكى")), u("یکی"));
    // Four different code points, one folded letter.
    EXPECT_EQ(normalizeForSearch(u("ە ھ ہ ه")), u("ه ه ه ه"));
    EXPECT_EQ(normalizeForSearch(u("😀 ok")), u("😀 ok"));
    // Half a surrogate pair is invalid text: it passes through unchanged, and the letter after it
    // is still folded.
    const QString lone = QString(QChar(0xD800)) + u("A");
    EXPECT_EQ(normalizeForSearch(lone), QString(QChar(0xD800)) + u("a"));
    for (const char* text : {"مُحَمَّد ١٢ Anna", "إحمد كريم", "  x  "}) {
        const QString once = normalizeForSearch(u(text));
        EXPECT_EQ(normalizeForSearch(once), once);
    }
}

}  // namespace
}  // namespace tobrix::l10n
