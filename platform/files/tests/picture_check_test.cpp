/*
 * Feeds encoded pictures to the picture check and to the limited decoder and expects them to
 * agree: bytes with a problem must not decode. One test walks a table of JPEG, GIF and SVG inputs,
 * another plants a red picture on disk and looks for its colour in whatever is decoded from SVGs
 * that point to it, and the last asks for the reference classification directly. Inputs are built
 * in memory, apart from that red file.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "platform/files/picked_file.h"
#include "platform/files/picture_check.h"
#include "platform/files/receipt_clipboard.h"
#include "testing/picture_samples.h"

using namespace tobrix;
using platform::PictureProblem;

namespace {

// A noisy photo-like JPEG, so that its entropy-coded data fills most of the file.
QByteArray jpegPhoto() {
    QImage image(320, 240, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on each run, so the cuts made below by size fall in the
    // same places.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Setting the top byte makes each pixel opaque: 0x00123456 becomes 0xFF123456, and the
            // low 24 bits stay random.
            image.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// The prologue goes ahead of the root element, the only place where XML allows a declaration, a
// style sheet instruction or a doctype. The body goes in unescaped, so it must already be markup.
QByteArray svgWith(const QByteArray& body, const QByteArray& prologue = {}) {
    return prologue +
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"40\" height=\"20\" viewBox=\"0 0 40 20\">" +
           body + "</svg>";
}

const QByteArray kDotPng =
    "data:image/"
    "png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

}  // namespace

TEST(PictureCheckTest, ProblemsAreFoundBeforeAnyPixelExists) {
    const QByteArray photo = jpegPhoto();
    struct Case {
        const char* name;
        QByteArray bytes;
        PictureProblem problem;
    };
    // The depth of a cut decides the answer: 300 bytes end before the picture data begins and are
    // unreadable, while a third of the file reaches into that data and is cut short. Chopping two
    // bytes removes exactly the JPEG end marker.
    const Case cases[] = {
        {"whole jpeg", photo, PictureProblem::none},
        {"jpeg with bytes after its end", photo + QByteArray(64, '\0'), PictureProblem::none},
        {"jpeg cut to its first third", photo.left(photo.size() / 3), PictureProblem::cutShort},
        {"jpeg without its end marker", photo.chopped(2), PictureProblem::cutShort},
        {"jpeg cut inside its headers", photo.left(300), PictureProblem::unreadable},
        {"gif whose screen is taller than its frame", test::tallScreenGif(), PictureProblem::tooLarge},
        {"svg drawing a local file",
         svgWith("<image xlink:href=\"/etc/hosts.png\" width=\"9\" height=\"9\"/>"),
         PictureProblem::externalReference},
        {"svg drawing a file address",
         svgWith("<image href=\"file:///tmp/a.png\" width=\"9\" height=\"9\"/>"),
         PictureProblem::externalReference},
        {"svg using another document", svgWith("<use href=\"other.svg#part\"/>"),
         PictureProblem::externalReference},
        {"svg filling from another file",
         svgWith("<rect width=\"9\" height=\"9\" style=\"fill:url(p.svg#g)\"/>"),
         PictureProblem::externalReference},
        {"svg style sheet importing", svgWith("<style>@import 'x.css';</style>"),
         PictureProblem::externalReference},
        {"svg style sheet instruction", svgWith("", "<?xml-stylesheet href=\"x.css\"?>"),
         PictureProblem::externalReference},
        {"svg external entity",
         svgWith("<text>&e;</text>",
                 "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY e SYSTEM \"/etc/hosts\">]>"),
         PictureProblem::externalReference},
        {"svg with inline data and inner links",
         svgWith("<defs><linearGradient id=\"g\"/></defs><image href=\"" + kDotPng +
                 "\" width=\"9\" height=\"9\"/><rect width=\"9\" height=\"9\" fill=\"url(#g)\"/><use "
                 "xlink:href=\"#g\"/>"),
         PictureProblem::none},
        {"no picture", "not a picture", PictureProblem::unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::pictureProblem(c.bytes), c.problem) << c.name;
        if (c.problem != PictureProblem::none) {
            EXPECT_EQ(platform::decodeImageLimited(c.bytes), std::nullopt) << c.name;
        }
    }
    // The size reported is that of the GIF's screen, not of its smaller frame. At 16 by 20000 it
    // has just 320,000 pixels but one very long side.
    EXPECT_EQ(platform::decodedSizeOf(test::tallScreenGif()), QSize(16, 20000));
    ASSERT_TRUE(platform::decodeImageLimited(photo).has_value());
}

// However an SVG wraps a reference to a local file, the previews, drops and pastes that decode it
// never draw that file: the picture is refused or drawn without it.
TEST(PictureCheckTest, WrappedReferencesToLocalFilesAreNeverDrawn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString red = dir.filePath(QStringLiteral("red.png"));
    QFile file(red);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::redPng());
    // Closing flushes the bytes to disk, where the renderer must find them.
    file.close();
    // The second entry is the control: drawn without the check it must show red, or finding no red
    // in the loop would prove nothing.
    const auto wrapped = test::svgsDrawingLocalFile(red);
    // The renderer itself follows the reference: the fixture shows what is at stake.
    ASSERT_TRUE(test::showsRed(QImage::fromData(wrapped[1].bytes)));
    for (const test::WrappedReference& c : wrapped) {
        EXPECT_NE(platform::pictureProblem(c.bytes), PictureProblem::none) << c.name;
        const std::optional<QImage> decoded = platform::decodeImageLimited(c.bytes);
        EXPECT_FALSE(decoded && test::showsRed(*decoded)) << c.name;
        QMimeData pasted;
        pasted.setData(QStringLiteral("image/svg+xml"), c.bytes);
        const std::optional<platform::PickedImage> image =
            platform::PasteboardReceiptClipboard::imageOf(&pasted);
        // The pasted bytes are decoded by Qt without the check, so an SVG passed on unchanged
        // could still draw the red file here and be noticed.
        EXPECT_FALSE(image && test::showsRed(QImage::fromData(image->bytes))) << c.name;
    }
}

TEST(PictureCheckTest, MalformedSvgIsNeverHandedToARenderer) {
    // This document is badly nested as well, yet the outside reference decides the answer.
    EXPECT_EQ(platform::svgReferences("<svg><image href=\"a.png\"></svg>"), platform::SvgReferences::outside);
    EXPECT_EQ(platform::svgReferences("<svg><g></svg>"), platform::SvgReferences::malformed);
    EXPECT_EQ(platform::svgReferences(svgWith("<rect width=\"1\" height=\"1\"/>")),
              platform::SvgReferences::selfContained);
}
