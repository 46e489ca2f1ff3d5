/*
 * Turns clipboard contents into a single PNG picture, or into nothing. PNG bytes within the size
 * limit pass through untouched; otherwise the first image/ format that decodes is used, then Qt's
 * own image, and either one is encoded again as PNG. The whole choice sits in a static method that
 * takes the data as an argument and keeps no state, so readImage only fetches the live clipboard.
 */
#include "platform/files/receipt_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>

namespace tobrix::platform {
namespace {

const QString kPastedName = QStringLiteral("pasted.png");
const QString kPngType = QStringLiteral("image/png");
const QString kQtImageType = QStringLiteral("application/x-qt-image");

std::optional<QByteArray> pngOf(const QImage& image) {
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "png");
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return png;
}

}  // namespace

std::optional<PickedImage> PasteboardReceiptClipboard::imageOf(const QMimeData* data) {
    if (data == nullptr) {
        return std::nullopt;
    }
    if (data->hasFormat(kPngType)) {
        QByteArray png = data->data(kPngType);
        if (!png.isEmpty() && png.size() <= kMaxPickedFileBytes) {
            return PickedImage{std::move(png), kPastedName};
        }
        // Bytes that get here are over the limit, so the answer is none; empty PNG data falls
        // through to the other formats.
        if (!png.isEmpty()) {
            return std::nullopt;
        }
    }
    // Image files of other types are decoded within the picked-file limits, so a decompression
    // bomb is no image; a picture the system holds as such comes as it is.
    QImage image;
    for (const QString& format : data->formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            // A format that fails to decode is skipped and the next one is tried.
            if (std::optional<QImage> decoded = decodeImageLimited(data->data(format))) {
                image = std::move(*decoded);
                break;
            }
        }
    }
    if (image.isNull() && data->hasFormat(kQtImageType)) {
        image = qvariant_cast<QImage>(data->imageData());
    }
    if (image.isNull()) {
        return std::nullopt;
    }
    std::optional<QByteArray> png = pngOf(image);
    // The limit is checked again because the encoded PNG can be larger than the data it came from.
    if (!png || png->isEmpty() || png->size() > kMaxPickedFileBytes) {
        return std::nullopt;
    }
    return PickedImage{std::move(*png), kPastedName};
}

QCoro::Task<std::optional<PickedImage>> PasteboardReceiptClipboard::readImage() {
    co_return imageOf(QGuiApplication::clipboard()->mimeData());
}

}  // namespace tobrix::platform
