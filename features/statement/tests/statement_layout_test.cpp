/*
 * Checks how `layoutStatement` breaks a statement into pages, working on item heights in points
 * and painting nothing. Small builders make documents with a known number of rows, and counters
 * read back which items landed on which page. The expected row counts follow from the body height,
 * less the fixed blocks above the rows, divided by the row height. Two tests first assert that
 * arithmetic, so a changed height fails there and not as a puzzling page count.
 */
#include <gtest/gtest.h>

#include "features/statement/public/statement_layout.h"

using namespace tobrix::statement;

namespace {

StatementTable tableOf(int rows, std::optional<QString> title = std::nullopt) {
    StatementTable table;
    table.title = std::move(title);
    table.columns = {{QStringLiteral("Date"), 3, false}, {QStringLiteral("Amount"), 4, true}};
    for (int i = 0; i < rows; ++i) {
        table.rows.append(StatementRow{
            {{QString::number(i), StatementTone::plain}, {QStringLiteral("1"), StatementTone::plain}}});
    }
    return table;
}

// A friend statement's shape: a period block, one untitled table, a total block.
StatementDoc friendShaped(int rows, int totals = 1) {
    StatementDoc doc;
    doc.periodLabel = QStringLiteral("Period");
    doc.tables = {tableOf(rows)};
    doc.totalLabel = QStringLiteral("Balance");
    for (int i = 0; i < totals; ++i) {
        doc.totals.append(StatementLine{QStringLiteral("x"), QStringLiteral("1"), StatementTone::plain});
    }
    return doc;
}

int rowsOn(const StatementPage& page) {
    int rows = 0;
    for (const StatementItem& item : page.items) {
        rows += std::holds_alternative<TableRowItem>(item) ? 1 : 0;
    }
    return rows;
}

int countOf(const StatementPage& page, std::size_t index) {
    int count = 0;
    for (const StatementItem& item : page.items) {
        count += item.index() == index ? 1 : 0;
    }
    return count;
}

// These must follow the order of the alternatives in `StatementItem`; reordering the variant makes
// `countOf` count another type without a compile error.
constexpr std::size_t kHeaderIndex = 5;
constexpr std::size_t kHeadingIndex = 4;

}  // namespace

TEST(StatementLayout, BodyHeight) {
    // A4 height less the margins and 16 points for the page number: 841.89 - 44 * 72 / 25.4 - 16 =
    // 701.17.
    EXPECT_NEAR(bodyHeightPt(22, 22), 701.1655905511811, 1e-9);
    EXPECT_NEAR(bodyHeightPt(6, 80), 841.89 - 86 * 72 / 25.4 - 16, 1e-9);
    // The side margins are 14 mm and a row is 9 mm, in points: 14 * 72 / 25.4 = 39.69, and 595.28
    // - 2 * 39.69 leaves 515.91 for the content.
    EXPECT_NEAR(kContentLeftPt, 39.68503937007874, 1e-9);
    EXPECT_NEAR(kContentWidthPt, 515.9099212598425, 1e-9);
    EXPECT_NEAR(kTableRowHeightPt, 25.51181102362205, 1e-9);
}

TEST(StatementLayout, ItemHeights) {
    // The first flag adds 56 points for the brand head and the second adds 18, so both give 82 +
    // 56 + 18 = 156.
    EXPECT_EQ(heightOf(HeadItem{false, false}), 82);
    EXPECT_EQ(heightOf(HeadItem{true, false}), 138);
    EXPECT_EQ(heightOf(HeadItem{true, true}), 156);
    EXPECT_EQ(heightOf(HeadlineItem{QList<StatementLine>(3)}), 84);
    EXPECT_EQ(heightOf(TotalItem{QStringLiteral("t"), {}, QStringLiteral("n")}), 64);
    EXPECT_EQ(heightOf(TotalItem{QStringLiteral("t"), QList<StatementLine>(2), std::nullopt}), 88);
}

// How many rows the first and the following pages hold.
TEST(StatementLayout, RowsPerPage) {
    struct Case {
        int top;
        int bottom;
        bool brand;
        int first;
        int following;
    };
    // For 22/22 without the brand the first page has 701.17 - 82 (head) - 54 (period) - 26 (table
    // header) = 539.17 points, and 539.17 / 25.51 gives 21 whole rows. The brand head takes 56
    // more and leaves room for 18. Following pages lose just the table header: 675.17 / 25.51
    // gives 26.
    for (const Case& c : {Case{22, 22, false, 21, 26}, Case{22, 22, true, 18, 26}, Case{6, 6, false, 24, 30},
                          Case{80, 80, false, 8, 13}}) {
        const QList<StatementPage> pages = layoutStatement(friendShaped(200), c.brand, c.top, c.bottom);
        // With three pages or more, the second is a full middle page and not the last one, so its
        // row count shows the real capacity.
        ASSERT_GE(pages.size(), 3);
        EXPECT_EQ(rowsOn(pages[0]), c.first) << c.top << "/" << c.bottom << " brand " << c.brand;
        EXPECT_EQ(rowsOn(pages[1]), c.following) << c.top << "/" << c.bottom;
        for (const StatementPage& page : pages) {
            EXPECT_EQ(page.count, pages.size());
        }
        EXPECT_EQ(pages.last().number, pages.size());
    }
}

