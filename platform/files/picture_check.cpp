#include "platform/files/picture_check.h"

#include <QBuffer>
#include <QImageReader>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace tobrix::platform {
namespace {

bool isJpeg(const QByteArray& bytes) {
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
}

bool isPng(const QByteArray& bytes) {
    return bytes.size() >= 29 && bytes.startsWith("\x89PNG\r\n\x1a\n") && bytes.mid(12, 4) == "IHDR";
}

// The IHDR fields past the size: bit depth, colour type, interlace method.
int pngDepth(const QByteArray& png) {
    return uchar(png[24]);
}
int pngColourType(const QByteArray& png) {
    return uchar(png[25]);
}
bool pngInterlaced(const QByteArray& png) {
    return uchar(png[28]) != 0;
}

// What a JPEG's frame header says: whether its scans are kept whole until the last one
// (progressive or arithmetic frames), and how many components each pixel has.
struct JpegFrame {
    bool buffered = false;
    int components = 3;
};

JpegFrame jpegFrameOf(const QByteArray& jpeg) {
    const auto* data = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    JpegFrame frame;
    for (qsizetype at = 2; at + 3 < size;) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const uchar marker = data[at + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {
            break;
        }
        const qsizetype length = (qsizetype(data[at + 2]) << 8) | data[at + 3];
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // Baseline and extended sequential frames of Huffman code stream; every other kind
            // (progressive, lossless, arithmetic) may keep a whole image of coefficients.
            frame.buffered = marker != 0xC0 && marker != 0xC1;
            if (at + 9 < size) {
                frame.components = std::max<int>(1, data[at + 9]);
            }
            break;
        }
        at += 2 + std::max<qsizetype>(length, 2);
    }
    return frame;
}

bool isGif(const QByteArray& bytes) {
    return bytes.size() >= 10 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"));
}

// A reference that stays inside the document: a fragment link or inline data. Only "data:" as
// written counts as data, since the renderer reads any other text as a file name.
bool isInside(QStringView reference) {
    const QStringView trimmed = reference.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) ||
           trimmed.startsWith(QLatin1String("data:"));
}

// How deeply pictures inside pictures are followed; a deeper one is taken as outside.
constexpr int kMaxNesting = 4;

SvgReferences svgReferencesAt(const QByteArray& svg, int depth);

// Whether the picture inline data holds would read anything outside it. The renderer takes what
// follows the last "base64," as the picture and picks its decoder by content, whatever type the
// address names; an SVG inside is judged as the document itself, a compressed one cannot be.
bool inlinePictureRefersOutside(QStringView reference, int depth) {
    const QString text = reference.trimmed().toString();
    const qsizetype at = text.lastIndexOf(QLatin1String("base64,"));
    if (at < 0) {
        return false;  // not read at all
    }
    const QByteArray bytes = QByteArray::fromBase64(text.mid(at + 7).toLatin1());
    if (bytes.startsWith("\x1f\x8b")) {
        return true;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "svgz") {
        return true;
    }
    if (format != "svg") {
        return false;
    }
    return depth >= kMaxNesting || svgReferencesAt(bytes, depth + 1) != SvgReferences::selfContained;
}

