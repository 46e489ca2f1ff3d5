/*
 * Tests the Linux image conversion and the Linux platform behind the dispatcher. Pictures are made
 * in memory, converted by imageToJpeg and decoded again, so that size and colours can be compared
 * with what went in. Refusals are tried with broken bytes and with limits set just under what a
 * picture needs. The last test sends requests through ChannelDispatcher to a real
 * LinuxHostPlatform, covering the path the application uses.
 */
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "host/src/channel_dispatcher.h"
#include "host/src/linux/linux_host_platform.h"
#include "testing/heic_sample.h"
#include "testing/run_task.h"

using namespace tobrix;
using host::ImageLimits;
using host::imageToJpeg;

namespace {

using tobrix::test::makeHeic;

// Makes a PNG whose left half is opaque green and whose right half stays transparent: at width 40,
// columns 0 to 19 are green and 20 to 39 are clear.
QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            image.setPixelColor(x, y, QColor(20, 200, 20));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage decodeJpeg(const QByteArray& jpeg) {
    // A JPEG starts with FF D8 FF; checking it first shows that the output really is JPEG and not
    // another readable format.
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    return QImage::fromData(jpeg, "JPEG");
}

// JPEG is lossy, so each channel may be off by up to 39. That is still far too little to confuse
// the test colours, whose strong and weak channels lie 180 or more apart.
bool near(QColor actual, QColor wanted) {
    return std::abs(actual.red() - wanted.red()) < 40 && std::abs(actual.green() - wanted.green()) < 40 &&
           std::abs(actual.blue() - wanted.blue()) < 40;
}

TEST(ImageToJpegTest, AHeicPhotoBecomesAJpegOfTheSamePicture) {
    const auto heic = makeHeic(64, 48);
    // HEVC encoding is optional in libheif, and without it no sample can be made, so the test is
    // skipped rather than failed.
    if (!heic) {
        GTEST_SKIP() << "this libheif has no HEVC encoder";
    }
    // Bytes 4 to 11 of a HEIF file hold the box type "ftyp" and the main brand, so this confirms
    // the sample is HEIC before the conversion is judged.
    ASSERT_EQ(heic->mid(4, 8), QByteArray("ftypheic"));
    const auto jpeg = imageToJpeg(*heic);
    ASSERT_TRUE(jpeg.has_value());
    const QImage image = decodeJpeg(*jpeg);
    ASSERT_EQ(image.size(), QSize(64, 48));
    // Samples well inside the left and right parts, at x 8 and 56 of 64, away from the blur where
    // the colours meet.
    EXPECT_TRUE(near(image.pixelColor(8, 24), QColor(230, 20, 20)));
    EXPECT_TRUE(near(image.pixelColor(56, 24), QColor(20, 20, 230)));
}

TEST(ImageToJpegTest, OtherReadableImagesConvertAndTransparencyBecomesWhite) {
    const auto jpeg = imageToJpeg(pngOf(40, 20));
    ASSERT_TRUE(jpeg.has_value());
    const QImage image = decodeJpeg(*jpeg);
    ASSERT_EQ(image.size(), QSize(40, 20));
    EXPECT_TRUE(near(image.pixelColor(5, 10), QColor(20, 200, 20)));
    // JPEG has no alpha channel, so the clear half needs a background colour; x 35 lies in that
    // half.
    EXPECT_TRUE(near(image.pixelColor(35, 10), Qt::white));
}

TEST(ImageToJpegTest, UnreadableOrOversizedInputIsRefusedBeforeDecoding) {
    QByteArray noise(4096, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator gen(7);
    for (char& c : noise) {
        c = char(gen.bounded(256));
    }
    // A PNG header that claims 100000 x 100000 pixels: refused from the header alone.
    QByteArray bomb = pngOf(8, 8);
    // In a PNG, 8 signature bytes, a 4-byte length and the 4-byte "IHDR" come before the width, so
    // offset 16 covers width and height. Hex 000186a0 is 100000.
    bomb.replace(16, 8, QByteArray::fromHex("000186a0000186a0"));

    const auto heic = makeHeic(64, 48);
    struct Case {
        const char* name;
        QByteArray bytes;
        ImageLimits limits;
    };
    // Limits are given as bytes, pixels and longest side. Each limit case lowers one of them and
    // leaves the others roomy: 40 x 20 is 800 pixels, so 799 is one too few, and side 39 is one
    // short of 40.
    std::vector<Case> cases = {
        {"empty", QByteArray(), ImageLimits()},
        {"random bytes", noise, ImageLimits()},
        {"a HEIF brand without a picture",
         QByteArray("\0\0\0\x18"
                    "ftypheic\0\0\0\0mif1heic",
                    24),
         ImageLimits()},
        {"declared 100000 x 100000", bomb, ImageLimits()},
        {"png over the byte limit", pngOf(40, 20), ImageLimits{100, 1 << 26, 16384}},
        {"png over the pixel limit", pngOf(40, 20), ImageLimits{1 << 26, 799, 16384}},
        {"png over the side limit", pngOf(40, 20), ImageLimits{1 << 26, 1 << 26, 39}},
    };
    // Without an encoder these cases are left out and the rest of the table still runs.
    if (heic) {
        cases.push_back({"heic over the pixel limit", *heic, ImageLimits{1 << 26, 64 * 48 - 1, 16384}});
        cases.push_back({"heic over the side limit", *heic, ImageLimits{1 << 26, 1 << 26, 63}});
        cases.push_back({"heic over the byte limit", *heic, ImageLimits{heic->size() - 1, 1 << 26, 16384}});
        // Half the file keeps a valid start, so the refusal has to come from the missing data and
        // not from the file type.
        cases.push_back({"truncated heic", heic->left(heic->size() / 2), ImageLimits()});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(imageToJpeg(c.bytes, c.limits), std::nullopt) << c.name;
    }
    // Exactly at the limits is fine.
    EXPECT_TRUE(imageToJpeg(pngOf(40, 20), ImageLimits{1 << 26, 800, 40}).has_value());
}

TEST(LinuxHostPlatformTest, ChannelsAnswerThroughTheDispatcher) {
    const QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("tobrix.sqlite"));
    QFile(db).open(QIODevice::WriteOnly);
    host::ChannelDispatcher dispatcher(std::make_unique<host::LinuxHostPlatform>());

    // Linux has no backup mark: a success that marked nothing.
    const auto marked =
        test::runTask(dispatcher.invoke(platform::kBackupChannel, QStringLiteral("excludeFromBackup"),
                                        QStringList{db, db + QStringLiteral("-wal")}));
    EXPECT_EQ(marked, platform::ChannelValue(qint64(0)));

    struct Setting {
        const char* value;
        bool reduce;
    };
    // A null value stands for an unset variable. " YES " checks that blanks and letter case are
    // ignored.
    for (const Setting s : {Setting{nullptr, false}, Setting{"1", true}, Setting{"true", true},
                            Setting{" YES ", true}, Setting{"0", false}, Setting{"no", false}}) {
        if (s.value) {
            qputenv(host::kReduceTransparencyVariable, s.value);
        } else {
            qunsetenv(host::kReduceTransparencyVariable);
        }
        // The same dispatcher answers for each setting, which works only because the variable is
        // read again at every call.
        const auto answer = test::runTask(
            dispatcher.invoke(platform::kA11yChannel, QStringLiteral("reduceTransparency"), {}));
        EXPECT_EQ(answer, platform::ChannelValue(s.reduce)) << (s.value ? s.value : "unset");
    }
    // The environment belongs to the whole process, so the last setting must not leak into later
    // tests.
    qunsetenv(host::kReduceTransparencyVariable);

    const auto jpeg =
        test::runTask(dispatcher.invoke(platform::kHeicChannel, QStringLiteral("toJpeg"), pngOf(10, 10)));
    EXPECT_TRUE(std::get<QByteArray>(jpeg).startsWith("\xFF\xD8"));
    try {
        test::runTask(
            dispatcher.invoke(platform::kHeicChannel, QStringLiteral("toJpeg"), QByteArray("nope")));
        // Reached only if invoke returned an answer instead of throwing.
        ADD_FAILURE() << "unreadable bytes converted";
    } catch (const platform::ChannelError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("convert_failed"));
    }
}

}  // namespace
