#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace tobrix::receipts::testimages {

// A photo-like picture: smooth gradients, its left half reddish and its right half bluish.
QImage photo(int width, int height);
// photo() with fine grain, so that it compresses like a real photo (a few MB at 12 megapixels).
QImage grainyPhoto(int width, int height);
QByteArray encoded(const QImage& image, const char* format, int quality = 90);
// The JPEG with an EXIF block (first directory: only the orientation tag) right after its start.
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation);
// A paper receipt on a dark table (printed lines on off-white paper), as a `format` file.
QByteArray paperReceipt(int width, int height, const char* format = "JPEG");
// A PNG whose top half is transparent and whose bottom half is opaque dark green.
QByteArray pngHalfTransparent(int width, int height);

}  // namespace tobrix::receipts::testimages
