#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QtEndian>
#include <vector>

namespace tobrix::test {

// 178 bytes: a 16×16 frame on a 16×20000 logical screen, which is what a GIF decodes to.
inline QByteArray tallScreenGif() {
    return QByteArray::fromHex(
        "4749463839611000204e800000000000ffffff2c00000000100010000002914c983061c2840913264c983061c2"
        "840913264c983061c2840913264c983061c2840913264c983061c2840913264c983061c2840913264c983061c2"
        "840913264c983061c2840913264c983061c2840913264c983061c2840913264c983061c2840913264c983061c2"
        "840913264c983061c2840913264c983061c2840913264c983061c2840913264c983061c28409132605003b");
}

// A GIF of one 16×16 frame on a logical screen of width × height.
inline QByteArray gifOnScreen(int width, int height) {
    QByteArray gif = tallScreenGif();
    gif[6] = char(width & 0xFF);
    gif[7] = char(width >> 8);
    gif[8] = char(height & 0xFF);
    gif[9] = char(height >> 8);
    return gif;
}

inline quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A black PNG of width × height, 8 bits a sample: greyscale (colour type 0) or RGB (2). Its pixel
// data is written as the few bytes deflate needs for a run of zeros, so even 64 megapixels take
// about a megabyte and no time to make.
inline QByteArray blackPng(int width, int height, int colourType) {
    const qint64 rowBytes = 1 + qint64(width) * (colourType == 2 ? 3 : 1);
    const qint64 zeros = rowBytes * height;  // filter bytes ("none") and samples alike
    // Fixed Huffman codes: literal 0 is 00110000, length 258 is 11000101, distance 1 is 00000.
    QByteArray deflate;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int length) {  // LSB first
        bits |= value << count;
        count += length;
        while (count >= 8) {
            deflate.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    const auto code = [&](quint32 value, int length) {  // Huffman codes go most significant bit first
        quint32 reversed = 0;
        for (int i = 0; i < length; ++i) {
            reversed |= ((value >> i) & 1u) << (length - 1 - i);
        }
        put(reversed, length);
    };
    put(1, 1);  // the last block
    put(1, 2);  // fixed codes
    code(0x30, 8);
    qint64 left = zeros - 1;
    for (; left >= 258; left -= 258) {
        code(0xC5, 8);
        code(0, 5);
    }
    for (; left > 0; --left) {
        code(0x30, 8);
    }
    code(0, 7);  // end of block
    if (count > 0) {
        put(0, 8 - count);
    }
    const quint32 adler = (quint32(zeros % 65521) << 16) | 1u;
    const auto be32 = [](quint32 v) {
        QByteArray out(4, '\0');
        qToBigEndian(v, out.data());
        return out;
    };
    const QByteArray idat = QByteArray::fromHex("7801") + deflate + be32(adler);
    const auto chunk = [&be32](const QByteArray& type, const QByteArray& data) {
        return be32(quint32(data.size())) + type + data + be32(crc32Of(type + data));
    };
    const QByteArray header =
        be32(quint32(width)) + be32(quint32(height)) + char(8) + char(colourType) + QByteArray(3, '\0');
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", header) + chunk("IDAT", idat) +
           chunk("IEND", QByteArray());
}

// The bytes in gzip form (one stored block, no compression): what an .svgz file holds.
inline QByteArray gzipped(const QByteArray& bytes) {
    const quint32 crc = crc32Of(bytes);
    const auto le16 = [](quint16 v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); };
    const auto le32 = [&le16](quint32 v) { return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16)); };
    const auto length = quint16(bytes.size());  // one stored block holds up to 65535 bytes
    return QByteArray::fromHex("1f8b08000000000000ff") + char(1) + le16(length) + le16(quint16(~length)) +
           bytes + le32(crc) + le32(quint32(bytes.size()));
}

// A 40×40 picture of pure red as PNG: the local file the SVGs below must never bring in.
inline QByteArray redPng() {
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter(&out, "png").write(red);
    return png;
}

// Whether any pixel of the picture is clearly red.
inline bool showsRed(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor c = pixels.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) {
                return true;
            }
        }
    }
    return false;
}

struct WrappedReference {
    const char* name;
    QByteArray bytes;
};

// SVG documents, 40×40 on white, that would draw the local file at `path`, each wrapping the
// reference in another way.
inline std::vector<WrappedReference> svgsDrawingLocalFile(const QString& path) {
    const auto svg = [](const QByteArray& href, const QByteArray& xlinkDeclaration) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + xlinkDeclaration +
               " width=\"40\" height=\"40\"><rect width=\"40\" height=\"40\" fill=\"white\"/>"
               "<image x=\"0\" y=\"0\" width=\"40\" height=\"40\" xlink:href=\"" +
               href + "\"/></svg>";
    };
    const QByteArray declared = "xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    const QByteArray direct = svg(path.toUtf8(), declared);
    const auto inlined = [](const QByteArray& picture) {
        return "data:image/png;base64," + picture.toBase64();
    };
    const QByteArray once = svg(inlined(direct), declared);
    return {
        {"a reference under an undeclared xlink prefix", svg(path.toUtf8(), QByteArray())},
        {"an svg in a data: address", once},
        {"an svgz in a data: address", svg(inlined(gzipped(direct)), declared)},
        {"an svg in a data: address in a data: address", svg(inlined(once), declared)},
        {"an svg with an undeclared prefix in a data: address",
         svg(inlined(svg(path.toUtf8(), {})), declared)},
        {"a compressed svg", gzipped(direct)},
    };
}

}  // namespace tobrix::test