TEST(StatementLayout, ContinuedTablesRepeatTheHeaderButNotTheTitle) {
    StatementDoc doc;
    doc.tables = {tableOf(40, QStringLiteral("Expenses"))};
    const QList<StatementPage> pages = layoutStatement(doc, false, 22, 22);
    // After the head (82), heading (30) and header (26) the first page takes 22 rows, which leaves
    // 18 for the second.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(countOf(pages[0], kHeadingIndex), 1);
    EXPECT_EQ(countOf(pages[1], kHeadingIndex), 0);
    EXPECT_EQ(countOf(pages[1], kHeaderIndex), 1);
    EXPECT_TRUE(std::holds_alternative<TableHeaderItem>(pages[1].items[0]));
    EXPECT_EQ(rowsOn(pages[0]) + rowsOn(pages[1]), 40);
}

TEST(StatementLayout, ATableNeverEndsAPageWithItsHeaderAlone) {
    // The first table fills the page so that the second one's heading and header would fit but
    // its first row would not.
    const double body = bodyHeightPt(22, 22);
    const int rows = 21;
    StatementDoc doc;
    doc.tables = {tableOf(rows), tableOf(3, QStringLiteral("Second"))};
    const QList<StatementPage> pages = layoutStatement(doc, false, 22, 22);
    // The head, the header and 21 rows make 643.75. The second table's heading and header bring
    // that to 699.75, which is under the body's 701.17 but leaves less than one row.
    double used = 82 + 26 + rows * kTableRowHeightPt;
    ASSERT_GT(used + 30 + 26, body - kTableRowHeightPt);
    ASSERT_LE(used + 30 + 26, body);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(rowsOn(pages[0]), rows);
    EXPECT_TRUE(std::holds_alternative<TableHeadingItem>(pages[1].items[0]));
    EXPECT_TRUE(std::holds_alternative<TableHeaderItem>(pages[1].items[1]));
}

TEST(StatementLayout, TheSecondTableFollowsDirectlyWhenItFits) {
    StatementDoc doc;
    doc.tables = {tableOf(3, QStringLiteral("Balances")), tableOf(3, QStringLiteral("Expenses"))};
    const QList<StatementPage> pages = layoutStatement(doc, true, 22, 22);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(countOf(pages[0], kHeadingIndex), 2);
    EXPECT_EQ(rowsOn(pages[0]), 6);
}

TEST(StatementLayout, TheTailStaysTogether) {
    // 21 rows fill the first page exactly: the total and footer form the last page alone.
    const QList<StatementPage> full = layoutStatement(friendShaped(21), false, 22, 22);
    // 82 + 54 + 26 + 21 * 25.51 = 697.75, which leaves 3.4 points, too little even for the
    // footer's 30.
    ASSERT_EQ(full.size(), 2);
    EXPECT_EQ(rowsOn(full[0]), 21);
    ASSERT_EQ(full[1].items.size(), 2);
    EXPECT_TRUE(std::holds_alternative<TotalItem>(full[1].items[0]));
    EXPECT_TRUE(std::holds_alternative<FooterItem>(full[1].items[1]));

    // With room for the footer but not for the total, neither stays behind.
    const QList<StatementPage> split = layoutStatement(friendShaped(18), false, 22, 22);
    // This comes to 621.21 points: the footer's 30 alone would fit, but the total's 64 and the
    // footer together would reach 715.21.
    const double used = 82 + 54 + 26 + 18 * kTableRowHeightPt;
    ASSERT_GT(used + 64 + 30, bodyHeightPt(22, 22));
    ASSERT_LE(used + 30, bodyHeightPt(22, 22));
    ASSERT_EQ(split.size(), 2);
    EXPECT_EQ(split[1].items.size(), 2);

    // With room for both, one page.
    EXPECT_EQ(layoutStatement(friendShaped(5), false, 22, 22).size(), 1);
}

TEST(StatementLayout, EmptyTablesShowTheEmptyText) {
    StatementDoc doc;
    doc.emptyText = QStringLiteral("No entries.");
    doc.tables = {tableOf(0), tableOf(0, QStringLiteral("Titled"))};
    const QList<StatementPage> pages = layoutStatement(doc, false, 22, 22);
    ASSERT_EQ(pages.size(), 1);
    const QList<StatementItem>& items = pages[0].items;
    // A table without rows gives up its column header but keeps its title.
    ASSERT_EQ(items.size(), 5);  // head, empty, heading, empty, footer
    EXPECT_EQ(items[1], StatementItem(EmptyItem{QStringLiteral("No entries.")}));
    EXPECT_EQ(items[2], StatementItem(TableHeadingItem{QStringLiteral("Titled")}));
    EXPECT_EQ(items[3], StatementItem(EmptyItem{QStringLiteral("No entries.")}));
    // No totals and no note: no total block.
    EXPECT_TRUE(std::holds_alternative<FooterItem>(items[4]));
}

TEST(StatementLayout, TheHeadIsNeverSplitEvenWhenTooTall) {
    StatementDoc doc;
    doc.meta = QStringLiteral("meta");
    doc.periodLabel = QStringLiteral("p");
    doc.stats = {StatementStat{QStringLiteral("s"), {}}};
    doc.summary = QList<StatementLine>(40);
    doc.tables = {tableOf(1)};
    // Margins of 80 leave a body of 372.35 points, far less than forty summary lines need. The
    // layout lets the block run over and starts the table on the next page.
    const QList<StatementPage> pages = layoutStatement(doc, true, 80, 80);
    ASSERT_EQ(pages.size(), 2);
    ASSERT_EQ(pages[0].items.size(), 4);
    EXPECT_TRUE(std::holds_alternative<HeadlineItem>(pages[0].items[3]));
    EXPECT_EQ(rowsOn(pages[1]), 1);
}
