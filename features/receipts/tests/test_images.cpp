/*
 * Draws test pictures in code and encodes them in memory, so tests need no image files. The
 * drawing functions use fixed colours and a fixed seed, which makes their pixels repeatable. The
 * EXIF helper works on finished JPEG bytes instead and splices in a hand-built block.
 */
#include "features/receipts/tests/test_images.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>

namespace tobrix::receipts::testimages {

QImage photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Runs from 40 at the top to just under 200: with height 100 the last row gets 40 + 15840
        // / 100 = 198.
        const int shade = 40 + (y * 160) / std::max(1, height);
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            line[x] = left ? qRgb(220, shade, 30) : qRgb(30, shade, 220);
        }
    }
    return image;
}

QImage grainyPhoto(int width, int height) {
    QImage image = photo(width, height);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Unsigned overflow wraps by definition, so the sequence is the same everywhere.
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 26) - 32;  // -32 .. 31
            const QRgb p = line[x];
            // Without the clamp a channel could leave its range: 30 - 32 would be -2.
            line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                           std::clamp(qBlue(p) - grain, 0, 255));
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation) {
    // Big-endian TIFF: header, one directory with one SHORT entry (tag 274), no next directory.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);          // one entry
    tiff += QByteArray("\x01\x12\x00\x03", 4);  // tag 274, type SHORT
    tiff += QByteArray("\x00\x00\x00\x01", 4);  // count 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    tiff += QByteArray(2, '\0');  // value padding
    tiff += QByteArray(4, '\0');  // no next directory
    // The explicit size keeps the two zero bytes, which would otherwise end the string.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 6 + 26 + 2 = 34.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    // The block goes behind the two-byte start marker, so the input must begin with one.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray pngHalfTransparent(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // With an odd height the opaque part gets the extra row.
    for (int y = height / 2; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixelColor(x, y, QColor(20, 90, 40));
        }
    }
    return encoded(image, "PNG");
}

QByteArray paperReceipt(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x40, 0x48));
    QPainter p(&image);
    const QRect paper(width / 6, height / 12, width * 2 / 3, height * 5 / 6);
    p.fillRect(paper, QColor(0xfb, 0xfa, 0xf5));
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 3));
    for (int y = paper.top() + 30; y < paper.bottom() - 20; y += 22) {
        // Each step of 22 changes the remainder by one, so every third line is shorter.
        p.drawLine(paper.left() + 16, y, paper.right() - (y % 3 == 0 ? 60 : 16), y);
    }
    // Painting has to end before the image is read for encoding.
    p.end();
    return encoded(image, format, 80);
}

}  // namespace tobrix::receipts::testimages