// The name of an attribute without its prefix: "xlink:href" and "href" name one thing, whether
// or not the prefix is declared.
QStringView localName(QStringView qualified) {
    const qsizetype colon = qualified.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

// Whether CSS text loads anything from outside: an @import, or a url() that is not inside.
bool cssRefersOutside(QStringView css) {
    if (css.contains(QLatin1String("@import"), Qt::CaseInsensitive)) {
        return true;
    }
    for (qsizetype at = css.indexOf(QLatin1String("url("), 0, Qt::CaseInsensitive); at >= 0;
         at = css.indexOf(QLatin1String("url("), at + 4, Qt::CaseInsensitive)) {
        const qsizetype close = css.indexOf(QLatin1Char(')'), at + 4);
        QStringView inner = css.mid(at + 4, close < 0 ? -1 : close - at - 4).trimmed();
        if (inner.startsWith(QLatin1Char('"')) || inner.startsWith(QLatin1Char('\''))) {
            inner = inner.mid(1);
        }
        if (!isInside(inner)) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

SvgReferences svgReferencesAt(const QByteArray& svg, int depth) {
    QXmlStreamReader xml(svg);
    // As the renderer reads it: prefixes are part of the names, declared or not.
    xml.setNamespaceProcessing(false);
    bool inStyle = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                for (const QXmlStreamEntityDeclaration& entity : xml.entityDeclarations()) {
                    if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty()) {
                        return SvgReferences::outside;
                    }
                }
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (xml.processingInstructionTarget().compare(QLatin1String("xml-stylesheet"),
                                                              Qt::CaseInsensitive) == 0) {
                    return SvgReferences::outside;
                }
                break;
            case QXmlStreamReader::StartElement:
                inStyle = localName(xml.qualifiedName()) == QLatin1String("style");
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    if (localName(attribute.qualifiedName()) == QLatin1String("href") &&
                        (!isInside(attribute.value()) ||
                         inlinePictureRefersOutside(attribute.value(), depth))) {
                        return SvgReferences::outside;
                    }
                    if (cssRefersOutside(attribute.value())) {
                        return SvgReferences::outside;  // style="fill:url(other.svg#g)", filter="url(...)"
                                                        // and the like
                    }
                }
                break;
            case QXmlStreamReader::EndElement:
                inStyle = false;
                break;
            case QXmlStreamReader::Characters:
                if (inStyle && cssRefersOutside(xml.text())) {
                    return SvgReferences::outside;
                }
                break;
            default:
                break;
        }
    }
    return xml.hasError() ? SvgReferences::malformed : SvgReferences::selfContained;
}

}  // namespace

SvgReferences svgReferences(const QByteArray& svg) {
    return svgReferencesAt(svg, 0);
}

bool jpegCutShort(const QByteArray& jpeg) {
    const auto* data = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    qsizetype at = 2;
    while (true) {
        if (at + 1 >= size) {
            return true;
        }
        if (data[at] != 0xFF) {
            ++at;  // stray bytes between segments, which decoders skip
            continue;
        }
        const uchar marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xD9) {
            return false;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (at + 3 >= size) {
            return true;
        }
        const qsizetype length = (qsizetype(data[at + 2]) << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > size) {
            return true;
        }
        at += 2 + length;
        if (marker != 0xDA) {
            continue;
        }
        // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
        while (true) {
            const void* found = std::memchr(data + at, 0xFF, std::size_t(size - at));
            if (found == nullptr) {
                return true;
            }
            at = static_cast<const uchar*>(found) - data;
            if (at + 1 >= size) {
                return true;
            }
            const uchar next = data[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                at += 2;
                continue;
            }
            break;
        }
    }
}

QSize decodedSizeOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && isGif(bytes)) {
        // A GIF decodes to its logical screen, whatever its first frame declares.
        const int width = uchar(bytes[6]) | (uchar(bytes[7]) << 8);
        const int height = uchar(bytes[8]) | (uchar(bytes[9]) << 8);
        size = size.expandedTo(QSize(width, height));
    }
    return size;
}

PictureProblem pictureProblem(const QByteArray& bytes, PictureLimits limits) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format == "svgz") {
        return PictureProblem::unreadable;  // compressed: its references cannot be checked
    }
    if (format == "svg") {
        switch (svgReferences(bytes)) {
            case SvgReferences::outside:
                return PictureProblem::externalReference;
            case SvgReferences::malformed:
                return PictureProblem::unreadable;
            case SvgReferences::selfContained:
                break;
        }
    }
    const QSize size = decodedSizeOf(bytes);
    if (!size.isValid() || size.width() < 1 || size.height() < 1) {
        return PictureProblem::unreadable;
    }
    if (size.width() > limits.maxSide || size.height() > limits.maxSide ||
        qint64(size.width()) * size.height() > limits.maxPixels) {
        return PictureProblem::tooLarge;
    }
    if (isJpeg(bytes) && jpegCutShort(bytes)) {
        return PictureProblem::cutShort;
    }
    return PictureProblem::none;
}

