#include "platform/files/picture_check.h"

#include <QBuffer>
#include <QImageReader>
#include <QXmlStreamReader>
#include <cstring>

namespace tobrix::platform {
namespace {

bool isJpeg(const QByteArray& bytes) {
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
}

bool isGif(const QByteArray& bytes) {
    return bytes.size() >= 10 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"));
}

// A reference that stays inside the document: a fragment link or inline data.
bool isInside(QStringView reference) {
    const QStringView trimmed = reference.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) ||
           trimmed.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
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

SvgReferences svgReferences(const QByteArray& svg) {
    QXmlStreamReader xml(svg);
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
                inStyle = xml.name() == QLatin1String("style");
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    const QStringView name = attribute.name();
                    if (name == QLatin1String("href") && !isInside(attribute.value())) {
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

}  // namespace tobrix::platform
