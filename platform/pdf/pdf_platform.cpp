#include "platform/pdf/pdf_platform.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroFuture>
#include <QPageRanges>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPrintDialog>
#include <QPrinter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>
#include <variant>

#include "platform/files/file_dialog.h"

namespace tobrix::platform {
namespace {

constexpr qreal kPointsPerInch = 72;
// Above this a page is refused rather than rasterised: a hostile page size must not exhaust memory.
constexpr int kMaxRasterSide = 16384;
constexpr qint64 kMaxRasterPixels = 64LL * 1024 * 1024;
// Printing renders at most at this resolution (higher ones are scaled up by the printer), in bands
// of this many rows.
constexpr int kMaxPrintDpi = 600;
constexpr int kBandRows = 512;

const QString kNoPage = QStringLiteral("the PDF has no page");

QString reasonOf(QPdfDocument::Error error) {
    switch (error) {
        case QPdfDocument::Error::InvalidFileFormat:
            return QStringLiteral("the PDF is damaged or not a PDF");
        case QPdfDocument::Error::IncorrectPassword:
            return QStringLiteral("the PDF is protected by a password");
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            return QStringLiteral("the PDF uses an unsupported security scheme");
        case QPdfDocument::Error::DataNotYetAvailable:
        case QPdfDocument::Error::FileNotFound:
        case QPdfDocument::Error::Unknown:
        case QPdfDocument::Error::None:
            break;
    }
    return QStringLiteral("the PDF could not be read");
}

// A document loaded from bytes; the reader keeps reading from the buffer, so both live together.
struct LoadedPdf {
    QBuffer buffer;
    QPdfDocument document;
};

// The loaded document, or why it cannot be shown. Runs on a worker thread.
std::variant<std::unique_ptr<LoadedPdf>, QString> load(const QByteArray& pdf) {
    auto loaded = std::make_unique<LoadedPdf>();
    loaded->buffer.setData(pdf);
    loaded->buffer.open(QIODevice::ReadOnly);
    loaded->document.load(&loaded->buffer);
    if (loaded->document.status() != QPdfDocument::Status::Ready) {
        // QtPdf refuses a well-formed document without pages, naming no error.
        if (loaded->document.error() == QPdfDocument::Error::None && loaded->document.pageCount() == 0) {
            return kNoPage;
        }
        return reasonOf(loaded->document.error());
    }
    if (loaded->document.pageCount() < 1) {
        return kNoPage;
    }
    return loaded;
}

using RasterOutcome = std::variant<QImage, QString>;

RasterOutcome rasterFirst(const QByteArray& pdf) {
    auto loaded = load(pdf);
    if (auto* why = std::get_if<QString>(&loaded)) {
        return *why;
    }
    QPdfDocument& document = std::get<0>(loaded)->document;
    const QSize size =
        (document.pagePointSize(0) * PrintingPdfPlatform::kRasterDpi / kPointsPerInch).toSize();
    if (size.isEmpty()) {
        return kNoPage;
    }
    if (size.width() > kMaxRasterSide || size.height() > kMaxRasterSide ||
        qint64(size.width()) * size.height() > kMaxRasterPixels) {
        return QStringLiteral("the PDF page is too large");
    }
    const QImage page = document.render(0, size);
    if (page.isNull()) {
        return QStringLiteral("the PDF page could not be rendered");
    }
    // Paper is white where the page paints nothing.
    QImage onWhite(size, QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.drawImage(0, 0, page);
    painter.end();
    return onWhite;
}

QFuture<RasterOutcome> rasterInBackground(const QByteArray& pdf) {
    return QtConcurrent::run([pdf] { return rasterFirst(pdf); });
}

// The page count, or why the document cannot be printed.
using CountOutcome = std::variant<int, QString>;

QFuture<CountOutcome> countInBackground(const QByteArray& pdf) {
    return QtConcurrent::run([pdf]() -> CountOutcome {
        auto loaded = load(pdf);
        if (auto* why = std::get_if<QString>(&loaded)) {
            return *why;
        }
        return std::get<0>(loaded)->document.pageCount();
    });
}

// Draws one page fitted into the printable area: shrunk when larger, centred, never enlarged.
void printPage(QPdfDocument& document, int page, QPainter& painter, const QPrinter& printer) {
    const qreal printerDpi = printer.resolution();
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    const QSizeF natural = document.pagePointSize(page) * printerDpi / kPointsPerInch;
    if (natural.isEmpty() || area.isEmpty()) {
        return;
    }
    const qreal fit = std::min({1.0, area.width() / natural.width(), area.height() / natural.height()});
    const QSizeF target = natural * fit;
    // Device coordinates start at the printable area's corner.
    const QPointF origin((area.width() - target.width()) / 2, (area.height() - target.height()) / 2);

    const qreal renderDpi = std::min<qreal>(printerDpi, kMaxPrintDpi);
    const QSize rendered = (target * renderDpi / printerDpi).toSize();
    if (rendered.isEmpty()) {
        return;
    }
    const qreal toDevice = target.height() / rendered.height();
    for (int top = 0; top < rendered.height(); top += kBandRows) {
        const int rows = std::min(kBandRows, rendered.height() - top);
        QPdfDocumentRenderOptions options;
        options.setScaledSize(rendered);
        options.setScaledClipRect(QRect(0, top, rendered.width(), rows));
        const QImage band = document.render(page, QSize(rendered.width(), rows), options);
        const QRectF where(origin.x(), origin.y() + top * toDevice, target.width(), rows * toDevice);
        painter.drawImage(where, band);
    }
}

// Prints the pages the printer was set to; empty on success, else why not. Runs on a worker
// thread (painting on a printer is allowed there).
QString printAll(const QByteArray& pdf, QPrinter& printer) {
    auto loaded = load(pdf);
    if (auto* why = std::get_if<QString>(&loaded)) {
        return *why;
    }
    QPdfDocument& document = std::get<0>(loaded)->document;
    const QPageRanges ranges = printer.pageRanges();
    QPainter painter;
    if (!painter.begin(&printer)) {
        return QStringLiteral("the printer could not start the job");
    }
    bool first = true;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (!ranges.isEmpty() && !ranges.contains(page + 1)) {
            continue;
        }
        if (!first && !printer.newPage()) {
            painter.end();
            return QStringLiteral("the printer could not start a new page");
        }
        first = false;
        printPage(document, page, painter, printer);
    }
    if (!painter.end()) {
        return QStringLiteral("the printer could not finish the job");
    }
    return QString();
}

QFuture<QString> printInBackground(const QByteArray& pdf, std::shared_ptr<QPrinter> printer) {
    return QtConcurrent::run([pdf, printer] { return printAll(pdf, *printer); });
}

// The print dialog over the active window, for the document's pages. The dialog keeps the
// printer alive as long as it exists.
QPrintDialog* printDialog(const std::shared_ptr<QPrinter>& printer, int pageCount) {
    auto* dialog = new QPrintDialog(printer.get(), QApplication::activeWindow());
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog->setMinMax(1, pageCount);
    QObject::connect(dialog, &QObject::destroyed, [printer] {});
    return dialog;
}

}  // namespace

PrintingPdfPlatform::PrintingPdfPlatform(AskPrinter askPrinter) : askPrinter_(std::move(askPrinter)) {}

QCoro::Task<QImage> PrintingPdfPlatform::rasterFirstPage(QByteArray pdf) {
    auto rastering = rasterInBackground(pdf);
    RasterOutcome outcome = co_await std::move(rastering);
    if (auto* why = std::get_if<QString>(&outcome)) {
        throw PdfFormatError(why->toStdString());
    }
    co_return std::get<QImage>(std::move(outcome));
}

QCoro::Task<bool> PrintingPdfPlatform::printPdf(QByteArray pdf, QString name) {
    auto counting = countInBackground(pdf);
    const CountOutcome count = co_await std::move(counting);
    if (auto* why = std::get_if<QString>(&count)) {
        throw PdfFormatError(why->toStdString());
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(name);
    bool accepted = false;
    if (askPrinter_) {
        auto asking = askPrinter_(*printer);
        accepted = co_await std::move(asking);
    } else {
        auto asking = awaitDialog(printDialog(printer, std::get<int>(count)));
        accepted = co_await std::move(asking) == QDialog::Accepted;
    }
    if (!accepted) {
        co_return false;
    }
    auto printing = printInBackground(pdf, printer);
    const QString failure = co_await std::move(printing);
    if (!failure.isEmpty()) {
        throw PdfPrintError(failure.toStdString());
    }
    co_return true;
}

}  // namespace tobrix::platform
