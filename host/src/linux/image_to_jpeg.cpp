/*
 * Converts image bytes to JPEG by checking their length, decoding them with libheif or Qt, and
 * painting the result onto white before encoding. A decoder reports failure as a null QImage,
 * which imageToJpeg turns into an empty optional. The functions share no mutable state.
 */
#include "host/src/linux/image_to_jpeg.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <memory>

namespace tobrix::host {
namespace {

// The sides are checked first, which bounds the 64-bit product. With the default limits 16384 x
// 4096 is exactly maxPixels and passes; 16384 x 4097 does not.
bool withinLimits(qint64 width, qint64 height, const ImageLimits& limits) {
    return width > 0 && height > 0 && width <= limits.maxSide && height <= limits.maxSide &&
           width * height <= limits.maxPixels;
}

// These deleters let unique_ptr release libheif's C objects on every early return.
struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

bool isHeif(const QByteArray& bytes) {
    if (bytes.size() < 12) {
        return false;
    }
    // Only a definite yes selects libheif; an unsupported or uncertain type goes to Qt's reader.
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size())) ==
           heif_filetype_yes_supported;
}

QImage decodeHeif(const QByteArray& bytes, const ImageLimits& limits) {
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    if (!context) {
        return {};
    }
    heif_context_set_maximum_image_size_limit(context.get(), limits.maxSide);
    // The context reads straight from bytes, so bytes must stay alive and unchanged until the
    // context is freed.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()),
                                                   nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image_handle, HeifHandleFree> handle(rawHandle);
    // Checked before decoding, so an oversized picture never gets its pixels allocated.
    if (!withinLimits(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()),
                      limits)) {
        return {};
    }
    heif_image* rawImage = nullptr;
    // Default options apply the file's rotation and mirroring.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image, HeifImageFree> image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    // Rows may be padded, so the stride is passed on to QImage instead of assuming width * 4.
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || !withinLimits(width, height, limits)) {
        return {};
    }
    // A view of libheif's buffer, copied before the buffer is released.
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

QImage decodeWithQt(const QByteArray& bytes, const ImageLimits& limits) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Read without decoding the pixels. Some formats cannot tell their size in advance; for those
    // only the check after read() applies.
    const QSize declared = reader.size();
    if (declared.isValid() && !withinLimits(declared.width(), declared.height(), limits)) {
        return {};
    }
    QImage image = reader.read();
    if (image.isNull() || !withinLimits(image.width(), image.height(), limits)) {
        return {};
    }
    return image;
}

std::optional<QByteArray> encodeJpeg(const QImage& image) {
    // JPEG has no alpha channel, so the picture is drawn over white; otherwise transparent pixels
    // would have no defined background.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        // The inner scope ends the painter before the writer reads the image.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(90);
    if (!writer.write(opaque)) {
        return std::nullopt;
    }
    return jpeg;
}

}  // namespace

std::optional<QByteArray> imageToJpeg(const QByteArray& bytes, const ImageLimits& limits) {
    // Checked before any decoder sees the data; a file of exactly maxBytes is still accepted.
    if (bytes.isEmpty() || bytes.size() > limits.maxBytes) {
        return std::nullopt;
    }
    const QImage image = isHeif(bytes) ? decodeHeif(bytes, limits) : decodeWithQt(bytes, limits);
    if (image.isNull()) {
        return std::nullopt;
    }
    return encodeJpeg(image);
}

}  // namespace tobrix::host
