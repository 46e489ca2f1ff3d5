/*
 * Draws a two-coloured picture and encodes it as HEIC in memory, so tests need no photo on disk.
 * It gives nothing when libheif has no HEVC encoder available, or when encoding or writing yields
 * no data, so callers must handle the empty case.
 */
#pragma once

#include <libheif/heif.h>
#include <QByteArray>
#include <optional>

namespace tobrix::test {

// A HEIC photo made here with libheif's own HEVC encoder: left half red, right half blue.
inline std::optional<QByteArray> makeHeic(int width, int height) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return std::nullopt;
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are stride bytes apart, which can be more than width * 3 because libheif may
            // pad them.
            uint8_t* p = pixels + y * stride + x * 3;
            // With an odd width the extra column is blue: 5 gives 2 red and 3 blue.
            const bool left = x < width / 2;
            p[0] = left ? 230 : 20;
            p[1] = 20;
            p[2] = left ? 20 : 230;
        }
    }
    const bool ok =
        heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok;
    QByteArray file;
    if (ok) {
        // libheif hands over the finished file through this callback, whose last argument is the
        // QByteArray passed to heif_context_write.
        heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* out) {
                               static_cast<QByteArray*>(out)->append(static_cast<const char*>(data),
                                                                     qsizetype(size));
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        heif_context_write(context, &writer, &file);
    }
    // Reached whether or not encoding worked, so both outcomes free everything.
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    if (!ok || file.isEmpty()) {
        return std::nullopt;
    }
    return file;
}

}  // namespace tobrix::test
