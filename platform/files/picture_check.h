#pragma once

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

namespace tobrix::platform {

// What stands against decoding bytes as a picture, judged from their structure before any pixel
// is allocated.
enum class PictureProblem {
    none,
    unreadable,         // no decoder takes it, or it declares no size
    tooLarge,           // a side or the pixel count over the limits; a GIF by its whole screen
    cutShort,           // a JPEG whose data ends before its end marker
    externalReference,  // an SVG that refers to another file ("#" links are fine, and data: URIs
                        // unless the picture they hold refers to one, however deeply)
};

struct PictureLimits {
    int maxSide = 16384;
    qint64 maxPixels = 64LL * 1024 * 1024;
};

// The size a decoder will allocate for the bytes: the declared size, or for a GIF the larger of
// it and the logical screen, which is what a GIF decodes to. Invalid when nothing declares one.
QSize decodedSizeOf(const QByteArray& bytes);

PictureProblem pictureProblem(const QByteArray& bytes, PictureLimits limits = {});

// What any reader may hold at once to turn one picture's bytes into pixels, whatever the format,
// colour type or screen of the picture and whatever ran before: readers judge the bytes against it
// before decoding, and nobody raises Qt's process-wide allocation limit, which stays below it.
inline constexpr qint64 kPictureMemoryBytes = 128LL * 1024 * 1024;

// The most that decoding the bytes to `target` pixels (invalid: their whole size) holds at once:
// what the decoder writes (a JPEG's nearest reduction, the rows of a colour PNG, otherwise the
// whole picture with a progressive JPEG's coefficients) plus the copies that converting and
// scaling it make. -1 when no size can be read.
qint64 pictureDecodeBytes(const QByteArray& bytes, QSize target = {});

// Whether the decoder of these bytes writes them at a smaller size without the whole picture
// ever being held (JPEG, non-interlaced 8-bit colour PNG, SVG).
bool decodesWhileScaling(const QByteArray& bytes);

// `wanted`, or where decoding to it would hold more than kPictureMemoryBytes and the bytes decode
// while scaling, its half, quarter… until it fits; `wanted` itself for other bytes.
QSize sizeWithinMemory(const QByteArray& bytes, QSize wanted);

enum class SvgReferences { selfContained, outside, malformed };

// Whether SVG text refers to anything outside itself: an href (under any prefix, declared or not)
// or a CSS url() that is neither a "#" link nor a data: URI, a data: URI holding a compressed SVG
// or an SVG that refers outside, a style sheet instruction, or an external entity. Text that is
// not well-formed XML is malformed: it is never handed to a renderer.
SvgReferences svgReferences(const QByteArray& svg);

// Whether JPEG bytes end before the marker that closes the picture (a download or copy cut off).
bool jpegCutShort(const QByteArray& jpeg);

}  // namespace tobrix::platform
