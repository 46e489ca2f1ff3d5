#pragma once

// Draws the pages of an offline statement and writes them into a PDF. Each page is painted in PDF
// points onto an A4 raster of 200 dots per inch; the rasters go, one page at a time, to a one-shot
// worker that puts each as a full-page image into the PDF.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <stdexcept>

#include "features/statement/public/pdf_settings.h"
#include "features/statement/public/statement_doc.h"
#include "features/statement/public/statement_layout.h"

class QPainter;

namespace tobrix::statement {

// A4 at 200 dots per inch (595.28 × 841.89 points, rounded).
inline constexpr QSize kRasterPageSize(1654, 2339);
inline QSize rasterPageSize() {
    return kRasterPageSize;
}

// A page raster that could not be made.
class PagePixelsError : public std::runtime_error {
  public:
    PagePixelsError() : std::runtime_error("could not read the page pixels") {}
};

// Where a text goes: a rectangle in page points and how the line is set in it.
struct StatementText {
    QString text;
    QRectF rect;
    double size = 11;
    QRgb colour = 0;  // 0: the ordinary text colour
    int weight = 400;
    bool center = false;
    bool endAligned = false;
    std::optional<Qt::LayoutDirection> direction;  // none: the document's
};

// The direction a text is set in: the given one, else the document's, whatever its first letter
// (a payment line that starts with a Latin name still reads right to left on an Arabic page).
Qt::LayoutDirection statementTextDirection(const StatementText& text, bool rtlDocument);
// The text as it is set: in the document's direction, every run of the other script (a name, a
// title typed in the other language, a whole text of it) isolated so it keeps its own order and
// carries no neutral of the line with it. Texts of a given direction are set as they are.
QString statementLineText(const StatementText& text, bool rtlDocument);
// Centred, or right for end-aligned text on a left-to-right page and for other text on a
// right-to-left page, else left (always absolute, never mirrored again).
Qt::Alignment statementTextAlignment(const StatementText& text, bool rtlDocument);

// The cells of a table row at y, `height` high: one per column by its flex share, the first
// column at the start side, each inset by 4 points on both sides.
QList<QRectF> tableCellRects(const QList<StatementColumn>& columns, double y, double height, bool rtl);
// Line i of a summary or total block at y: the label over 58 % of the content width on the start
// side, the value over the rest.
struct LineRects {
    QRectF label;
    QRectF value;
};
LineRects lineRects(int index, double y, bool rtl);
// Box i of n stat boxes at y.
QRectF statBoxRect(int index, int count, double y, bool rtl);
// The page rectangle a letterhead image covers: scaled to cover the page, centred.
QRectF letterheadCoverRect(const QSizeF& imageSize);

// One page of a statement.
class StatementPainter {
  public:
    StatementPainter(const StatementDoc& doc, const StatementPage& page, int padTopMm, int padBottomMm,
                     const QImage* letterhead = nullptr)
        : doc_(doc), page_(page), padTopMm_(padTopMm), padBottomMm_(padBottomMm), letterhead_(letterhead) {}

    // Draws the page onto a canvas of `size` pixels of A4 proportions.
    void paint(QPainter& canvas, const QSizeF& size) const;

  private:
    void drawText(QPainter& p, const StatementText& text) const;
    void drawItem(QPainter& p, const StatementItem& item, double y) const;
    void drawHead(QPainter& p, const HeadItem& head, double y) const;
    void drawPeriod(QPainter& p, double y) const;
    void drawStats(QPainter& p, const StatsItem& stats, double y) const;
    void drawLines(QPainter& p, const QList<StatementLine>& lines, double y) const;
    void drawHeader(QPainter& p, const TableHeaderItem& header, double y) const;
    void drawRow(QPainter& p, const TableRowItem& row, double y) const;
    void drawTotal(QPainter& p, const TotalItem& total, double y) const;

    const StatementDoc& doc_;
    const StatementPage& page_;
    int padTopMm_;
    int padBottomMm_;
    const QImage* letterhead_;
};

// The page painted onto an opaque 1654 × 2339 raster. Throws PagePixelsError when the raster
// cannot be made.
QImage rasterizePageImage(const std::optional<QImage>& letterhead, const StatementDoc& doc,
                          const StatementPage& page, const PdfSettings& settings);
// The same pixels as raw RGBA bytes: 4 a pixel, rows top to bottom.
QByteArray rasterizePage(const std::optional<QImage>& letterhead, const StatementDoc& doc,
                         const StatementPage& page, const PdfSettings& settings);

// The letterhead's first frame; none when there is none or it does not decode.
std::optional<QImage> decodeLetterheadImage(const std::optional<LetterheadImage>& letterhead);

// The statement as a PDF: laid out with the settings' margins (the brand head when there is no
// letterhead), each page rasterised here and handed to the writer worker one at a time.
QCoro::Task<QByteArray> renderOfflineStatementPdf(StatementDoc doc, PdfSettings settings);

}  // namespace tobrix::statement
