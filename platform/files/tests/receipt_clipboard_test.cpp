/*
 * Checks which clipboard contents become a picked image and in what form. The helpers encode a
 * small red picture, put it on the application's clipboard and read it back through the receipt
 * clipboard. The clipboard is shared by the whole process, so each paste replaces what the one
 * before it left.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>

#include "platform/files/receipt_clipboard.h"
#include "testing/run_task.h"

using namespace tobrix;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

QImage redPicture() {
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// The clipboard through the system's own clipboard object.
std::optional<platform::PickedImage> paste(QMimeData* contents) {
    // The clipboard takes ownership of the contents, so the tests create them with new and do not
    // delete them.
    QGuiApplication::clipboard()->setMimeData(contents);
    platform::PasteboardReceiptClipboard clipboard;
    return test::runTask(clipboard.readImage());
}

TEST(ReceiptClipboardTest, PngBytesAreTakenAsTheyAre) {
    const QByteArray png = encoded(redPicture(), "png");
    auto* contents = new QMimeData;
    contents->setData("image/png", png);
    // With text beside the picture, the picture is still the one taken.
    contents->setText("also text");
    EXPECT_EQ(paste(contents), (platform::PickedImage{png, "pasted.png"}));
}

TEST(ReceiptClipboardTest, OtherImagesBecomePng) {
    for (const char* format : {"jpeg", "bmp"}) {
        auto* contents = new QMimeData;
        contents->setData(QStringLiteral("image/") + format, encoded(redPicture(), format));
        const auto pasted = paste(contents);
        ASSERT_TRUE(pasted.has_value()) << format;
        EXPECT_EQ(pasted->name, "pasted.png");
        EXPECT_TRUE(pasted->bytes.startsWith("\x89PNG")) << format;
        EXPECT_EQ(QImage::fromData(pasted->bytes).size(), QSize(12, 8)) << format;
    }
    // An image put there by a program as a picture rather than a file.
    auto* contents = new QMimeData;
    // This stores a QImage and no encoded file, so there are no bytes to pass on as they are.
    contents->setImageData(redPicture());
    const auto pasted = paste(contents);
    ASSERT_TRUE(pasted.has_value());
    // PNG is lossless, so the red must come back exactly.
    EXPECT_EQ(QImage::fromData(pasted->bytes, "png").pixelColor(3, 3), QColor(Qt::red));
}

TEST(ReceiptClipboardTest, NoImageGivesNone) {
    auto* text = new QMimeData;
    text->setText("just text");
    EXPECT_EQ(paste(text), std::nullopt);

    auto* empty = new QMimeData;
    // The format is present but holds no bytes, so its presence alone is not enough.
    empty->setData("image/png", QByteArray());
    EXPECT_EQ(paste(empty), std::nullopt);

    auto* broken = new QMimeData;
    broken->setData("image/jpeg", "not a jpeg");
    EXPECT_EQ(paste(broken), std::nullopt);

    // Cleared directly, because paste would put new contents there.
    QGuiApplication::clipboard()->clear();
    platform::PasteboardReceiptClipboard clipboard;
    EXPECT_EQ(test::runTask(clipboard.readImage()), std::nullopt);
    EXPECT_EQ(platform::PasteboardReceiptClipboard::imageOf(nullptr), std::nullopt);
}

TEST(ReceiptClipboardTest, AnImageTooLargeToTakeGivesNone) {
    auto* huge = new QMimeData;
    huge->setData("image/png", QByteArray(platform::kMaxPickedFileBytes + 1, 'x'));
    EXPECT_EQ(paste(huge), std::nullopt);

    // Other image files are decoded within the picked-image limits: one side too long.
    QImage strip(20000, 10, QImage::Format_RGB32);
    // The strip has just 200,000 pixels, fewer than a 500 by 500 picture, so its length is what
    // counts.
    strip.fill(Qt::red);
    auto* wide = new QMimeData;
    wide->setData("image/bmp", encoded(strip, "bmp"));
    EXPECT_EQ(paste(wide), std::nullopt);
}

}  // namespace
