/*
 * Encodes 8-bit PNG with libpng straight into a QFile. The overload taking a row source does the
 * work, fetching, converting and writing one row at a time; the QImage overload only wraps its
 * picture as such a source. An error inside libpng ends the encoding early, while a short write is
 * noted in a flag, and success needs both to be absent and the final flush to work.
 */
#include "ui/testing/png_file.h"

#include <png.h>

#include <QFile>
#include <csetjmp>
#include <vector>

namespace tobrix::ui::shots {

namespace {

struct PngTarget {
    QFile* file;
    bool failed;
};

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* target = static_cast<PngTarget*>(png_get_io_ptr(png));
    if (target->file->write(reinterpret_cast<const char*>(data), static_cast<qint64>(length)) !=
        static_cast<qint64>(length)) {
        // Only noted: libpng carries on to the end, and the caller reads the flag afterwards.
        target->failed = true;
    }
}

// Given no flush function, libpng would use its own, which takes the io pointer for a FILE; here
// it is a PngTarget.
void flushNothing(png_structp) {}

bool isOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        // Reads 32-bit pixels, so the image must already be converted to such a format.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 255) {
                return false;
            }
        }
    }
    return true;
}

// libpng reports errors by a long jump back here; nothing with a destructor lives in this frame.
bool encode(png_structp png, png_infop info, QSize size, bool opaque, const PngRowSource* source,
            unsigned char* row) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const int width = size.width();
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(size.height()), 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* pixels = (*source)(y);
        unsigned char* out = row;
        for (int x = 0; x < width; ++x) {
            // PNG stores colour that is not multiplied by alpha. At alpha 255 both forms are
            // equal, so opaque pictures skip the division.
            const QRgb pixel = opaque ? pixels[x] : qUnpremultiply(pixels[x]);
            *out++ = static_cast<unsigned char>(qRed(pixel));
            *out++ = static_cast<unsigned char>(qGreen(pixel));
            *out++ = static_cast<unsigned char>(qBlue(pixel));
            if (!opaque) {
                *out++ = static_cast<unsigned char>(qAlpha(pixel));
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

bool writePngFile(QSize size, bool opaque, const PngRowSource& row, const QString& path) {
    // Checked before opening, so an empty picture does not truncate an existing file.
    if (size.isEmpty()) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    PngTarget target{&file, false};
    // Four bytes a pixel is the RGBA case; RGB rows use the first three quarters. It lives here,
    // outside encode, so a long jump skips no destructor.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(size.width()) * 4);
    bool written = false;
    if (info != nullptr) {
        png_set_write_fn(png, &target, writeBytes, flushNothing);
        written = encode(png, info, size, opaque, &row, buffer.data());
    }
    // Runs after a failed encode too, and accepts a null info.
    png_destroy_write_struct(&png, &info);
    return written && !target.failed && file.flush();
}

bool writePngFile(const QImage& image, const QString& path) {
    if (image.isNull()) {
        return false;
    }
    // Both isOpaque and the row source read QRgb pixels from this copy, which outlives the call
    // below.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return writePngFile(
        pixels.size(), isOpaque(pixels),
        [&pixels](int y) { return reinterpret_cast<const QRgb*>(pixels.constScanLine(y)); }, path);
}

}  // namespace tobrix::ui::shots
