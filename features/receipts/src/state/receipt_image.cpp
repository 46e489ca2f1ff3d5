#include "features/receipts/public/receipt_image.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/files/picture_check.h"

namespace tobrix::receipts {
namespace {

constexpr int kMaxSide = 16384;

// Qt's own limit (128 MB) refuses a 48-megapixel photo; ours is set once, large enough for
// kMaxEncoderPixels, while the declared size is checked before any pixel is allocated.
void raiseAllocationLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        const int megabytes = int(kMaxEncoderPixels * 4 / (1024 * 1024));
        if (QImageReader::allocationLimit() < megabytes) {
            QImageReader::setAllocationLimit(megabytes);
        }
    });
}

QImage decodeUpright(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxEncoderInputBytes) {
        throw UnreadableImage();
    }
    // The size checked is what decoding allocates (a GIF's whole screen, not its first frame); a
    // JPEG cut short or an SVG that would read other files is refused rather than half drawn.
    if (platform::pictureProblem(bytes, platform::PictureLimits{kMaxSide, kMaxEncoderPixels}) !=
        platform::PictureProblem::none) {
        throw UnreadableImage();
    }
    raiseAllocationLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // No format and no name: the content alone picks the decoder.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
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
    if (image.width() <= maxWidth) {
        return image;
    }
    const int height =
        std::max(1, int(std::lround(double(image.height()) * double(maxWidth) / double(image.width()))));
    // Smooth scaling down averages the source pixels under each target pixel.
    return image.scaled(maxWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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

QByteArray encodeReceiptJpeg(const QByteArray& bytes, int maxWidth, int quality) {
    // Scaled before it is flattened: one preparation holds at most one full-size picture.
    const QImage image = onWhite(scaledToWidth(decodeUpright(bytes), maxWidth));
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