bool decodesWhileScaling(const QByteArray& bytes) {
    if (isJpeg(bytes)) {
        return true;
    }
    if (isPng(bytes)) {
        // Qt reads such a PNG row by row into the smaller picture; grey, palette and 16-bit ones
        // are read whole first.
        return pngDepth(bytes) == 8 && (pngColourType(bytes) == 2 || pngColourType(bytes) == 6) &&
               !pngInterlaced(bytes);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer) == "svg";
}

qint64 pictureDecodeBytes(const QByteArray& bytes, QSize target) {
    const QSize full = decodedSizeOf(bytes);
    if (!full.isValid() || full.isEmpty()) {
        return -1;
    }
    constexpr qint64 kRgb = 4;  // bytes of a pixel of the 32-bit pictures scaling works on
    const qint64 fullPixels = qint64(full.width()) * full.height();
    const bool scaling = target.isValid() && !target.isEmpty() &&
                         (target.width() < full.width() || target.height() < full.height());
    const qint64 targetPixels = scaling ? qint64(target.width()) * target.height() : 0;
    const JpegFrame frame = isJpeg(bytes) ? jpegFrameOf(bytes) : JpegFrame{};
    // A progressive JPEG keeps two bytes per component of every pixel until its last scan.
    const qint64 coefficients = frame.buffered ? fullPixels * frame.components * 2 : 0;
    if (scaling && decodesWhileScaling(bytes)) {
        if (isJpeg(bytes)) {
            // libjpeg reduces by a half, a quarter or an eighth to no less than the target; the
            // reduction is then scaled to the target.
            int denominator = 1;
            while (denominator < 8 && full.width() / (2 * denominator) >= target.width() &&
                   full.height() / (2 * denominator) >= target.height()) {
                denominator *= 2;
            }
            const qint64 reduced = qint64((full.width() + denominator - 1) / denominator) *
                                   ((full.height() + denominator - 1) / denominator);
            return coefficients + (reduced + targetPixels) * kRgb;
        }
        // Rows of the source (at most 8 bytes a pixel) pass through; only the target is kept.
        return targetPixels * kRgb + qint64(full.width()) * 16;
    }
    const bool sixteenBit = isPng(bytes) && pngDepth(bytes) == 16;
    const qint64 decoded = fullPixels * (sixteenBit ? 8 : kRgb);
    if (!scaling) {
        return coefficients + decoded;
    }
    // Decoded whole; unless it is 32-bit already (GIF, 8-bit colour PNG, colour JPEG) it is
    // converted before it is scaled.
    const bool thirtyTwoBit =
        isGif(bytes) ||
        (isPng(bytes) && pngDepth(bytes) == 8 && (pngColourType(bytes) == 2 || pngColourType(bytes) == 6)) ||
        (isJpeg(bytes) && frame.components == 3);
    return coefficients + decoded + (thirtyTwoBit ? 0 : fullPixels * kRgb) + targetPixels * kRgb;
}

QSize sizeWithinMemory(const QByteArray& bytes, QSize full) {
    const qint64 whole = pictureDecodeBytes(bytes, full);
    if (whole <= kPictureMemoryBytes || !decodesWhileScaling(bytes) || full.isEmpty()) {
        return full;
    }
    // Halved until it fits: a JPEG then decodes at a native reduction.
    QSize size = full;
    while (size.width() > 1 && size.height() > 1 && pictureDecodeBytes(bytes, size) > kPictureMemoryBytes) {
        size = QSize(std::max(1, size.width() / 2), std::max(1, size.height() / 2));
    }
    return size;
}

}  // namespace tobrix::platform
