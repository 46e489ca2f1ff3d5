#include "features/receipts/public/receipt_image.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <optional>

#include "platform/files/picture_check.h"

namespace tobrix::receipts {
namespace {

constexpr int kMaxSide = 16384;

// The size a picture of `upright` size keeps: `maxWidth` wide at most, its height in proportion.
QSize keptSize(QSize upright, int maxWidth) {
    if (upright.width() <= maxWidth) {
        return upright;
    }
    const int height =
        std::max(1, int(std::lround(double(upright.height()) * double(maxWidth) / double(upright.width()))));
    return QSize(maxWidth, height);
}

// Decoded upright and already at the size it keeps where the decoder can scale while it reads
// (JPEG, PNG, SVG), so one preparation never holds the picture at full size; other formats are
// read whole and scaled afterwards.
QImage decodeUpright(const QByteArray& bytes, int maxWidth) {
    if (bytes.isEmpty() || bytes.size() > kMaxEncoderInputBytes ||
        receiptPictureProblem(bytes, maxWidth) != platform::PictureProblem::none) {
        throw UnreadableImage();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // No format and no name: the content alone picks the decoder.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // The reader scales the stored picture and turns it afterwards: a quarter turn swaps the sides.
    const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = quarterTurn ? stored.transposed() : stored;
    const QSize kept = keptSize(upright, maxWidth);
    if (stored.isValid() && kept != upright && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(quarterTurn ? kept.transposed() : kept);
        reader.setQuality(100);  // JPEG: smooth scaling from its nearest native reduction
    }
    QImage image = reader.read();
    if (image.isNull()) {
        throw UnreadableImage();
    }
    return image;
}

// JPEG has no transparency: a receipt with a transparent background reads best on white paper.
QImage onWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) {
        return image;
    }
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setDevicePixelRatio(image.devicePixelRatio());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

QImage scaledToWidth(const QImage& image, int maxWidth) {
    const QSize kept = keptSize(image.size(), maxWidth);
    if (kept == image.size()) {
        return image;
    }
    // Smooth scaling down averages the source pixels under each target pixel.
    return image.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QByteArray> encodeOrNone(const QByteArray& bytes, int maxWidth, int quality) {
    try {
        return encodeReceiptJpeg(bytes, maxWidth, quality);
    } catch (const UnreadableImage&) {
        return std::nullopt;
    }
}

// A plain function: g++ 12 miscompiles lambdas made inside coroutines.
QFuture<std::optional<QByteArray>> encodeInBackground(const QByteArray& bytes, int maxWidth, int quality) {
    return QtConcurrent::run(encodeOrNone, bytes, maxWidth, quality);
}

}  // namespace

platform::PictureProblem receiptPictureProblem(const QByteArray& bytes, int maxWidth) {
    // The size checked is what decoding allocates (a GIF's whole screen, not its first frame); a
    // JPEG cut short or an SVG that would read other files is refused rather than half drawn.
    const platform::PictureProblem problem =
        platform::pictureProblem(bytes, platform::PictureLimits{kMaxSide, kMaxEncoderPixels});
    if (problem != platform::PictureProblem::none) {
        return problem;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize kept = keptSize(quarterTurn ? stored.transposed() : stored, maxWidth);
    if (platform::pictureDecodeBytes(bytes, quarterTurn ? kept.transposed() : kept) >
        platform::kPictureMemoryBytes) {
        return platform::PictureProblem::tooLarge;
    }
    return platform::PictureProblem::none;
}

QByteArray encodeReceiptJpeg(const QByteArray& bytes, int maxWidth, int quality) {
    // Scaled before it is flattened; pictures the decoder scaled already pass through unchanged.
    const QImage image = onWhite(scaledToWidth(decodeUpright(bytes, maxWidth), maxWidth));
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        throw UnreadableImage();
    }
    return jpeg;
}

QCoro::Task<QByteArray> encodeReceiptJpegAsync(QByteArray bytes, int maxWidth, int quality) {
    auto encoding = encodeInBackground(bytes, maxWidth, quality);
    std::optional<QByteArray> jpeg = co_await std::move(encoding);
    if (!jpeg) {
        throw UnreadableImage();
    }
    co_return std::move(*jpeg);
}

const platform::Provider<JpegEncoder> jpegEncoderProvider(
    QStringLiteral("jpegEncoderProvider"), [](platform::ProviderContainer&) {
        return std::make_shared<JpegEncoder>([](QByteArray bytes, int maxWidth, int quality) {
            return encodeReceiptJpegAsync(std::move(bytes), maxWidth, quality);
        });
    });

}  // namespace tobrix::receipts
