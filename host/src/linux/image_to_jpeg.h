#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace tobrix::host {

// How large an image the conversion accepts. Photos come from files the user picks, drops or
// pastes, so these bound the memory a hostile or broken file can make the decoder take.
struct ImageLimits {
    qint64 maxBytes = 64 * 1024 * 1024;
    qint64 maxPixels = 64 * 1024 * 1024;  // about a 48-megapixel photo with room to spare
    int maxSide = 16384;
};

// The JPEG (quality 90) of the first image in the bytes: HEIF files (HEIC, AVIF) through libheif,
// everything else Qt reads (PNG, JPEG, WebP, ...) through QImageReader. The pixels come out
// upright (the file's rotation and mirroring applied); metadata is not carried over, and
// transparent areas become white. None when the bytes are not a readable image or exceed the
// limits. Safe to call from several threads at once.
std::optional<QByteArray> imageToJpeg(const QByteArray& bytes, const ImageLimits& limits = ImageLimits());

}  // namespace tobrix::host
