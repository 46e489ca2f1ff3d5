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
    externalReference,  // an SVG that refers to another file (data: URIs and "#" links are fine)
};

struct PictureLimits {
    int maxSide = 16384;
    qint64 maxPixels = 64LL * 1024 * 1024;
};

// The size a decoder will allocate for the bytes: the declared size, or for a GIF the larger of
// it and the logical screen, which is what a GIF decodes to. Invalid when nothing declares one.
QSize decodedSizeOf(const QByteArray& bytes);

PictureProblem pictureProblem(const QByteArray& bytes, PictureLimits limits = {});

enum class SvgReferences { selfContained, outside, malformed };

// Whether SVG text refers to anything outside itself: an href or a CSS url() that is neither a
// "#" link nor a data: URI, a style sheet instruction, or an external entity. Text that is not
// well-formed XML is malformed: it is never handed to a renderer.
SvgReferences svgReferences(const QByteArray& svg);

// Whether JPEG bytes end before the marker that closes the picture (a download or copy cut off).
bool jpegCutShort(const QByteArray& jpeg);

}  // namespace tobrix::platform
