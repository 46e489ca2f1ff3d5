/*
 * Splits a StatementDoc into numbered pages by adding up fixed item heights, without measuring any
 * text. layoutStatement queues the head blocks, then the tables row by row, then the total and
 * footer, and asks PageFiller before most steps whether the next piece still fits. heightOf is the
 * one source of heights for placed items, so whatever draws them has to keep to the same sizes.
 */
#include "features/statement/public/statement_layout.h"

namespace tobrix::statement {

namespace {

// Joins the lambdas into one overload set for std::visit. An item type that no lambda accepts
// fails to compile, so a new one can't be left without a height.
template <class... F>
struct HeightVisitor : F... {
    using F::operator()...;
};
template <class... F>
HeightVisitor(F...) -> HeightVisitor<F...>;

double linesHeight(qsizetype count) {
    return kLineHeightPt * static_cast<double>(count);
}

// Fills pages from the top; items always go onto the last page.
class PageFiller {
  public:
    // Starts with one empty page, so last() is valid from the first add and finish returns at
    // least one page.
    explicit PageFiller(double limit) : limit_(limit) { pages_.append(StatementPage{}); }

    bool fits(double height) const { return used_ + height <= limit_; }
    // Doesn't check the limit; callers ask fits first. The height is read before the item is moved
    // away.
    void add(StatementItem item) {
        used_ += heightOf(item);
        pages_.last().items.append(std::move(item));
    }
    void newPage() {
        pages_.append(StatementPage{});
        used_ = 0;
    }
    QList<StatementPage> finish() {
        // The total is known only once all pages exist, so numbers are filled in here: three pages
        // become 1, 2 and 3, each with count 3.
        const int count = static_cast<int>(pages_.size());
        for (int i = 0; i < count; ++i) {
            pages_[i].number = i + 1;
            pages_[i].count = count;
        }
        return std::move(pages_);
    }

  private:
    double limit_;
    double used_ = 0;
    QList<StatementPage> pages_;
};

}  // namespace

double heightOf(const StatementItem& item) {
    return std::visit(
        HeightVisitor{
            [](const HeadItem& head) {
                return kHeadHeightPt + (head.brand ? kBrandHeightPt : 0) + (head.hasMeta ? kMetaHeightPt : 0);
            },
            [](const PeriodItem&) { return kPeriodHeightPt; },
            [](const StatsItem&) { return kStatsHeightPt; },
            [](const HeadlineItem& headline) { return linesHeight(headline.lines.size()) + 12; },
            [](const TableHeadingItem&) { return kTableHeadingHeightPt; },
            [](const TableHeaderItem&) { return kTableHeaderHeightPt; },
            [](const TableRowItem&) { return kTableRowHeightPt; },
            [](const EmptyItem&) { return kEmptyHeightPt; },
            [](const TotalItem& total) {
                return total.totals.isEmpty() ? 64.0 : linesHeight(total.totals.size()) + 28 + 12;
            },
            [](const FooterItem&) { return kFooterHeightPt; },
        },
        item);
}

double bodyHeightPt(int padTopMm, int padBottomMm) {
    return kPageHeightPt - (padTopMm + padBottomMm) * kPointsPerMm - kPageNumberBandPt;
}

QList<StatementPage> layoutStatement(const StatementDoc& doc, bool brand, int padTopMm, int padBottomMm) {
    // The small slack keeps a sum of doubles that lands just above the limit from forcing a new
    // page.
    PageFiller pages(bodyHeightPt(padTopMm, padBottomMm) + 0.01);

    // The head block is never split nor moved, even when it runs past the body.
    pages.add(HeadItem{brand, doc.meta.has_value()});
    if (doc.periodLabel) {
        pages.add(PeriodItem{});
    }
    if (!doc.stats.isEmpty()) {
        pages.add(StatsItem{doc.stats});
    }
    if (!doc.summary.isEmpty()) {
        pages.add(HeadlineItem{doc.summary});
    }

    for (const StatementTable& table : doc.tables) {
        const double heading = table.title ? kTableHeadingHeightPt : 0;
        if (table.rows.isEmpty()) {
            // Title and empty text are measured together so that a page break can't separate them.
            if (!pages.fits(heading + kEmptyHeightPt)) {
                pages.newPage();
            }
            if (table.title) {
                pages.add(TableHeadingItem{*table.title});
            }
            pages.add(EmptyItem{doc.emptyText});
            continue;
        }
        // A table never ends a page with its header alone.
        if (!pages.fits(heading + kTableHeaderHeightPt + kTableRowHeightPt)) {
            pages.newPage();
        }
        if (table.title) {
            pages.add(TableHeadingItem{*table.title});
        }
        pages.add(TableHeaderItem{table.columns});
        for (const StatementRow& row : table.rows) {
            // A table that runs on repeats its column header on the new page, but not its title.
            if (!pages.fits(kTableRowHeightPt)) {
                pages.newPage();
                pages.add(TableHeaderItem{table.columns});
            }
            pages.add(TableRowItem{table.columns, row});
        }
    }

    QList<StatementItem> tail;
    if (!doc.totals.isEmpty() || doc.totalNote) {
        tail.append(TotalItem{doc.totalLabel, doc.totals, doc.totalNote});
    }
    tail.append(FooterItem{doc.footer});
    double tailHeight = 0;
    for (const StatementItem& item : tail) {
        tailHeight += heightOf(item);
    }
    // Total and footer are measured as one block, so they move to the next page together.
    if (!pages.fits(tailHeight)) {
        pages.newPage();
    }
    for (StatementItem& item : tail) {
        pages.add(std::move(item));
    }
    return pages.finish();
}

}  // namespace tobrix::statement
