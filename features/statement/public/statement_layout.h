#pragma once

// Cuts a statement document into A4 pages before anything is drawn. Every layout item has a fixed
// height in PDF points; pages fill from the top, a continued table repeats its column header, and
// the closing total and footer stay together on the last page.

#include <QList>
#include <QString>
#include <optional>
#include <variant>

#include "features/statement/public/statement_doc.h"

namespace tobrix::statement {

// Page geometry in PDF points.
inline constexpr double kPointsPerMm = 72.0 / 25.4;
inline constexpr double kPageWidthPt = 595.28;
inline constexpr double kPageHeightPt = 841.89;
inline constexpr double kSideMarginPt = 14 * kPointsPerMm;
inline constexpr double kContentLeftPt = kSideMarginPt;
inline constexpr double kContentRightPt = kPageWidthPt - kSideMarginPt;
inline constexpr double kContentWidthPt = kContentRightPt - kContentLeftPt;
// The band above the bottom margin that holds the page number.
inline constexpr double kPageNumberBandPt = 16;

inline constexpr double kHeadHeightPt = 30 + 20 + 18 + 14;
inline constexpr double kBrandHeightPt = 56;
inline constexpr double kMetaHeightPt = 18;
inline constexpr double kPeriodHeightPt = 54;
inline constexpr double kStatsHeightPt = 74;
inline constexpr double kLineHeightPt = 24;
inline constexpr double kTableHeadingHeightPt = 30;
inline constexpr double kTableHeaderHeightPt = 26;
inline constexpr double kTableRowHeightPt = 9 * kPointsPerMm;
inline constexpr double kEmptyHeightPt = 44;
inline constexpr double kFooterHeightPt = 30;

// The first page's head: logo and product title when `brand`, then the title lines.
struct HeadItem {
    bool brand = false;
    bool hasMeta = false;
    friend bool operator==(const HeadItem&, const HeadItem&) = default;
};
struct PeriodItem {
    friend bool operator==(const PeriodItem&, const PeriodItem&) = default;
};
struct StatsItem {
    QList<StatementStat> stats;
    friend bool operator==(const StatsItem&, const StatsItem&) = default;
};
// The summary lines under the head.
struct HeadlineItem {
    QList<StatementLine> lines;
    friend bool operator==(const HeadlineItem&, const HeadlineItem&) = default;
};
struct TableHeadingItem {
    QString title;
    friend bool operator==(const TableHeadingItem&, const TableHeadingItem&) = default;
};
struct TableHeaderItem {
    QList<StatementColumn> columns;
    friend bool operator==(const TableHeaderItem&, const TableHeaderItem&) = default;
};
struct TableRowItem {
    QList<StatementColumn> columns;
    StatementRow row;
    friend bool operator==(const TableRowItem&, const TableRowItem&) = default;
};
struct EmptyItem {
    QString text;
    friend bool operator==(const EmptyItem&, const EmptyItem&) = default;
};
struct TotalItem {
    std::optional<QString> label;
    QList<StatementLine> totals;
    std::optional<QString> note;
    friend bool operator==(const TotalItem&, const TotalItem&) = default;
};
struct FooterItem {
    QString text;
    friend bool operator==(const FooterItem&, const FooterItem&) = default;
};

using StatementItem = std::variant<HeadItem, PeriodItem, StatsItem, HeadlineItem, TableHeadingItem,
                                   TableHeaderItem, TableRowItem, EmptyItem, TotalItem, FooterItem>;

// The item's height in points.
double heightOf(const StatementItem& item);

struct StatementPage {
    QList<StatementItem> items;  // in drawing order
    int number = 1;              // 1-based
    int count = 1;
};

// 841.89 − (top + bottom) mm − 16.
double bodyHeightPt(int padTopMm, int padBottomMm);

// Never empty. `brand` is true when no letterhead is set.
QList<StatementPage> layoutStatement(const StatementDoc& doc, bool brand, int padTopMm, int padBottomMm);

}  // namespace tobrix::statement
