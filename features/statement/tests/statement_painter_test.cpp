/*
 * Checks the statement painter in two ways: geometry and text rules by their returned values,
 * whole pages by their rendered pixels. A page test builds a small document, lays it out,
 * rasterizes a page and asks whether given rectangles hold ink, dark text or a certain colour. The
 * rectangles are in page points from the top left, and `px` turns them into pixels. Positions
 * build on the 22 mm top margin, so the margins given to `layoutStatement` and those of the
 * painter's settings have to agree. Absence checks are mostly paired with presence checks, since a
 * blank page would pass the former alone.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

#include "features/statement/public/statement_painter.h"
#include "testing/utf8.h"
#include "ui/src/theme/print_colours.h"

using namespace tobrix;
using namespace tobrix::statement;
using test::u;

namespace {

// The left edge, right edge and width of the content in points, written out as numbers, so a
// change to the layout's constants shows up here. They must keep kL + kW = kR.
constexpr double kL = 39.68503937007874;
constexpr double kR = 555.5949606299212;
constexpr double kW = 515.9099212598425;
// Pixels per point, about 2.78: the raster is 1654 pixels wide for a page of 595.28 points.
constexpr double kScale = 1654 / 595.28;

void expectRect(const QRectF& actual, double x, double y, double w, double h, const char* what) {
    EXPECT_NEAR(actual.x(), x, 1e-6) << what;
    EXPECT_NEAR(actual.y(), y, 1e-6) << what;
    EXPECT_NEAR(actual.width(), w, 1e-6) << what;
    EXPECT_NEAR(actual.height(), h, 1e-6) << what;
}

// The raster pixel of a page point.
QPoint px(double x, double y) {
    // Truncates, so the point (5, 5) falls on pixel (13, 13).
    return QPoint(static_cast<int>(x * kScale), static_cast<int>(y * kScale));
}

// How many pixels of the page rectangle (in points) are not white.
int inkIn(const QImage& page, const QRectF& points) {
    // A `QRect` made of two points keeps the second as its right and bottom, and the loops stop
    // before it, so adjoining rectangles count no pixel twice.
    const QRect area(px(points.left(), points.top()), px(points.right(), points.bottom()));
    int ink = 0;
    for (int y = area.top(); y < area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            if (page.pixel(x, y) != 0xFFFFFFFF) {
                ++ink;
            }
        }
    }
    return ink;
}

// How many pixels of the page rectangle are dark enough to be text.
int textIn(const QImage& page, const QRectF& points) {
    const QRect area(px(points.left(), points.top()), px(points.right(), points.bottom()));
    int ink = 0;
    for (int y = area.top(); y < area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            // The limit leaves out pale fills behind the text, which `inkIn` would count.
            ink += qGray(page.pixel(x, y)) < 160 ? 1 : 0;
        }
    }
    return ink;
}

// Whether the page rectangle holds a pixel close to the colour.
bool hasColour(const QImage& page, const QRectF& points, QRgb colour) {
    const QRect area(px(points.left(), points.top()), px(points.right(), points.bottom()));
    for (int y = area.top(); y < area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            const QRgb p = page.pixel(x, y);
            // The differences of the three channels are added up: 9 in each makes 27 and matches,
            // 10 in each makes 30 and does not. The slack is needed because antialiasing and
            // gradients shift colours a little.
            if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                    std::abs(qBlue(p) - qBlue(colour)) <
                30) {
                return true;
            }
        }
    }
    return false;
}

StatementDoc oneTable(bool rtl, const QString& description, const QString& amount) {
    StatementDoc doc;
    doc.rtl = rtl;
    doc.title = QStringLiteral("Statement");
    doc.subtitle = QStringLiteral("With Fay");
    doc.footer = QStringLiteral("Footer");
    StatementTable table;
    table.columns = {{QStringLiteral("Date"), 3, false},
                     {QStringLiteral("Description"), 6, false},
                     {QStringLiteral("Amount"), 4, true}};
    // The date cell stays empty, so text in the row comes from the description and the amount.
    // With no period, stats or summary in the document, just the head and the table header stand
    // above the row.
    table.rows = {StatementRow{{{QString(), StatementTone::plain},
                                {description, StatementTone::plain},
                                {amount, StatementTone::negative}}}};
    doc.tables = {table};
    return doc;
}

// The page's single row item, its top and the page.
struct PaintedRow {
    QImage page;
    double top = 0;
};

PaintedRow paintRow(const StatementDoc& doc) {
    StatementPage page;
    const QList<StatementPage> pages = layoutStatement(doc, false, 22, 22);
    page = pages[0];
    double y = 22 * kPointsPerMm;
    double top = 0;
    // Adds up the heights in the order the items are placed: 62.36 for the margin, 82 for the head
    // and 26 for the table header put the row's top at 170.36. With several rows on the page,
    // `top` would be that of the last one.
    for (const StatementItem& item : page.items) {
        if (std::holds_alternative<TableRowItem>(item)) {
            top = y;
        }
        y += heightOf(item);
    }
    PdfSettings settings;
    return PaintedRow{rasterizePageImage(std::nullopt, doc, page, settings), top};
}

// PNG keeps colours exactly, so a test can compare exact pixel values after the image has been
// encoded and decoded again.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

TEST(StatementGeometry, CellsFollowTheFlexSharesAndMirror) {
    const QList<StatementColumn> columns{{"Date", 3, false}, {"Description", 6, false}, {"Amount", 4, true}};
    const QList<QRectF> ltr = tableCellRects(columns, 100, 25.51181102362205, false);
    const QList<QRectF> rtl = tableCellRects(columns, 100, 25.51181102362205, true);
    ASSERT_EQ(ltr.size(), 3);
    ASSERT_EQ(rtl.size(), 3);
    // The flex shares 3 + 6 + 4 make 13, so one unit is 39.69 points. The date column is three
    // units or 119.06 wide, and an inset of 4 at both sides leaves 111.06 for its text.
    const double unit = kW / 13;
    const double h = 25.51181102362205 - 8;
    expectRect(ltr[0], kL + 4, 104, 3 * unit - 8, h, "ltr date");
    expectRect(ltr[1], kL + 3 * unit + 4, 104, 6 * unit - 8, h, "ltr description");
    expectRect(ltr[2], kL + 9 * unit + 4, 104, 4 * unit - 8, h, "ltr amount");
    // Right to left the first column is the rightmost.
    expectRect(rtl[0], kR - 3 * unit + 4, 104, 3 * unit - 8, h, "rtl date");
    expectRect(rtl[1], kR - 9 * unit + 4, 104, 6 * unit - 8, h, "rtl description");
    expectRect(rtl[2], kL + 4, 104, 4 * unit - 8, h, "rtl amount");
}

TEST(StatementGeometry, LinesAndStatBoxes) {
    const LineRects ltr = lineRects(1, 10, false);
    expectRect(ltr.label, kL, 34, 338.91279370078735 - kL, 24, "ltr label");
    expectRect(ltr.value, 338.91279370078735, 34, kR - 338.91279370078735, 24, "ltr value");
    const LineRects rtl = lineRects(0, 10, true);
    expectRect(rtl.label, 256.3672062992126, 10, kR - 256.3672062992126, 24, "rtl label");
    expectRect(rtl.value, kL, 10, 256.3672062992126 - kL, 24, "rtl value");

    // Three boxes have two gaps of 8 points between them, hence the 16. From right to left, box 0
    // stands at the right end and box 2 at the left.
    const double width = (kW - 16) / 3;
    expectRect(statBoxRect(0, 3, 50, false), kL, 50, width, 62, "ltr first box");
    expectRect(statBoxRect(2, 3, 50, false), kL + 2 * (width + 8), 50, width, 62, "ltr last box");
    expectRect(statBoxRect(0, 3, 50, true), kR - width, 50, width, 62, "rtl first box");
    expectRect(statBoxRect(2, 3, 50, true), kL, 50, width, 62, "rtl last box");
}

// The larger of the two scales wins, so no strip of the page stays bare. The square hangs over by
// (841.89 - 595.28) / 2 = 123.31 points at the left and right, which is why its x is negative; the
// narrow one hangs over by 174.34 at the top and bottom.
TEST(StatementGeometry, LetterheadsCoverThePage) {
    // A4 proportions fill the page exactly.
    expectRect(letterheadCoverRect(QSizeF(595.28 * 4, 841.89 * 4)), 0, 0, 595.28, 841.89, "A4");
    // A square is scaled to the page height and cut equally at both sides.
    expectRect(letterheadCoverRect(QSizeF(1000, 1000)), (595.28 - 841.89) / 2, 0, 841.89, 841.89, "square");
    // A narrow one is scaled to the page width and cut equally at top and bottom.
    expectRect(letterheadCoverRect(QSizeF(1000, 2000)), 0, (841.89 - 1190.56) / 2, 595.28, 1190.56, "narrow");
}

// Text takes the page's direction unless one is given, and stands at the page's line start;
// `endAligned` moves it to the other side and `center` overrides both. The side follows the page
// even when a direction is given, as the amount on a right-to-left page shows.
TEST(StatementText, DirectionAndAlignmentRules) {
    struct Case {
        const char* what;
        QString text;
        std::optional<Qt::LayoutDirection> given;
        bool center;
        bool endAligned;
        bool rtlDocument;
        Qt::LayoutDirection direction;
        Qt::Alignment alignment;
        QString set;  // the text as it is laid out
    };
    // `AlignAbsolute` stops Qt from swapping left and right for right-to-left text.
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignAbsolute;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignAbsolute;
    // The expected strings hold invisible direction isolates around the parts that run against the
    // page, so take care when retyping them. If the whole text runs against the page, its closing
    // punctuation goes inside the isolate too. Text with a given direction is left unchanged, as
    // in the "given wins" case.
    const std::vector<Case> cases{
        {"latin on ltr", "Lunch", std::nullopt, false, false, false, Qt::LeftToRight, left, "Lunch"},
        {"arabic alone on ltr is isolated", u("غداء!"), std::nullopt, false, false, false, Qt::LeftToRight,
         left, u("⁧غداء!⁩")},
        {"latin alone on rtl is isolated", "Lunch (2)", std::nullopt, false, false, true, Qt::RightToLeft,
         right, u("⁦Lunch (2)⁩")},
        {"a payment line keeps the page's direction", u("Cy دفع إلى Demo"), std::nullopt, false, false, true,
         Qt::RightToLeft, right, u("⁦Cy⁩ دفع إلى ⁦Demo⁩")},
        {"a name with its own punctuation", u("Ana M. مدين لك"), std::nullopt, false, false, true,
         Qt::RightToLeft, right, u("⁦Ana M⁩. مدين لك")},
        {"an arabic name on ltr keeps its last mark", u("You owe علىَ"), std::nullopt, false, false, false,
         Qt::LeftToRight, left, u("You owe ⁧علىَ⁩")},
        {"digits take the page's", "12/03", std::nullopt, false, false, true, Qt::RightToLeft, right,
         "12/03"},
        {"digits on ltr", "12/03", std::nullopt, false, false, false, Qt::LeftToRight, left, "12/03"},
        {"amount on ltr", u("⁦€1.00⁩"), Qt::LeftToRight, false, true, false, Qt::LeftToRight, right,
         u("⁦€1.00⁩")},
        {"amount on rtl", u("⁦€1.00⁩"), Qt::LeftToRight, false, true, true, Qt::LeftToRight, left,
         u("⁦€1.00⁩")},
        {"given wins", u("غداء"), Qt::LeftToRight, false, false, true, Qt::LeftToRight, right, u("غداء")},
        {"centred", "x", std::nullopt, true, true, true, Qt::RightToLeft, Qt::AlignHCenter, u("⁦x⁩")},
    };
    for (const Case& c : cases) {
        StatementText text{c.text, QRectF(), 11};
        text.direction = c.given;
        text.center = c.center;
        text.endAligned = c.endAligned;
        EXPECT_EQ(statementTextDirection(text, c.rtlDocument), c.direction) << c.what;
        EXPECT_EQ(statementTextAlignment(text, c.rtlDocument), c.alignment) << c.what;
        EXPECT_EQ(statementLineText(text, c.rtlDocument), c.set) << c.what;
    }
}

TEST(StatementPage, APaymentLineStartsAtTheRightOnAnArabicPage) {
    // The line's first word is its rightmost: the right end of the cell looks as it does with that
    // word alone, whatever follows it.
    const PaintedRow line = paintRow(oneTable(true, u("Cy دفع إلى Demo"), QStringLiteral("1.00")));
    const PaintedRow first = paintRow(oneTable(true, QStringLiteral("Cy"), QStringLiteral("1.00")));
    const QRectF cell = tableCellRects(oneTable(true, QString(), QString()).tables[0].columns, line.top,
                                       kTableRowHeightPt, true)[1];
    const QRectF end(cell.right() - 14, cell.top(), 14, cell.height());
    const int ink = inkIn(first.page, end);
    ASSERT_GT(ink, 0);
    int different = 0;
    const QRect area(px(end.left(), end.top()), px(end.right(), end.bottom()));
    for (int y = area.top(); y < area.bottom(); ++y) {
        for (int x = area.left(); x < area.right(); ++x) {
            // Grey levels may differ by up to 64, which ignores small changes in antialiasing.
            different += std::abs(qGray(line.page.pixel(x, y)) - qGray(first.page.pixel(x, y))) > 64 ? 1 : 0;
        }
    }
    // Less than a tenth of the inked pixels may differ. The division is on integers: with fewer
    // than 10 inked pixels the limit is 0 and the test cannot pass.
    EXPECT_LT(different, ink / 10);
}

TEST(StatementPage, RasterSizeAndPixels) {
    const StatementDoc doc = oneTable(false, QStringLiteral("Lunch"), QStringLiteral("-1.00"));
    const QList<StatementPage> pages = layoutStatement(doc, true, 22, 22);
    const QByteArray bytes = rasterizePage(std::nullopt, doc, pages[0], PdfSettings());
    EXPECT_EQ(rasterPageSize(), QSize(1654, 2339));
    // Four bytes per pixel and no padding between the rows: 15,474,824 bytes.
    ASSERT_EQ(bytes.size(), 1654 * 2339 * 4);
    // RGBA, top-left first: the page corner is opaque white.
    EXPECT_EQ(bytes.left(4), QByteArray("\xFF\xFF\xFF\xFF", 4));
}

TEST(StatementPage, PageNumbersSitAtTheLineEnd) {
    for (const bool rtl : {false, true}) {
        StatementDoc doc = oneTable(rtl, QStringLiteral("Lunch"), QStringLiteral("1.00"));
        StatementPage page = layoutStatement(doc, false, 22, 22)[0];
        page.number = 2;
        page.count = 5;
        const QImage image = rasterizePageImage(std::nullopt, doc, page, PdfSettings());
        // The strip between the body and the bottom margin starts at 841.89 - 62.36 - 16 = 763.53,
        // where the body ends (62.36 + 701.17). The footer text belongs to the body above, so ink
        // in this strip comes from the page number.
        const double top = 841.89 - 22 * kPointsPerMm - 16;
        const int atLeft = inkIn(image, QRectF(kL, top, 60, 16));
        const int atRight = inkIn(image, QRectF(kR - 60, top, 60, 16));
        if (rtl) {
            EXPECT_GT(atLeft, 0);
            EXPECT_EQ(atRight, 0);
        } else {
            EXPECT_EQ(atLeft, 0);
            EXPECT_GT(atRight, 0);
        }
    }
}

TEST(StatementPage, AmountsSitAtTheLineEndOfTheirColumn) {
    for (const bool rtl : {false, true}) {
        const StatementDoc doc = oneTable(rtl, rtl ? u("غداء") : QStringLiteral("Lunch"), u("-€1.00"));
        const PaintedRow row = paintRow(doc);
        const QList<QRectF> cells = tableCellRects(doc.tables[0].columns, row.top, kTableRowHeightPt, rtl);
        const QRectF amount = cells[2];
        // The amount cell is 150.74 points wide, so the two end strips of 30 do not overlap and a
        // short amount reaches just one of them.
        const QRectF nearLeft(amount.left(), amount.top(), 30, amount.height());
        const QRectF nearRight(amount.right() - 30, amount.top(), 30, amount.height());
        // The amount is drawn in the negative colour, at the page's line end of its cell.
        EXPECT_TRUE(hasColour(row.page, amount, ui::print::negative)) << rtl;
        EXPECT_EQ(inkIn(row.page, rtl ? nearRight : nearLeft), 0) << rtl;
        EXPECT_GT(inkIn(row.page, rtl ? nearLeft : nearRight), 0) << rtl;
        // The description starts at the line start of its cell.
        const QRectF description = cells[1];
        const QRectF start =
            rtl ? QRectF(description.right() - 20, description.top(), 20, description.height())
                : QRectF(description.left(), description.top(), 20, description.height());
        EXPECT_GT(inkIn(row.page, start), 0) << rtl;
    }
}

TEST(StatementPage, LongTextIsCutOnOneLine) {
    for (const bool rtl : {false, true}) {
        const QString longText =
            (rtl ? u("وصف طويل جدا ") : QStringLiteral("A very long description ")).repeated(12);
        const PaintedRow row = paintRow(oneTable(rtl, longText, QStringLiteral("1.00")));
        const QList<QRectF> cells = tableCellRects(oneTable(rtl, longText, QString()).tables[0].columns,
                                                   row.top, kTableRowHeightPt, rtl);
        // Nothing spills past the description cell towards the amount, nor onto a second line.
        const QRectF gap = rtl ? QRectF(cells[1].left() - 7, row.top + 1, 6, kTableRowHeightPt - 2)
                               : QRectF(cells[1].right() + 1, row.top + 1, 6, kTableRowHeightPt - 2);
        // Neighbouring cells are 8 points apart, from their two insets of 4. The strip covers 6 of
        // these and leaves out a point at the row's top and bottom, so it stays clear of both
        // cells and of the row's edges.
        EXPECT_EQ(inkIn(row.page, gap), 0) << rtl;
        EXPECT_GT(inkIn(row.page, cells[1]), 0) << rtl;
    }
}

TEST(StatementPage, TheBrandHeadOnlyWithoutALetterhead) {
    StatementDoc doc = oneTable(false, QStringLiteral("Lunch"), QStringLiteral("1.00"));
    const double y = 22 * kPointsPerMm;
    // The logo ends at y + 36 and the bar starts at y + 46; the band between them is checked for
    // ink further down.
    const QRectF logo(kL, y + 2, 34, 34);
    const QRectF bar(kL, y + 46, kW, 2.5);

    // The mark is teal over blue; the page's texts are ink-coloured.
    const QRgb markColour = 0xFF0A9BA9;
    const QImage branded =
        rasterizePageImage(std::nullopt, doc, layoutStatement(doc, true, 22, 22)[0], PdfSettings());
    EXPECT_GT(inkIn(branded, logo), 100);
    EXPECT_TRUE(hasColour(branded, logo, markColour));
    // The two ends are checked apart, so the bar has to run from `accent` on the left to
    // `accentEnd` on the right.
    EXPECT_TRUE(hasColour(branded, QRectF(kL, y + 46, 20, 2.5), ui::print::accent));
    EXPECT_TRUE(hasColour(branded, QRectF(kR - 20, y + 46, 20, 2.5), ui::print::accentEnd));

    // A letterhead page (plain white here) has no brand head; its title sits 56 points higher.
    QImage white(210, 297, QImage::Format_RGB32);
    white.fill(Qt::white);
    PdfSettings settings;
    settings.background = LetterheadImage(QByteArray(), QStringLiteral("image/png"));
    const std::optional<QImage> letterhead = white;
    const QImage plain =
        rasterizePageImage(letterhead, doc, layoutStatement(doc, false, 22, 22)[0], settings);
    EXPECT_FALSE(hasColour(plain, logo, markColour));
    EXPECT_FALSE(hasColour(plain, bar, ui::print::accentEnd));
    EXPECT_GT(inkIn(plain, QRectF(kL, y, 100, 30)), 0);
    EXPECT_EQ(inkIn(branded, QRectF(kL, y + 38, 100, 6)), 0);

    // Right to left the logo stands at the right.
    doc.rtl = true;
    const QImage mirrored =
        rasterizePageImage(std::nullopt, doc, layoutStatement(doc, true, 22, 22)[0], PdfSettings());
    EXPECT_FALSE(hasColour(mirrored, logo, markColour));
    EXPECT_TRUE(hasColour(mirrored, QRectF(kR - 34, y + 2, 34, 34), markColour));
}

TEST(StatementPage, LetterheadsAreDrawnUnderTheContent) {
    // A square letterhead: blue on its left third, green on its right third, red between. Covered
    // by the page's height, the outer thirds are cut equally and the page edges show red.
    QImage square(300, 300, QImage::Format_RGB32);
    square.fill(QColor(Qt::red));
    QPainter painter(&square);
    painter.fillRect(0, 0, 100, 300, Qt::blue);
    painter.fillRect(200, 0, 100, 300, Qt::green);
    // Finishes painting before the image is encoded, as the painter object itself lives until the
    // end of the test.
    painter.end();

    StatementDoc doc = oneTable(false, QStringLiteral("Lunch"), QStringLiteral("1.00"));
    PdfSettings settings;
    settings.background = LetterheadImage(pngOf(square), QStringLiteral("image/png"));
    const std::optional<QImage> decoded = decodeLetterheadImage(settings.background);
    ASSERT_TRUE(decoded.has_value());
    // On the page a third of the image is 280.63 points wide and the image starts at -123.31, so
    // blue shows up to 157.33, red up to 437.96 and green beyond. The points at x = 5, 297 and 590
    // lie well inside these bands, and y = 5 and 835 lie in the page margins, where no content
    // covers them.
    const QImage page = rasterizePageImage(decoded, doc, layoutStatement(doc, false, 22, 22)[0], settings);
    // 300 px cover 841.89 points: 123.3 points of the blue and of the green third fall outside.
    EXPECT_EQ(page.pixel(px(5, 5)), qRgba(0, 0, 255, 255));
    EXPECT_EQ(page.pixel(px(590, 5)), qRgba(0, 255, 0, 255));
    EXPECT_EQ(page.pixel(px(297, 835)), qRgba(255, 0, 0, 255));
}

// Covers a letterhead that is not set, bytes of no image format, and a PNG signature with nothing
// behind it. The result is an empty optional and not an exception.
TEST(StatementPage, LetterheadsThatDoNotDecodeAreLeftOut) {
    EXPECT_FALSE(decodeLetterheadImage(std::nullopt).has_value());
    EXPECT_FALSE(decodeLetterheadImage(LetterheadImage(QByteArray("not an image"), "image/png")).has_value());
    EXPECT_FALSE(
        decodeLetterheadImage(LetterheadImage(QByteArray("\x89PNG\r\n\x1a\n", 8), "image/png")).has_value());
}

TEST(StatementPage, StatsShowAtMostTwoValuesAndADashForNone) {
    StatementDoc doc;
    doc.stats = {StatementStat{QStringLiteral("Total"), {"111", "222", "333"}},
                 StatementStat{QStringLiteral("Empty"), {}}};
    const QList<StatementPage> pages = layoutStatement(doc, false, 22, 22);
    const QImage image = rasterizePageImage(std::nullopt, doc, pages[0], PdfSettings());
    // The stat boxes follow right after the margin and the 82 points of the head, because the
    // document has no period block.
    const double y = 22 * kPointsPerMm + 82;
    const QRectF first = statBoxRect(0, 2, y, false);
    const QRectF second = statBoxRect(1, 2, y, false);
    // Inside the first box: the label, then two value lines (24..40 and 40..56); a third would
    // run below the box.
    EXPECT_GT(textIn(image, QRectF(first.left() + 8, first.top() + 24, 60, 16)), 0);
    EXPECT_GT(textIn(image, QRectF(first.left() + 8, first.top() + 40, 60, 16)), 0);
    EXPECT_EQ(textIn(image, QRectF(first.left() + 8, first.top() + 60, 60, 12)), 0);
    // The box has a fill of its own, which is why the text checks here use `textIn` and not
    // `inkIn`.
    EXPECT_TRUE(hasColour(image, QRectF(first.left(), first.top() + 30, first.width(), 4), ui::print::fill));
    // The second box shows a dash on its first value line only.
    EXPECT_GT(textIn(image, QRectF(second.left() + 8, second.top() + 24, 60, 16)), 0);
    EXPECT_EQ(textIn(image, QRectF(second.left() + 8, second.top() + 40, 60, 16)), 0);
}
