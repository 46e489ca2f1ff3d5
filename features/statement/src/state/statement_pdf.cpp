#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QBuffer>
#include <QCoroFuture>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "features/statement/public/statement_painter.h"

namespace tobrix::statement {

namespace {

// The PDF being written, touched only by the writer worker. Each page image is compressed into
// the document as soon as it arrives, so no more than the page in hand is kept raw.
class PdfAssembly {
  public:
    explicit PdfAssembly(QString title) : title_(std::move(title)) {}

    // False when the writer could not start.
    bool addPage(const QImage& page) {
        if (!writer_) {
            buffer_ = std::make_unique<QBuffer>(&bytes_);
            buffer_->open(QIODevice::WriteOnly);
            writer_ = std::make_unique<QPdfWriter>(buffer_.get());
            writer_->setTitle(title_);
            writer_->setCreator(QStringLiteral("Tobrix Wallet"));
            writer_->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                               QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
            if (!painter_.begin(writer_.get())) {
                return false;
            }
        } else if (!writer_->newPage()) {
            return false;
        }
        // The raster is stretched over the whole A4 page.
        painter_.drawImage(QRectF(0, 0, writer_->width(), writer_->height()), page);
#ifdef __GLIBC__
        // Encoding a page takes and frees buffers of megabytes on this thread; the C library
        // keeps them in this thread's heap unless asked, and the statement's memory grows by them.
        malloc_trim(0);
#endif
        return true;
    }

    // The finished file; empty when nothing could be written. The writer's objects end here, on
    // the thread that made them.
    QByteArray finish() {
        const bool ended = painter_.isActive() && painter_.end();
        writer_.reset();
        buffer_.reset();
        return ended ? std::move(bytes_) : QByteArray();
    }

  private:
    QString title_;
    QByteArray bytes_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
};

bool addPageTo(std::shared_ptr<PdfAssembly> assembly, QImage page) {
    return assembly->addPage(page);
}

QByteArray finishAssembly(std::shared_ptr<PdfAssembly> assembly) {
    return assembly->finish();
}

// One writer thread for the whole document, so pages are written in order and never at once.
std::shared_ptr<QThreadPool> writerThread() {
    auto pool = std::make_shared<QThreadPool>();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    return pool;
}

QFuture<bool> writePage(QThreadPool& pool, std::shared_ptr<PdfAssembly> assembly, QImage page) {
    return QtConcurrent::run(&pool, &addPageTo, std::move(assembly), std::move(page));
}

QFuture<QByteArray> finishDocument(QThreadPool& pool, std::shared_ptr<PdfAssembly> assembly) {
    return QtConcurrent::run(&pool, &finishAssembly, std::move(assembly));
}

class PdfWriteError : public std::runtime_error {
  public:
    PdfWriteError() : std::runtime_error("could not write the statement PDF") {}
};

}  // namespace

QCoro::Task<QByteArray> renderOfflineStatementPdf(StatementDoc doc, PdfSettings settings) {
    const QList<StatementPage> pages =
        layoutStatement(doc, !settings.background.has_value(), settings.padTop, settings.padBottom);
    const std::optional<QImage> letterhead = decodeLetterheadImage(settings.background);

    const std::shared_ptr<QThreadPool> pool = writerThread();
    const auto assembly = std::make_shared<PdfAssembly>(doc.subtitle);
    // Painting the next page overlaps with writing the one before; at most these two are held.
    std::optional<QFuture<bool>> writing;
    bool written = true;
    for (const StatementPage& page : pages) {
        QImage raster = rasterizePageImage(letterhead, doc, page, settings);
        if (writing) {
            written = co_await std::move(*writing);
            writing.reset();
            if (!written) {
                break;
            }
        }
        writing = writePage(*pool, assembly, std::move(raster));
    }
    if (writing) {
        written = co_await std::move(*writing);
    }
    auto finishing = finishDocument(*pool, assembly);
    QByteArray bytes = co_await std::move(finishing);
    if (!written || bytes.isEmpty()) {
        throw PdfWriteError();
    }
    co_return bytes;
}

}  // namespace tobrix::statement
