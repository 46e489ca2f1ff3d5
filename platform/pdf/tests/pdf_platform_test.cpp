/*
 * Checks rasterising and printing on small PDFs built in memory. Most printing tests replace the
 * dialog with a function that points the printer at a file in a temporary folder; where pages were
 * printed, that file is loaded back and its page count and pixels are examined. The last test
 * keeps the real dialog and finds it through the list of top-level widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QPageRanges>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>

#include "platform/pdf/pdf_platform.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::PdfFormatError;
using platform::PrintingPdfPlatform;

namespace {

// An A4 document with `pages` pages, drawn at 72 dots per inch (one unit is one point). Page n
// has a black box of n × 100 by 50 points in its top left corner.
QByteArray a4Document(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the painter's origin is the corner of the sheet, which the pixel positions
    // in the tests rely on.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1) {
            writer.newPage();
        }
        painter.fillRect(QRect(0, 0, page * 100, 50), Qt::black);
    }
    // Ending the painter writes the closing part of the PDF into the buffer, so it has to happen
    // before the bytes are returned.
    painter.end();
    return bytes;
}

// A well-formed PDF whose page tree is empty.
QByteArray documentWithoutPages() {
    QByteArray body = "%PDF-1.4\n";
    QList<int> offsets;
    const QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [] /Count 0 >>"};
    for (int i = 0; i < objects.size(); ++i) {
        // The table at the end needs the byte position of each object. The header line is 9 bytes,
        // so object 1 starts at 9; it takes 49 bytes, so object 2 starts at 58.
        offsets.append(int(body.size()));
        body += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = int(body.size());
    body += "xref\n0 3\n0000000000 65535 f \n";
    for (const int offset : offsets) {
        body += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    body += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return body;
}

// Alpha is not looked at, so a fully transparent pixel, whose channels are all 0, also counts as
// dark. Where one may occur, alpha has to be tested too.
bool isDark(const QColor& c) {
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

bool isWhite(const QColor& c) {
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

TEST(RasterFirstPageTest, TheFirstPageAt300DotsPerInchOnWhite) {
    PrintingPdfPlatform pdf;
    // 595 × 300 / 72 is 2479.17 and 842 × 300 / 72 is 3508.33, so the image should be 2479 × 3508
    // pixels.
    const QImage page = test::runTask(pdf.rasterFirstPage(a4Document(2)));
    // The writer's A4 page is 595 × 842 points; 300 / 72 pixels per point.
    EXPECT_EQ(page.size(), QSize(qRound(595 * 300 / 72.0), qRound(842 * 300 / 72.0)));
    EXPECT_FALSE(page.hasAlphaChannel());
    // The first page's box is 100 × 50 points: 417 × 208 pixels.
    EXPECT_TRUE(isDark(page.pixelColor(10, 10)));
    // Just inside the 417 × 208 box. The next two points are just outside it; page 2's box would
    // be 833 pixels wide and cover x = 430.
    EXPECT_TRUE(isDark(page.pixelColor(410, 200)));
    EXPECT_TRUE(isWhite(page.pixelColor(430, 10)));  // the second page's box would reach here
    EXPECT_TRUE(isWhite(page.pixelColor(10, 220)));
    EXPECT_TRUE(isWhite(page.pixelColor(2000, 3000)));
}

TEST(RasterFirstPageTest, DocumentsWithoutAPageOrDamagedOnesFail) {
    struct Case {
        QString label;
        QByteArray bytes;
        QString message;
    };
    const QByteArray whole = a4Document(1);
    const std::vector<Case> cases = {
        {"no page", documentWithoutPages(), "the PDF has no page"},
        {"garbage", "%PDF-1.4 this is not a document", "the PDF is damaged or not a PDF"},
        {"empty", QByteArray(), "the PDF is damaged or not a PDF"},
        {"cut short", whole.left(whole.size() / 3), "the PDF is damaged or not a PDF"},
    };
    PrintingPdfPlatform pdf;
    for (const Case& c : cases) {
        try {
            test::runTask(pdf.rasterFirstPage(c.bytes));
            // Reached only when nothing was thrown. An exception of another type passes the
            // handler and fails the test as well.
            ADD_FAILURE() << "no failure for " << c.label.toStdString();
        } catch (const PdfFormatError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message) << c.label.toStdString();
        }
    }
}

// Prints into a PDF file instead of a printer, at a low resolution to stay quick.
struct PrintToFile {
    QString path;
    QPageRanges ranges;
    bool accept = true;
    QStringList jobNames;

    // The function keeps a pointer to this object, so the object must outlive the platform that
    // holds it. Changes to path, ranges or accept between prints take effect at the next one.
    PrintingPdfPlatform::AskPrinter function() {
        return [this](QPrinter& printer) -> QCoro::Task<bool> {
            // Each call adds a name, so an empty list shows that the dialog step was never
            // reached.
            jobNames.append(printer.docName());
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            printer.setResolution(100);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setPageRanges(ranges);
            co_return accept;
        };
    }
};

QPdfDocument::Status loadPrinted(QPdfDocument& document, const QString& path) {
    document.load(path);
    return document.status();
}

TEST(PrintPdfTest, TheChosenPagesArePrintedUnderTheJobName) {
    QTemporaryDir dir;
    PrintToFile print{dir.filePath("all.pdf")};
    PrintingPdfPlatform pdf(print.function());
    EXPECT_TRUE(test::runTask(pdf.printPdf(a4Document(3), "tobrix-Anna.pdf")));
    EXPECT_EQ(print.jobNames, QStringList{"tobrix-Anna.pdf"});
    QPdfDocument all;
    ASSERT_EQ(loadPrinted(all, print.path), QPdfDocument::Status::Ready);
    EXPECT_EQ(all.pageCount(), 3);

    // Only page 2: its box is 200 points wide, drawn shrunk into the printable area.
    print.path = dir.filePath("second.pdf");
    print.ranges.addPage(2);
    EXPECT_TRUE(test::runTask(pdf.printPdf(a4Document(3), "job")));
    QPdfDocument second;
    ASSERT_EQ(loadPrinted(second, print.path), QPdfDocument::Status::Ready);
    ASSERT_EQ(second.pageCount(), 1);
    // Two pixels per point, so A4 becomes about 1190 × 1684 pixels.
    const QImage printed = second.render(0, (second.pagePointSize(0) * 2).toSize());
    const QRectF area =
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()).fullRectPoints();
    ASSERT_FALSE(area.isEmpty());
    // Somewhere near the top left, inside the margins, the box is dark; the far corner is blank.
    bool foundBox = false;
    // Samples the left half and top quarter every 4 pixels. The box is about 400 × 100 pixels
    // before shrinking, far larger than the step. Alpha is checked because unpainted pixels may be
    // transparent.
    for (int x = 0; x < printed.width() / 2 && !foundBox; x += 4) {
        for (int y = 0; y < printed.height() / 4 && !foundBox; y += 4) {
            foundBox = printed.pixelColor(x, y).alpha() > 200 && isDark(printed.pixelColor(x, y));
        }
    }
    EXPECT_TRUE(foundBox);
    const QColor farCorner = printed.pixelColor(printed.width() - 60, printed.height() - 60);
    EXPECT_TRUE(farCorner.alpha() < 20 || isWhite(farCorner));
}

TEST(PrintPdfTest, ACancelledDialogPrintsNothing) {
    QTemporaryDir dir;
    PrintToFile print{dir.filePath("none.pdf")};
    // The function still sets the output file before it refuses, so a missing file shows that
    // nothing was printed.
    print.accept = false;
    PrintingPdfPlatform pdf(print.function());
    EXPECT_FALSE(test::runTask(pdf.printPdf(a4Document(1), "job")));
    EXPECT_FALSE(QFile::exists(print.path));
}

TEST(PrintPdfTest, AnUnreadableDocumentFailsBeforeTheDialog) {
    QTemporaryDir dir;
    PrintToFile print{dir.filePath("none.pdf")};
    PrintingPdfPlatform pdf(print.function());
    EXPECT_THROW(test::runTask(pdf.printPdf("not a pdf", "job")), PdfFormatError);
    EXPECT_THROW(test::runTask(pdf.printPdf(documentWithoutPages(), "job")), PdfFormatError);
    EXPECT_TRUE(print.jobNames.isEmpty());
}

TEST(PrintPdfTest, TheSystemDialogOffersTheDocumentsPages) {
    PrintingPdfPlatform pdf;
    std::optional<bool> printed;
    // The pointers come in as parameters, which are copied into the coroutine; captures would die
    // with the temporary lambda while the task still waits for the dialog.
    auto printing = [](PrintingPdfPlatform* platform, std::optional<bool>* out) -> QCoro::Task<> {
        *out = co_await platform->printPdf(a4Document(4), "statement");
    }(&pdf, &printed);
    QPrintDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QPrintDialog*>(widget); shown && shown->isVisible()) {
                dialog = shown;
            }
        }
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->minPage(), 1);
    EXPECT_EQ(dialog->maxPage(), 4);
    EXPECT_EQ(dialog->printer()->docName(), "statement");
    EXPECT_FALSE(dialog->testOption(QAbstractPrintDialog::PrintSelection));
    EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintPageRange));
    dialog->reject();
    // The optional stays empty until printPdf returns, which tells a pending print from a
    // cancelled one that gave false.
    ASSERT_TRUE(test::waitUntil([&] { return printed.has_value(); }));
    EXPECT_FALSE(*printed);
}

}  // namespace
