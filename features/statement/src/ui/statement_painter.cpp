/*
 * Draws one statement page in page points and turns it into pixels. rasterizePageImage allocates
 * the raster and runs StatementPainter::paint, which scales the canvas, lays down the page colour
 * and the letterhead, then walks the page's items from the top margin with a running y. Each item
 * goes through drawItem to a draw method that works out its boxes and passes every string to
 * drawText, the one place where direction, isolates, font, ellipsis and alignment are settled. The
 * rectangle functions are pure geometry and mirror themselves on right-to-left pages.
 * decodeLetterheadImage prepares the picture the rasterizing functions take.
 */
#include "features/statement/public/statement_painter.h"

#include <sys/mman.h>

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <variant>

#include "ui/src/bidi/text_direction.h"
#include "ui/src/theme/print_colours.h"
#include "ui/src/typography/fonts.h"
#include "ui/src/typography/text_style.h"
#include "ui/src/widgets/logo_glyph.h"

namespace tobrix::statement {

namespace {

constexpr char16_t kRightToLeftIsolate = 0x2067;
constexpr char16_t kLeftToRightIsolate = ui::kLeftToRightIsolate;
constexpr int kBold = 700;
constexpr int kSemibold = 600;
constexpr double kLineHeightFactor = 1.25;
constexpr double kCellInset = 4;
constexpr double kLogoSize = 34;
constexpr double kStatBoxHeight = 62;
constexpr double kStatGap = 8;
constexpr double kStatPadding = 8;
// A label and value line gives 58% of the content width to the label and the remaining 42% to the
// value.
constexpr double kLabelShare = 0.58;
const QString kProductTitle = QStringLiteral("Tobrix Wallet");
const QString kNoValue = QStringLiteral("\u2014");

// The plain tone leaves the switch and gets the ordinary text colour, as would a value outside the
// enum. Without a default case, a compiler that checks enum switches can point out a tone added
// later.
QRgb toneColour(StatementTone tone) {
    switch (tone) {
        case StatementTone::positive:
            return ui::print::positive;
        case StatementTone::negative:
            return ui::print::negative;
        case StatementTone::muted:
            return ui::print::textSecondary;
        case StatementTone::plain:
            break;
    }
    return ui::print::text;
}

// The page's font: Vazirmatn on right-to-left pages, the default family otherwise, both falling
// back to the bundled Arabic families. Sized so that one unit of the page is one point.
QFont pageFont(double size, int weight, bool rtl, const QPaintDevice& device) {
    QFont font;
    // On a right-to-left page the list starts with Vazirmatn twice, so the duplicates are removed
    // before it is set.
    QStringList families{rtl ? ui::kVazirmatn : QGuiApplication::font().family(), ui::kVazirmatn,
                         ui::kNotoSansArabic};
    families.removeDuplicates();
    font.setFamilies(families);
    // Qt turns points into pixels with the device's DPI, so this cancels that step: at 96 DPI a
    // size of 12 becomes 9 pt, which is 12 pixels again. The canvas scale set in paint then
    // enlarges the glyphs together with the boxes.
    font.setPointSizeF(size * 72.0 / device.logicalDpiY());
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // Advances must scale with the page, which is drawn enlarged.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// An amount as it is drawn: its own left-to-right run.
StatementText amountText(const QString& value, const QRectF& rect, double size, QRgb colour, int weight) {
    // The text is isolated here and its direction is set below, which makes statementLineText
    // return it unchanged instead of adding isolates a second time. Callers that want the value at
    // the start side clear endAligned afterwards, as drawStats does.
    StatementText text{ui::isolateWithDirection(value), rect, size, colour, weight};
    text.endAligned = true;
    text.direction = Qt::LeftToRight;
    return text;
}

double mm(int millimetres) {
    return millimetres * kPointsPerMm;
}

QRectF contentBand(double y, double height) {
    return QRectF(kContentLeftPt, y, kContentWidthPt, height);
}

}  // namespace

Qt::LayoutDirection statementTextDirection(const StatementText& text, bool rtlDocument) {
    if (text.direction) {
        return *text.direction;
    }
    return rtlDocument ? Qt::RightToLeft : Qt::LeftToRight;
}

// Wraps each run of the script opposite to the page in isolates, so that spaces and punctuation
// around it keep the page's order. With small letters for the page's script and capitals for the
// other, "ab CD EF, gh" becomes "ab [CD EF], gh": the space between the two words is inside, the
// comma stays outside. A text with its own direction is returned untouched.
QString statementLineText(const StatementText& text, bool rtlDocument) {
    if (text.direction) {
        return text.text;
    }
    const Qt::LayoutDirection page = rtlDocument ? Qt::RightToLeft : Qt::LeftToRight;
    const QChar open(rtlDocument ? kLeftToRightIsolate : kRightToLeftIsolate);
    const QString& in = text.text;
    bool pageLetters = false;
    bool otherLetters = false;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // A surrogate pair is examined as one character, since half of it has no direction. A high
        // surrogate at the very end counts as a single unit.
        const qsizetype n = in[i].isHighSurrogate() && i + 1 < in.size() ? 2 : 1;
        if (const auto direction = ui::detectTextDirection(QStringView(in).mid(i, n))) {
            (*direction == page ? pageLetters : otherLetters) = true;
        }
        i += n - 1;
    }
    // A text of the other script alone keeps its punctuation at its own ends.
    if (!pageLetters) {
        // With no letter of the page's script, the whole text goes into one isolate, punctuation
        // included. If no direction was found at all, it is returned as it is.
        return otherLetters ? open + in + QChar(ui::kPopIsolate) : in;
    }
    QString out;
    // The extra 8 leaves room for the marks of four runs, two each. More runs only make the string
    // grow.
    out.reserve(in.size() + 8);
    qsizetype runStart = -1;  // where the open run of the other script starts in `out`
    qsizetype runEnd = -1;    // where it ends: after its last letter and that letter's marks
    for (qsizetype i = 0; i < in.size();) {
        const qsizetype n = in[i].isHighSurrogate() && i + 1 < in.size() ? 2 : 1;
        const QStringView unit = QStringView(in).mid(i, n);
        const auto direction = ui::detectTextDirection(unit);
        if (direction && *direction != page) {
            // Only the first letter opens a run. Later letters of the same script, even after
            // spaces, just move runEnd forward.
            if (runStart < 0) {
                runStart = out.size();
            }
            out += unit;
            runEnd = out.size();
        } else {
            // A letter of the page's script ends the run. Characters without a direction do not,
            // because it is not yet known whether the other script goes on after them.
            if (direction && runStart >= 0) {
                // The closing mark goes in first: inserting at runStart would shift the text and
                // make runEnd point one character too early.
                out.insert(runEnd, QChar(ui::kPopIsolate));
                out.insert(runStart, open);
                runStart = -1;
            }
            out += unit;
            // A combining mark belongs to the letter before it, so it is kept inside the isolate.
            // The comparison with runEnd makes sure nothing else, such as a space, stands between
            // them.
            if (runStart >= 0 && unit.size() == 1 && unit[0].isMark() && runEnd == out.size() - 1) {
                runEnd = out.size();
            }
        }
        i += n;
    }
    // A run still open at the end of the text is closed after its last letter, so a final full
    // stop stays outside it.
    if (runStart >= 0) {
        out.insert(runEnd, QChar(ui::kPopIsolate));
        out.insert(runStart, open);
    }
    return out;
}

Qt::Alignment statementTextAlignment(const StatementText& text, bool rtlDocument) {
    if (text.center) {
        return Qt::AlignHCenter;
    }
    const bool right = (text.endAligned && !rtlDocument) || (!text.endAligned && rtlDocument);
    // AlignAbsolute stops Qt from swapping left and right by the text's direction, which may
    // differ from the page's. An end-aligned amount on a right-to-left page is left-to-right text
    // and must still sit at the left.
    return (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

// Shares the content width among the columns by flex. With flex 3 and 1 the first cell takes three
// quarters, starting at the left edge, or ending at the right edge when the page is right-to-left.
// The inset is taken off afterwards, so the columns themselves touch.
QList<QRectF> tableCellRects(const QList<StatementColumn>& columns, double y, double height, bool rtl) {
    double total = 0;
    for (const StatementColumn& column : columns) {
        total += column.flex;
    }
    QList<QRectF> cells;
    double start = 0;
    for (const StatementColumn& column : columns) {
        const double end = start + column.flex;
        // When the flex values add up to nothing, each cell has width 0 before the inset and a
        // negative width after it, which drawText clamps to 0.
        const double width = total > 0 ? (end - start) / total * kContentWidthPt : 0;
        const double x = total <= 0 ? kContentLeftPt
                         : rtl      ? kContentRightPt - end / total * kContentWidthPt
                                    : kContentLeftPt + start / total * kContentWidthPt;
        cells.append(QRectF(x, y, width, height).adjusted(kCellInset, kCellInset, -kCellInset, -kCellInset));
        start = end;
    }
    return cells;
}

LineRects lineRects(int index, double y, bool rtl) {
    const double top = y + kLineHeightPt * index;
    const double labelWidth = kContentWidthPt * kLabelShare;
    const double valueWidth = kContentWidthPt - labelWidth;
    if (rtl) {
        return LineRects{QRectF(kContentRightPt - labelWidth, top, labelWidth, kLineHeightPt),
                         QRectF(kContentLeftPt, top, valueWidth, kLineHeightPt)};
    }
    return LineRects{QRectF(kContentLeftPt, top, labelWidth, kLineHeightPt),
                     QRectF(kContentLeftPt + labelWidth, top, valueWidth, kLineHeightPt)};
}

// The boxes split what is left after the gaps. With a content width of 496 and 3 boxes, each is
// (496 - 16) / 3 = 160 wide, at offsets 0, 168 and 336 from the start side. The count must be at
// least 1, which holds in drawStats because its loop calls this only for existing boxes.
QRectF statBoxRect(int index, int count, double y, bool rtl) {
    const double width = (kContentWidthPt - (count - 1) * kStatGap) / count;
    const double offset = index * (width + kStatGap);
    const double x = rtl ? kContentRightPt - offset - width : kContentLeftPt + offset;
    return QRectF(x, y, width, kStatBoxHeight);
}

// Scales by the larger of the two ratios so that no part of the page stays uncovered, and centres
// the result. On a page of 600 by 800, an image of 400 by 400 is scaled by 2 to 800 by 800 and
// starts at x = -100, so 100 units are cut off on either side. An empty size gives the whole page
// and avoids dividing by zero.
QRectF letterheadCoverRect(const QSizeF& imageSize) {
    if (imageSize.isEmpty()) {
        return QRectF(0, 0, kPageWidthPt, kPageHeightPt);
    }
    const double scale = std::max(kPageWidthPt / imageSize.width(), kPageHeightPt / imageSize.height());
    const QSizeF scaled = imageSize * scale;
    return QRectF(QPointF((kPageWidthPt - scaled.width()) / 2, (kPageHeightPt - scaled.height()) / 2),
                  scaled);
}

void StatementPainter::paint(QPainter& canvas, const QSizeF& size) const {
    // pageFont asks for the bundled families by name, so they are registered before the first text
    // is drawn.
    ui::registerTobrixFonts();
    canvas.save();
    canvas.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                          QPainter::SmoothPixmapTransform);
    // Only the width sets the scale, so the target should have the page's proportions. From here
    // on every coordinate is in page points.
    const double scale = size.width() / kPageWidthPt;
    canvas.scale(scale, scale);
    canvas.fillRect(QRectF(0, 0, kPageWidthPt, kPageHeightPt), QColor(ui::print::page));
    if (letterhead_ != nullptr && !letterhead_->isNull()) {
        canvas.drawImage(letterheadCoverRect(letterhead_->size()), *letterhead_);
    }

    double y = mm(padTopMm_);
    for (const StatementItem& item : page_.items) {
        drawItem(canvas, item, y);
        // The draw methods do not report how far they drew. Their offsets and heightOf must
        // therefore agree, and a change to an item's layout needs the same change there, or items
        // overlap or leave gaps.
        y += heightOf(item);
    }

    // The page number is placed from the bottom, directly above the bottom margin, whatever height
    // the items took.
    StatementText number{QString::number(page_.number) + QStringLiteral(" / ") + QString::number(page_.count),
                         contentBand(kPageHeightPt - mm(padBottomMm_) - kPageNumberBandPt, kPageNumberBandPt),
                         9, ui::print::textSecondary};
    number.endAligned = true;
    // A fixed direction keeps "2 / 5" in that order on right-to-left pages, where it appears at
    // the left.
    number.direction = Qt::LeftToRight;
    drawText(canvas, number);
    canvas.restore();
}

void StatementPainter::drawText(QPainter& p, const StatementText& text) const {
    if (text.text.isEmpty()) {
        return;
    }
    // The isolates are added before measuring, so the width is taken from the string that will be
    // drawn.
    const QString set = statementLineText(text, doc_.rtl);
    const QFont font = pageFont(text.size, text.weight, doc_.rtl, *p.device());
    // The metrics, the font size and the layout below all use the painter's device, so the
    // measured width matches the drawn one.
    const QFontMetricsF metrics(font, p.device());
    const double width = std::max(0.0, text.rect.width());
    // One line: a text wider than its box is cut with an ellipsis.
    const QString shown =
        metrics.horizontalAdvance(set) > width ? metrics.elidedText(set, Qt::ElideRight, width) : set;
    if (shown.isEmpty()) {
        return;
    }

    QTextLayout layout(shown, font, p.device());
    QTextOption option(statementTextAlignment(text, doc_.rtl));
    option.setTextDirection(statementTextDirection(text, doc_.rtl));
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    // The line gets the full box width because the alignment option places the text within that
    // width.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();

    // The line box is 1.25 × the size, placed in the middle of the free height (never above the
    // top); the glyphs sit in the middle of the line box.
    const double box = text.size * kLineHeightFactor;
    // A text of size 12 has a line box of 15, so in a band 20 high it starts 2.5 below the top. In
    // a band lower than 15 it starts at the top and runs over the lower edge.
    const double top = text.rect.top() + std::max(0.0, (text.rect.height() - box) / 2);
    const double glyphs = line.ascent() + line.descent();
    // A colour of 0 means none was given and selects the ordinary text colour.
    p.setPen(QColor(text.colour != 0 ? text.colour : ui::print::text));
    layout.draw(&p, QPointF(text.rect.left(), top + (box - glyphs) / 2));
}

void StatementPainter::drawItem(QPainter& p, const StatementItem& item, double y) const {
    // The branches test which alternative the variant holds. One without a branch draws nothing,
    // yet paint still moves down by its height.
    if (const auto* head = std::get_if<HeadItem>(&item)) {
        drawHead(p, *head, y);
    } else if (std::holds_alternative<PeriodItem>(item)) {
        drawPeriod(p, y);
    } else if (const auto* stats = std::get_if<StatsItem>(&item)) {
        drawStats(p, *stats, y);
    } else if (const auto* headline = std::get_if<HeadlineItem>(&item)) {
        // The 12 points are space above the first line.
        drawLines(p, headline->lines, y + 12);
    } else if (const auto* heading = std::get_if<TableHeadingItem>(&item)) {
        drawText(p, StatementText{heading->title, contentBand(y, kTableHeadingHeightPt), 13,
                                  ui::print::accent, kBold});
    } else if (const auto* header = std::get_if<TableHeaderItem>(&item)) {
        drawHeader(p, *header, y);
    } else if (const auto* row = std::get_if<TableRowItem>(&item)) {
        drawRow(p, *row, y);
    } else if (const auto* empty = std::get_if<EmptyItem>(&item)) {
        StatementText text{empty->text, contentBand(y, kEmptyHeightPt), 11, ui::print::textSecondary};
        text.center = true;
        drawText(p, text);
    } else if (const auto* total = std::get_if<TotalItem>(&item)) {
        drawTotal(p, *total, y);
    } else if (const auto* footer = std::get_if<FooterItem>(&item)) {
        StatementText text{footer->text, contentBand(y, kFooterHeightPt), 9, ui::print::textSecondary};
        text.center = true;
        drawText(p, text);
    }
}

void StatementPainter::drawHead(QPainter& p, const HeadItem& head, double y) const {
    // The brand block takes 56 points: logo and product name from 2 to 36, the gradient bar from
    // 46 to 48.5, then space. Without it the title moves up to the top of the item.
    if (head.brand) {
        const double logoX = doc_.rtl ? kContentRightPt - kLogoSize : kContentLeftPt;
        ui::paintLogoGlyph(p, QPointF(logoX, y + 2), kLogoSize, ui::Brightness::light);
        // The name gets the width left beside the logo and an 8 point gap. Its box is as high as
        // the logo, so drawText centres it on the same middle.
        const double titleWidth = kContentWidthPt - kLogoSize - 8;
        const double titleX = doc_.rtl ? kContentLeftPt : kContentLeftPt + kLogoSize + 8;
        StatementText product{kProductTitle, QRectF(titleX, y + 2, titleWidth, 34), 17, ui::print::text,
                              kBold};
        // This fixes only the reading order. The side still follows the page, so on a
        // right-to-left page the name stands next to the logo at the right.
        product.direction = Qt::LeftToRight;
        drawText(p, product);

        QLinearGradient gradient(QPointF(kContentLeftPt, 0), QPointF(kContentRightPt, 0));
        gradient.setColorAt(0, QColor(ui::print::accent));
        gradient.setColorAt(1, QColor(ui::print::accentEnd));
        QPainterPath bar;
        bar.addRoundedRect(contentBand(y + 46, 2.5), 1.25, 1.25);
        p.fillPath(bar, gradient);
        y += 56;
    }
    drawText(p, StatementText{doc_.title, contentBand(y, 30), 22, ui::print::text, kBold});
    y += 30;
    drawText(p, StatementText{doc_.subtitle, contentBand(y, 20), 13.5, ui::print::accent, kSemibold});
    y += 20;
    // Without the meta line its height is not added either, so the date line moves up.
    if (doc_.meta) {
        drawText(p, StatementText{*doc_.meta, contentBand(y, kMetaHeightPt), 11, ui::print::textSecondary});
        y += kMetaHeightPt;
    }
    drawText(p, StatementText{doc_.generatedOn, contentBand(y, 18), 10, ui::print::textSecondary});
}

// Three rows of 16, 20 and 16 points. A missing value becomes an empty string, which drawText
// skips, so its row stays blank and the others keep their places.
void StatementPainter::drawPeriod(QPainter& p, double y) const {
    drawText(p, StatementText{doc_.periodLabel.value_or(QString()), contentBand(y, 16), 9.5,
                              ui::print::textSecondary});
    drawText(p, StatementText{doc_.periodValue.value_or(QString()), contentBand(y + 16, 20), 12.5,
                              ui::print::text, kBold});
    drawText(p, StatementText{doc_.periodHint.value_or(QString()), contentBand(y + 36, 16), 9.5,
                              ui::print::textSecondary});
}

void StatementPainter::drawStats(QPainter& p, const StatsItem& stats, double y) const {
    const int count = static_cast<int>(stats.stats.size());
    for (int i = 0; i < count; ++i) {
        const StatementStat& stat = stats.stats[i];
        const QRectF box = statBoxRect(i, count, y, doc_.rtl);
        QPainterPath outline;
        outline.addRoundedRect(box, 8, 8);
        p.fillPath(outline, QColor(ui::print::fill));
        p.strokePath(outline, QPen(QColor(ui::print::rule), 0.75));

        const QRectF inner = box.adjusted(kStatPadding, kStatPadding, -kStatPadding, -kStatPadding);
        drawText(p, StatementText{stat.label, QRectF(inner.left(), inner.top(), inner.width(), 14), 9,
                                  ui::print::textSecondary});
        // A box without values shows a dash, and at most two values are drawn. The second ends at
        // 8 + 16 + 16 + 16 = 56 points, inside the 62 point box; a third would run out of it.
        const QList<QString> lines = stat.lines.isEmpty() ? QList<QString>{kNoValue} : stat.lines.mid(0, 2);
        for (int j = 0; j < lines.size(); ++j) {
            const QRectF rect(inner.left(), inner.top() + 16 + 16 * j, inner.width(), 16);
            StatementText value = amountText(lines[j], rect, 12, ui::print::text, kBold);
            // Values follow the page's start side like the label above them.
            value.endAligned = false;
            drawText(p, value);
        }
    }
}

// Used both for the headline and for the totals. The label stays in the secondary colour, and only
// the value takes the tone.
void StatementPainter::drawLines(QPainter& p, const QList<StatementLine>& lines, double y) const {
    for (int i = 0; i < lines.size(); ++i) {
        const LineRects rects = lineRects(i, y, doc_.rtl);
        drawText(p, StatementText{lines[i].label, rects.label, 11.5, ui::print::textSecondary});
        drawText(p, amountText(lines[i].value, rects.value, 13, toneColour(lines[i].tone), kBold));
    }
}

// The fill spans the whole content width, while the labels use the same cell rectangles as
// drawRow, so they line up with the columns below.
void StatementPainter::drawHeader(QPainter& p, const TableHeaderItem& header, double y) const {
    p.fillRect(contentBand(y, kTableHeaderHeightPt), QColor(ui::print::fill));
    const QList<QRectF> cells = tableCellRects(header.columns, y, kTableHeaderHeightPt, doc_.rtl);
    for (int i = 0; i < header.columns.size(); ++i) {
        StatementText label{header.columns[i].label, cells[i], 9.5, ui::print::textSecondary, kBold};
        label.endAligned = header.columns[i].endAligned;
        drawText(p, label);
    }
}

void StatementPainter::drawRow(QPainter& p, const TableRowItem& row, double y) const {
    const QList<QRectF> cells = tableCellRects(row.columns, y, kTableRowHeightPt, doc_.rtl);
    // A row may hold fewer or more cells than there are columns. Only pairs that exist on both
    // sides are drawn, so neither list is read past its end.
    const qsizetype count = std::min(cells.size(), row.row.cells.size());
    for (qsizetype i = 0; i < count; ++i) {
        const StatementCell& cell = row.row.cells[i];
        // End-aligned columns are treated as amounts: isolated, left-to-right and semibold. Other
        // cells are text that follows the page's direction.
        if (row.columns[i].endAligned) {
            drawText(p, amountText(cell.text, cells[i], 11, toneColour(cell.tone), kSemibold));
        } else {
            drawText(p, StatementText{cell.text, cells[i], 11, toneColour(cell.tone)});
        }
    }
    const double bottom = y + kTableRowHeightPt;
    p.setPen(QPen(QColor(ui::print::rule), 0.5));
    p.drawLine(QPointF(kContentLeftPt, bottom), QPointF(kContentRightPt, bottom));
}

void StatementPainter::drawTotal(QPainter& p, const TotalItem& total, double y) const {
    p.setPen(QPen(QColor(ui::print::accent), 1.2));
    p.drawLine(QPointF(kContentLeftPt, y + 2), QPointF(kContentRightPt, y + 2));
    if (total.label) {
        drawText(p, StatementText{*total.label, contentBand(y + 4, 24), 12, ui::print::accent, kBold});
    }
    // The note is drawn only when there are no totals, in the place where their first line would
    // be.
    if (total.totals.isEmpty()) {
        if (total.note) {
            drawText(p, StatementText{*total.note, contentBand(y + 28, 24), 13, ui::print::positive, kBold});
        }
        return;
    }
    drawLines(p, total.totals, y + 28);
}

namespace {

// QImage calls this once the last copy sharing the pixels is gone, on whichever thread that
// happens. munmap needs the length as well as the address, hence the pair.
void unmapPixels(void* info) {
    const auto* mapping = static_cast<std::pair<void*, std::size_t>*>(info);
    ::munmap(mapping->first, mapping->second);
    delete mapping;
}

// A page raster in memory of its own, given back to the system the moment the page is written.
// From the heap, the rasters of a statement (made here, freed on the writer's thread) left the
// process holding tens of MB it no longer used.
QImage mappedPageRaster() {
    // Four bytes per pixel with no padding between rows, which is also the row length
    // rasterizePage checks for.
    const qsizetype bytesPerLine = kRasterPageSize.width() * 4;
    const std::size_t bytes = static_cast<std::size_t>(bytesPerLine) * kRasterPageSize.height();
    void* pixels = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // If the mapping fails, an ordinary heap image is tried. That one can be null too, so the
    // caller checks.
    if (pixels == MAP_FAILED) {
        return QImage(kRasterPageSize, QImage::Format_RGB32);
    }
    // The image uses the mapped memory without copying it, and the pair passed here is deleted by
    // unmapPixels.
    return QImage(static_cast<uchar*>(pixels), kRasterPageSize.width(), kRasterPageSize.height(),
                  bytesPerLine, QImage::Format_RGB32, &unmapPixels,
                  new std::pair<void*, std::size_t>(pixels, bytes));
}

}  // namespace

// The letterhead is passed on as a pointer and used only during this call. Failing to get pixels
// or to start painting throws PagePixelsError, so a caller never receives a partly made page.
QImage rasterizePageImage(const std::optional<QImage>& letterhead, const StatementDoc& doc,
                          const StatementPage& page, const PdfSettings& settings) {
    // The page is opaque: drawn without an alpha channel, the PDF writer takes the pixels as they
    // are instead of converting a copy of the page first.
    QImage image = mappedPageRaster();
    if (image.isNull()) {
        throw PagePixelsError();
    }
    QPainter painter;
    if (!painter.begin(&image)) {
        throw PagePixelsError();
    }
    StatementPainter(doc, page, settings.padTop, settings.padBottom, letterhead ? &*letterhead : nullptr)
        .paint(painter, QSizeF(kRasterPageSize));
    // Painting ends before the image is handed on, so no painter is still attached to it.
    painter.end();
    return image;
}

// Gives the page as packed RGBA bytes, row after row, width × height × 4 in all.
QByteArray rasterizePage(const std::optional<QImage>& letterhead, const StatementDoc& doc,
                         const StatementPage& page, const PdfSettings& settings) {
    QImage image = rasterizePageImage(letterhead, doc, page, settings);
    image.convertTo(QImage::Format_RGBA8888);
    // The conversion may fail for lack of memory and leave another format, and padded rows would
    // shift the pixels for a reader expecting packed ones. Both cases throw instead of returning
    // such bytes.
    if (image.format() != QImage::Format_RGBA8888 || image.bytesPerLine() != image.width() * 4) {
        throw PagePixelsError();
    }
    // The byte array makes its own copy, since the pixels go away with the local image.
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

// No letterhead and one that cannot be decoded both give an empty result, and the page is then
// painted without a picture.
std::optional<QImage> decodeLetterheadImage(const std::optional<LetterheadImage>& letterhead) {
    if (!letterhead) {
        return std::nullopt;
    }
    // QBuffer reads from this array without owning it, so the array must live until the reader is
    // done.
    QByteArray bytes = letterhead->bytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A larger image is read at the size it covers on the raster page: every page then draws fewer
    // pixels, and the statement holds no more of them than a page has.
    const QSize stored = reader.size();
    // The size comes from the image's header. If the format does not give it, the image is read at
    // its full size.
    if (stored.isValid() && !stored.isEmpty()) {
        const double pixelsPerPoint = kRasterPageSize.width() / kPageWidthPt;
        // With a raster of 1200 by 1600, a stored image of 3600 by 2400 covers the page at 2400 by
        // 1600 and is read at that size.
        const QSize drawn = (letterheadCoverRect(QSizeF(stored)).size() * pixelsPerPoint).toSize();
        // The scale is the same in both directions, so comparing widths is enough. A smaller image
        // is read as stored and enlarged only when it is drawn.
        if (drawn.width() < stored.width() && !drawn.isEmpty()) {
            reader.setScaledSize(drawn);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

}  // namespace tobrix::statement
