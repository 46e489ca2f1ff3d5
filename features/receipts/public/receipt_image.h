#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <functional>
#include <stdexcept>

#include "platform/files/picture_check.h"
#include "platform/providers/provider.h"

namespace tobrix::receipts {

// The bytes are not an image the codec can decode (or one too large to decode safely).
struct UnreadableImage : std::runtime_error {
    UnreadableImage() : std::runtime_error("UnreadableImage") {}
};

// The two renditions of an uploaded receipt image.
struct Rendition {
    int maxWidth;
    int quality;
};
inline constexpr Rendition kFullRendition{1400, 70};
inline constexpr Rendition kThumbRendition{900, 60};  // made from the full rendition's JPEG

// Encoder input is read only up to this size; larger bytes are unreadable.
inline constexpr qint64 kMaxEncoderInputBytes = 50LL * 1024 * 1024;
// Decoded pictures may have at most this many pixels (a 48-megapixel photo fits).
inline constexpr qint64 kMaxEncoderPixels = 64LL * 1024 * 1024;

// What stands against encoding the bytes to maxWidth: pictureProblem's findings, or tooLarge when
// decoding them to that width would hold more than kPictureMemoryBytes.
platform::PictureProblem receiptPictureProblem(const QByteArray& bytes, int maxWidth);

// Decodes by content (never by name), turns the picture upright by its EXIF orientation, scales
// it down to maxWidth (height rounded, source pixels averaged; never enlarged) and encodes it as
// JPEG at quality. Transparent pixels end up white. Throws UnreadableImage.
QByteArray encodeReceiptJpeg(const QByteArray& bytes, int maxWidth, int quality);

// encodeReceiptJpeg in a background worker; the bytes are copied in and the result out.
QCoro::Task<QByteArray> encodeReceiptJpegAsync(QByteArray bytes, int maxWidth, int quality);

// What the uploader encodes with: (bytes, width limit, quality) -> JPEG bytes.
using JpegEncoder = std::function<QCoro::Task<QByteArray>(QByteArray bytes, int maxWidth, int quality)>;

// By default encodeReceiptJpegAsync.
extern const platform::Provider<JpegEncoder> jpegEncoderProvider;

}  // namespace tobrix::receipts
