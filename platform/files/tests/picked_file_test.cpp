/*
 * Tests the helpers that take in files from a drop, from disk or from memory, and the limits they
 * keep on file size and picture size. Input is made on the spot: small files in a temporary folder
 * and pictures encoded to PNG. For the decoder, a real PNG gets a forged header with a matching
 * checksum, so that the declared size is its only fault. Tasks are run to their end with runTask
 * before their result is compared.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/files/picked_file.h"
#include "testing/run_task.h"

using namespace tobrix;
using platform::DroppedFile;
using platform::FileUnreadable;

namespace {

// The file is closed on return, so its bytes are on disk before a test reads the path.
QString writePickedFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: it starts with all bits set and is
// inverted at the end.
quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // char may be signed; without the cast a byte such as 0x89 would be widened to 0xFFFFFF89
        // and disturb the upper bits.
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Overwrites four bytes in place, highest first, so at + 3 must lie inside the array. The value
// 20000 is 0x4E20 and is stored as 00 00 4E 20.
void putBigEndian(QByteArray& bytes, int at, quint32 value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    }
}

// A small PNG whose header claims a huge picture: decoding it as declared would allocate
// gigabytes.
QByteArray pngBomb(quint32 width, quint32 height) {
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    QByteArray png = pngOf(tiny);
    // Signature (8), then the IHDR chunk: length (4), "IHDR" (4), width, height, ..., CRC.
    putBigEndian(png, 16, width);
    putBigEndian(png, 20, height);
    // The checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12 to 28, and
    // is stored right after them at 29. It must be computed after both sizes are written, or it
    // would not match them.
    putBigEndian(png, 29, crc32Of(png.mid(12, 17)));
    return png;
}

TEST(FileExtensionTest, TheLowerCasedTextAfterTheLastDot) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"scan.tar.GZ", "gz"}, {"photo", ""},        {"photo.", ""},
        {".heic", "heic"},     {"a.b.HeIf", "heif"}, {"", ""},
    };
    for (const auto& [name, extension] : cases) {
        EXPECT_EQ(platform::fileExtension(name), extension) << name.toStdString();
    }
}

// These files are judged by their names alone, so their content does not matter.
QCoro::Task<QByteArray> noBytes() {
    co_return QByteArray();
}

DroppedFile named(const QString& name) {
    return DroppedFile{name, noBytes};
}

TEST(FirstDroppedImageTest, TheFirstFileWithAnImageExtension) {
    struct Case {
        QStringList names;
        std::optional<QString> first;
    };
    // Case is ignored and only the last extension counts, so "archive.png.zip" is passed over.
    const std::vector<Case> cases = {
        {{"notes.txt", "scan.PNG", "photo.jpg"}, "scan.PNG"},
        {{"a.pdf"}, std::nullopt},
        {{}, std::nullopt},
        {{"photo.heic", "b.png"}, "photo.heic"},
        {{"archive.png.zip", "x.WEBP"}, "x.WEBP"},
        {{"gif", "a.bmp"}, "a.bmp"},  // no dot: no extension
    };
    for (const Case& c : cases) {
        QList<DroppedFile> files;
        for (const QString& name : c.names) {
            files.append(named(name));
        }
        const auto first = platform::firstDroppedImage(files);
        EXPECT_EQ(first ? std::optional<QString>(first->name) : std::nullopt, c.first)
            << c.names.join(',').toStdString();
    }
}

TEST(DroppedFilesTest, LocalFilesOfADropInOrderEachReadingItsFile) {
    QTemporaryDir dir;
    const QByteArray png = pngOf(QImage(4, 3, QImage::Format_RGB32));
    const QString notes = writePickedFile(dir, "notes.txt", "text");
    const QString shot = writePickedFile(dir, "shot.png", png);

    struct Case {
        QString label;
        QList<QUrl> urls;
        QStringList names;
        std::optional<QString> image;
    };
    // The remote address ends in .png but is not a local file, so it is left out and shot.png
    // becomes the first image.
    const std::vector<Case> cases = {
        {"text and PNG",
         {QUrl::fromLocalFile(notes), QUrl("https://example.com/remote.png"), QUrl::fromLocalFile(shot)},
         {"notes.txt", "shot.png"},
         "shot.png"},
        {"text only", {QUrl::fromLocalFile(notes)}, {"notes.txt"}, std::nullopt},
        {"no files", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        // A drop can carry text beside its files; the text must not turn up as a file.
        data.setText(QStringLiteral("dragged"));
        const QList<DroppedFile> files = platform::droppedFilesOf(data);
        QStringList names;
        for (const DroppedFile& f : files) {
            names.append(f.name);
        }
        EXPECT_EQ(names, c.names) << c.label.toStdString();
        const auto image = platform::firstDroppedImage(files);
        // Stopping here on a mismatch means c.image holds a value whenever image does, so it can
        // be dereferenced below.
        ASSERT_EQ(image.has_value(), c.image.has_value()) << c.label.toStdString();
        if (image) {
            EXPECT_EQ(image->name, *c.image);
            EXPECT_EQ(test::runTask(image->read()), png);
        }
    }
}

TEST(ReadFileLimitedTest, FilesAboveTheLimitOrMissingAreUnreadable) {
    QTemporaryDir dir;
    const QString small = writePickedFile(dir, "small.bin", "12345");
    // The limit is inclusive: five bytes pass with a limit of 5 and are refused with 4.
    EXPECT_EQ(test::runTask(platform::readFileLimited(small, 5)), "12345");
    EXPECT_THROW(test::runTask(platform::readFileLimited(small, 4)), FileUnreadable);
    EXPECT_THROW(test::runTask(platform::readFileLimited(dir.filePath("missing.png"))), FileUnreadable);
    // A folder is refused in the same way as a missing file.
    EXPECT_THROW(test::runTask(platform::readFileLimited(dir.path())), FileUnreadable);

    // A sparse file one byte over the real limit: refused by its size, never read.
    QFile big(dir.filePath("big.png"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(platform::kMaxPickedFileBytes + 1));
    big.close();
    EXPECT_THROW(test::runTask(platform::readFileLimited(big.fileName())), FileUnreadable);
}

TEST(LetterheadFileTest, BytesInMemoryReportTheirLengthAndReadBack) {
    const auto file = platform::PickedLetterheadFile::bytes("abc", "pasted.png");
    EXPECT_EQ(file.name, "pasted.png");
    EXPECT_EQ(file.mimeType, std::nullopt);
    EXPECT_EQ(file.length, 3);
    EXPECT_EQ(test::runTask(file.read()), "abc");
}

TEST(DecodeImageLimitedTest, ImagesDecodeWithinTheLimitsAndBombsAreUnreadable) {
    // The sides differ, so swapped width and height would show in the size check.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const auto decoded = platform::decodeImageLimited(pngOf(picture));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), QSize(40, 30));
    EXPECT_EQ(decoded->pixelColor(5, 5), QColor(Qt::blue));

    // The bomb's header is intact (a checked CRC), so only the size check stops it.
    EXPECT_EQ(platform::decodeImageLimited(pngBomb(30000, 30000)), std::nullopt);
    // At 200,000 pixels the picture is small in total, so it must be refused for its width of
    // 20000 alone.
    EXPECT_EQ(platform::decodeImageLimited(pngBomb(20000, 10)), std::nullopt);  // one side too long
    // Data that is no image and empty data give no value, just as a refused size does; none of
    // them throws.
    EXPECT_EQ(platform::decodeImageLimited("not an image"), std::nullopt);
    EXPECT_EQ(platform::decodeImageLimited(QByteArray()), std::nullopt);
}

}  // namespace
