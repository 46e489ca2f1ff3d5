#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <functional>
#include <stdexcept>

#include "platform/providers/provider.h"

class QPrinter;

namespace tobrix::platform {

// The PDF could not be read or has nothing to show: "the PDF has no page" for a document without
// pages, else the reader's reason.
struct PdfFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The printer could not take the document.
struct PdfPrintError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Rasterises and prints PDF documents.
class PdfPlatform {
  public:
    virtual ~PdfPlatform() = default;
    // The first page at 300 dots per inch, on white. Throws PdfFormatError.
    virtual QCoro::Task<QImage> rasterFirstPage(QByteArray pdf) = 0;
    // Opens the print dialog for the document under the job name; true when it was printed,
    // false when the dialog was cancelled. Throws PdfFormatError or PdfPrintError.
    virtual QCoro::Task<bool> printPdf(QByteArray pdf, QString name) = 0;
};

// QtPdf and QtPrintSupport. The pages the dialog chose are rendered at the printer's
// resolution, each fitted to the printable area, centred and upright; rendering happens off the
// UI thread, in bands, so a high printer resolution never holds a whole page in memory.
class PrintingPdfPlatform final : public PdfPlatform {
  public:
    // Lets the user set up the printer (job name already set): true to print.
    using AskPrinter = std::function<QCoro::Task<bool>(QPrinter& printer)>;

    // By default the system's print dialog over the active window.
    explicit PrintingPdfPlatform(AskPrinter askPrinter = {});

    QCoro::Task<QImage> rasterFirstPage(QByteArray pdf) override;
    QCoro::Task<bool> printPdf(QByteArray pdf, QString name) override;

    static constexpr qreal kRasterDpi = 300;

  private:
    AskPrinter askPrinter_;
};

inline const Provider<PdfPlatform> pdfPlatformProvider(QStringLiteral("pdfPlatformProvider"),
                                                       [](ProviderContainer&) {
                                                           return std::make_shared<PrintingPdfPlatform>();
                                                       });

}  // namespace tobrix::platform
