/*
 * Checks the way from a picked picture to the JPEG of a receipt: scaling to a width limit, turning
 * upright, refusing unusable input, and converting HEIC through the host. The encoder tests draw a
 * picture with a reddish left and a bluish right half, encode it, decode the result and compare
 * its size and sampled colours. The preparation tests put a scripted host into a provider
 * container and count its calls and the toasts in a test window. One list of refused pictures
 * serves both groups, so what the encoder turns down and what the user is told are tested on the
 * same bytes.
 */
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include "features/receipts/public/prepare_receipt_image.h"
#include "features/receipts/public/receipt_image.h"
#include "features/receipts/tests/test_images.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/channel/method_channel.h"
#include "platform/files/heic.h"
#include "platform/files/picked_file.h"
#include "platform/providers/provider.h"
#include "testing/heic_sample.h"
#include "testing/picture_samples.h"
#include "testing/run_task.h"
#include "ui/src/overlays/toast.h"

using namespace tobrix;
using namespace tobrix::receipts;
namespace images = tobrix::receipts::testimages;
using platform::PickedImage;

namespace {

// Names the format outright, so bytes of another kind are not quietly read by a different decoder.
// If the bytes cannot be read, the result is a null image and the size checks of the caller fail.
QImage decoded(const QByteArray& jpeg) {
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF")) << "not a JPEG";
    return QImage::fromData(jpeg, "JPEG");
}

// Compares channel by channel with a margin, because JPEG does not keep colours exactly. The limit
// is exclusive: a difference of 40 already fails.
bool near(QColor actual, QColor wanted, int tolerance = 40) {
    return std::abs(actual.red() - wanted.red()) < tolerance &&
           std::abs(actual.green() - wanted.green()) < tolerance &&
           std::abs(actual.blue() - wanted.blue()) < tolerance;
}

// Wide limits absorb the loss of JPEG, yet an even mix of the two halves, such as 128 in both
// channels, is neither reddish nor bluish.
bool reddish(QColor c) {
    return c.red() > 150 && c.blue() < 100;
}
bool bluish(QColor c) {
    return c.blue() > 150 && c.red() < 100;
}

TEST(EncodeReceiptJpegTest, ScalesDownToTheWidthLimitAndNeverUp) {
    // JPEG and PNG decode straight to the kept size, BMP is scaled after decoding: the sizes agree.
    struct Case {
        const char* label;
        QSize source;
        const char* format;
        Rendition rendition;
        QSize expected;
        quint16 orientation = 0;  // EXIF orientation of a JPEG; 0: none
    };
    // The limit applies to the upright width. A stored 2000 x 2999 picture with orientation 6 is
    // 2999 wide when turned, so its height becomes 2000 * 1400 / 2999 = 933.64, rounded to 934. A
    // stored 1600 x 1200 one is only 1200 wide upright and is not scaled. For the strip, 2 * 1400
    // / 5000 = 0.56 still gives one row, not zero.
    const std::vector<Case> cases = {
        {"photo to full image", {4000, 3000}, "JPEG", kFullRendition, {1400, 1050}},
        {"exactly the limit stays", {1400, 1000}, "JPEG", kFullRendition, {1400, 1000}},
        {"narrower stays", {800, 600}, "JPEG", kFullRendition, {800, 600}},
        {"narrower than the thumbnail stays", {800, 600}, "JPEG", kThumbRendition, {800, 600}},
        {"height rounds up", {2999, 2000}, "JPEG", kFullRendition, {1400, 934}},    // 933.64
        {"height rounds down", {3001, 2001}, "JPEG", kFullRendition, {1400, 933}},  // 933.49
        {"a quarter reduction is exactly the width", {5600, 4200}, "JPEG", kFullRendition, {1400, 1050}},
        {"just over a quarter reduction", {5601, 4201}, "JPEG", kFullRendition, {1400, 1050}},  // 1050.06
        {"turned clockwise, height rounds up", {2000, 2999}, "JPEG", kFullRendition, {1400, 934}, 6},
        {"turned anticlockwise, height rounds down", {2001, 3001}, "JPEG", kFullRendition, {1400, 933}, 8},
        {"upside down", {3001, 2001}, "JPEG", kFullRendition, {1400, 933}, 3},
        {"turned, narrower upright stays", {1600, 1200}, "JPEG", kFullRendition, {1200, 1600}, 6},
        {"a tall strip keeps one row", {5000, 2}, "PNG", kFullRendition, {1400, 1}},
        {"PNG goes out as JPEG", {2000, 1000}, "PNG", kThumbRendition, {900, 450}},
        {"PNG height rounds up", {2999, 2000}, "PNG", kFullRendition, {1400, 934}},
        {"PNG height rounds down", {3001, 2001}, "PNG", kFullRendition, {1400, 933}},
        {"BMP", {1000, 500}, "BMP", kThumbRendition, {900, 450}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray input = images::encoded(images::photo(c.source.width(), c.source.height()), c.format);
        // An empty result means the sample itself could not be written; stopping here keeps that
        // apart from a failure of the encoder.
        ASSERT_FALSE(input.isEmpty());
        if (c.orientation != 0) {
            input = images::withExifOrientation(input, c.orientation);
        }
        const QImage out = decoded(encodeReceiptJpeg(input, c.rendition.maxWidth, c.rendition.quality));
        EXPECT_EQ(out.size(), c.expected);
        // The picture itself survives, upright: the stored left half is reddish, its right bluish.
        const QPoint first = c.orientation == 6   ? QPoint(out.width() / 2, out.height() / 4)
                             : c.orientation == 8 ? QPoint(out.width() / 2, out.height() * 3 / 4)
                             : c.orientation == 3 ? QPoint(out.width() * 3 / 4, out.height() / 2)
                                                  : QPoint(out.width() / 4, out.height() / 2);
        // The first point mirrored through the centre, hence in the other half. For 1400 x 1050,
        // (350, 525) gives (1049, 524); for the strip of one row both points stay in row 0.
        const QPoint second = QPoint(out.width() - 1, out.height() - 1) - first;
        EXPECT_TRUE(reddish(out.pixelColor(first)));
        EXPECT_TRUE(bluish(out.pixelColor(second)));
    }
}

TEST(EncodeReceiptJpegTest, TheThumbnailIsMadeFromTheFullImage) {
    const QByteArray photo = images::encoded(images::photo(4000, 3000), "JPEG");
    const QByteArray full = encodeReceiptJpeg(photo, kFullRendition.maxWidth, kFullRendition.quality);
    // Takes the finished full image as its input, not the photo. The size still comes out as
    // expected: 1050 * 900 / 1400 = 675.
    const QByteArray thumb = encodeReceiptJpeg(full, kThumbRendition.maxWidth, kThumbRendition.quality);
    EXPECT_EQ(decoded(full).size(), QSize(1400, 1050));
    EXPECT_EQ(decoded(thumb).size(), QSize(900, 675));
    EXPECT_LT(thumb.size(), full.size());
}

TEST(EncodeReceiptJpegTest, TurnsThePictureUprightBeforeTheWidthRule) {
    // Stored landscape (red left, blue right); orientation 6 shows it turned a quarter clockwise,
    // so upright the red half is on top.
    const QByteArray sideways =
        images::withExifOrientation(images::encoded(images::photo(2000, 1500), "JPEG"), 6);
    const QImage upright = decoded(encodeReceiptJpeg(sideways, 1400, 70));
    EXPECT_EQ(upright.size(), QSize(1400, 1867));  // 1500 x 2000 upright, then 1400 wide
    // The upright halves meet near row 933, so rows 300 and 1500 lie clearly on either side.
    EXPECT_TRUE(reddish(upright.pixelColor(700, 300)));
    EXPECT_TRUE(bluish(upright.pixelColor(700, 1500)));
    // The orientation does not travel on: read again, nothing turns it a second time.
    QImage again = QImage::fromData(encodeReceiptJpeg(encodeReceiptJpeg(sideways, 1400, 70), 900, 60));
    EXPECT_EQ(again.size(), QSize(900, 1200));

    // Orientation 1 and a narrow upright picture are left as they are.
    const QByteArray plain = images::withExifOrientation(images::encoded(images::photo(600, 400), "JPEG"), 1);
    EXPECT_EQ(decoded(encodeReceiptJpeg(plain, 1400, 70)).size(), QSize(600, 400));
}

// JPEG has no transparency, so the encoder must choose what lies behind the picture. Row 40
// samples the transparent part and row 160 the painted one, whose colour must stay as it was.
TEST(EncodeReceiptJpegTest, TransparentPartsBecomeWhite) {
    const QImage out = decoded(encodeReceiptJpeg(images::pngHalfTransparent(300, 200), 1400, 90));
    ASSERT_EQ(out.size(), QSize(300, 200));
    EXPECT_TRUE(near(out.pixelColor(150, 40), Qt::white)) << out.pixelColor(150, 40).name().toStdString();
    EXPECT_TRUE(near(out.pixelColor(150, 160), QColor(20, 90, 40)));
}

TEST(EncodeReceiptJpegTest, WebPIsReadWhenThePluginIsThere) {
    // Asks for the writer because the sample has to be produced in this format first. Without the
    // plugin the test is skipped, not failed.
    if (!QImageWriter::supportedImageFormats().contains("webp")) {
        GTEST_SKIP() << "no WebP plugin (qt6-image-formats-plugins)";
    }
    const QByteArray webp = images::encoded(images::photo(1600, 800), "WEBP");
    EXPECT_EQ(decoded(encodeReceiptJpeg(webp, 1400, 70)).size(), QSize(1400, 700));
}

// Pictures the encoder must refuse before decoding, each with what the user is told when picking it.
struct RefusedPicture {
    const char* label;
    QByteArray bytes;
    QString toast;
};
// The encoder test uses only the bytes and the preparation test also the toast text, so a picture
// added here is checked in both places and needs its exact message.
std::vector<RefusedPicture> refusedPictures() {
    const QByteArray jpeg = images::encoded(images::grainyPhoto(400, 300), "JPEG");
    return {
        {"a JPEG cut to its first third", jpeg.left(jpeg.size() / 3),
         QStringLiteral("This picture is cut short. Choose the complete file.")},
        {"a GIF whose screen is far larger than its first frame", test::tallScreenGif(),
         QStringLiteral("This picture is too large to use.")},
        {"an SVG that draws a file of this computer",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\"><image "
         "href=\"/etc/hosts.png\" "
         "width=\"40\" height=\"20\"/></svg>",
         QStringLiteral(
             "This SVG refers to other files, which are never read. Embed its pictures in the file "
             "and try again.")},
    };
}

TEST(EncodeReceiptJpegTest, BytesThatAreNoImageAreUnreadable) {
    const QByteArray png = images::encoded(images::photo(40, 30), "PNG");
    // The first eight bytes of a PNG are only its signature, so that case has no size to read. The
    // last case is one byte longer than the encoder accepts.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"a text file", QByteArray("Total 12.50 EUR\nThank you for shopping\n")},
        {"nothing", QByteArray()},
        {"a cut-off PNG", png.left(png.size() / 3)},
        {"a PNG header alone", png.left(8)},
        {"too many bytes", QByteArray(kMaxEncoderInputBytes + 1, 'x')},
    };
    for (const RefusedPicture& refused : refusedPictures()) {
        EXPECT_THROW(encodeReceiptJpeg(refused.bytes, 1400, 70), UnreadableImage) << refused.label;
    }
    for (const auto& [label, bytes] : cases) {
        try {
            encodeReceiptJpeg(bytes, 1400, 70);
            ADD_FAILURE() << label << " was encoded";
        } catch (const UnreadableImage& e) {
            // The message is just the name of the failure; it says nothing about the reason, which
            // receiptPictureProblem() reports separately.
            EXPECT_STREQ(e.what(), "UnreadableImage") << label;
        }
    }
}

// However an SVG wraps a reference to a local file (pasted as PNG bytes, dropped under a picture's
// name), the encoder never draws that file into the receipt it uploads.
TEST(EncodeReceiptJpegTest, WrappedReferencesToLocalFilesAreNeverDrawn) {
    // Deletes itself with its content at the end of the test. It has to live through the loop,
    // since the pictures below refer to a file inside it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString red = dir.filePath(QStringLiteral("red.png"));
    QFile file(red);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::redPng());
    // Writes the buffered bytes out before the pictures are built. With an empty file there would
    // be no red to draw, and the check below would prove nothing.
    file.close();
    for (const test::WrappedReference& c : test::svgsDrawingLocalFile(red)) {
        // Two outcomes are accepted, a refusal or a picture without the red of the file. What
        // counts is that the content of the local file does not get into the JPEG.
        try {
            const QByteArray jpeg = encodeReceiptJpeg(c.bytes, 1400, 70);
            EXPECT_FALSE(test::showsRed(QImage::fromData(jpeg))) << c.name;
        } catch (const UnreadableImage&) {
            // refused
        }
    }
}

// One memory bound for every picture, whatever its format, colour type or screen and whatever ran
// before: preparing a receipt changes no limit of the process, a small GIF on a huge screen and a
// greyscale PNG that would be decoded whole are refused, and a colour PNG of the same size is
// read row by row into the kept size, and into a preview within the bound.
TEST(EncodeReceiptJpegTest, OneMemoryBoundWhateverThePictureAndWhateverRanBefore) {
    // Qt keeps this limit for the whole process, so a change made while encoding would reach each
    // later reader. It is noted before the first encode and compared after it.
    const int qtLimit = QImageReader::allocationLimit();
    encodeReceiptJpeg(images::encoded(images::photo(2800, 2100), "JPEG"), 1400, 70);
    EXPECT_EQ(QImageReader::allocationLimit(), qtLimit);

    const std::pair<const char*, QByteArray> refused[] = {
        {"a gif on an 8192x8192 screen", test::gifOnScreen(8192, 8192)},
        {"an 8000x8000 greyscale png", test::blackPng(8000, 8000, 0)},
    };
    // The check before encoding, the encoder itself and the decoder for previews must agree. If
    // they did not, a picture could be shown in a preview and then be refused on saving, or the
    // other way round.
    for (const auto& [label, bytes] : refused) {
        EXPECT_EQ(receiptPictureProblem(bytes, 1400), platform::PictureProblem::tooLarge) << label;
        EXPECT_THROW(encodeReceiptJpeg(bytes, 1400, 70), UnreadableImage) << label;
        EXPECT_EQ(platform::decodeImageLimited(bytes), std::nullopt) << label;
    }
    // Same 8000 x 8000 size as the refused greyscale one; only the colour type differs. The size
    // alone is therefore not what decides.
    const QByteArray colour = test::blackPng(8000, 8000, 2);
    EXPECT_EQ(receiptPictureProblem(colour, 1400), platform::PictureProblem::none);
    EXPECT_EQ(QImage::fromData(encodeReceiptJpeg(colour, 1400, 70)).size(), QSize(1400, 1400));
    const std::optional<QImage> preview = platform::decodeImageLimited(colour);
    ASSERT_TRUE(preview.has_value());
    // Half of the memory bound is the most the finished preview itself may occupy. Its pixel size
    // is left open here.
    EXPECT_LE(qint64(preview->sizeInBytes()), platform::kPictureMemoryBytes / 2);
}

TEST(EncodeReceiptJpegTest, AHugeDeclaredSizeIsRefusedBeforeDecoding) {
    // A 20000 x 20000 PNG header (more than 64 megapixels) with almost no data behind it.
    QImage tiny(1, 1, QImage::Format_RGB32);
    QByteArray png = images::encoded(tiny, "PNG");
    // IHDR width and height sit at bytes 16..23; the CRC is not checked before the size is read.
    const quint32 side = 20000;
    // PNG stores numbers with the highest byte first. 20000 is 0x4E20, so the four bytes become 00
    // 00 4E 20, once for the width and once for the height.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char((side >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = char((side >> (24 - 8 * i)) & 0xFF);
    }
    EXPECT_THROW(encodeReceiptJpeg(png, 1400, 70), UnreadableImage);
}

TEST(EncodeReceiptJpegAsyncTest, RunsOffTheUiThreadAndPassesFailuresOn) {
    const QByteArray photo = images::encoded(images::photo(2800, 2100), "JPEG");
    const QByteArray async = test::runTask(encodeReceiptJpegAsync(photo, 1400, 70));
    // Equal bytes, not merely equal sizes: the asynchronous form must give the same result as the
    // direct call with the same limits.
    EXPECT_EQ(async, encodeReceiptJpeg(photo, 1400, 70));
    // The failure has to travel through the task to whoever awaits it, with its type intact,
    // because callers catch UnreadableImage.
    EXPECT_THROW(test::runTask(encodeReceiptJpegAsync(QByteArray("not an image"), 1400, 70)),
                 UnreadableImage);
    // The default encoder of the container is the asynchronous one.
    platform::ProviderContainer container;
    // No override is given, so this reads what the app gets by default. The size fits the
    // arguments: 2100 * 900 / 2800 = 675.
    const JpegEncoder encoder = *container.read(jpegEncoderProvider);
    EXPECT_EQ(decoded(test::runTask(encoder(photo, 900, 60))).size(), QSize(900, 675));
}

// ---------------------------------------------------------------------------------------------
// Preparing a picked image

using tobrix::test::makeHeic;

// A host that answers "tobrix/heic" the way a desktop host does: with libheif when it can
// convert, with "notImplemented" when it cannot, "convert_failed" for a broken photo.
class HeifHost final : public platform::HostChannels {
  public:
    enum class Mode { converts, cannotConvert };
    explicit HeifHost(Mode mode) : mode_(mode) {}
    // Counted on entry, before success or failure is decided, so a refused request shows as well.
    // Tests that expect no conversion check for zero.
    int calls = 0;

    QCoro::Task<platform::ChannelValue> invoke(QString channel, QString method,
                                               platform::ChannelValue argument) override {
        ++calls;
        if (mode_ == Mode::cannotConvert) {
            throw platform::ChannelError::notImplemented(channel, method);
        }
        // An argument of another type gives a null pointer and is answered like a broken photo,
        // with "convert_failed".
        const auto* bytes = std::get_if<QByteArray>(&argument);
        const QByteArray jpeg = bytes ? toJpeg(*bytes) : QByteArray();
        if (jpeg.isEmpty()) {
            throw platform::ChannelError(QStringLiteral("convert_failed"),
                                         QStringLiteral("The photo could not be converted"));
        }
        co_return platform::ChannelValue(jpeg);
    }

  private:
    // Returns empty bytes for a failure at whatever step. The conditions are chained, so each
    // libheif call runs only if the one before it succeeded, and the clean-up below is reached in
    // each case.
    static QByteArray toJpeg(const QByteArray& heic) {
        heif_context* context = heif_context_alloc();
        QByteArray jpeg;
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        // libheif reads straight from the caller's buffer here, so the bytes must stay alive and
        // unchanged until the context is freed at the end.
        if (heif_context_read_from_memory_without_copy(context, heic.constData(), size_t(heic.size()),
                                                       nullptr)
                    .code == heif_error_Ok &&
            heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
            heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
                    .code == heif_error_Ok) {
            int stride = 0;
            const uint8_t* data = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
            // Only wraps the pixels that libheif owns. The row length is passed along because rows
            // may be padded beyond width times three bytes.
            const QImage picture(data, heif_image_get_width(image, heif_channel_interleaved),
                                 heif_image_get_height(image, heif_channel_interleaved), stride,
                                 QImage::Format_RGB888);
            // The copy owns its pixels, so nothing that is kept depends on the image released
            // below.
            jpeg = images::encoded(picture.copy(), "JPEG");
        }
        // Both pointers are still null if an earlier step failed, hence the checks. The context
        // was allocated without condition and is freed last.
        if (image) {
            heif_image_release(image);
        }
        if (handle) {
            heif_image_handle_release(handle);
        }
        heif_context_free(context);
        return jpeg;
    }
    Mode mode_;
};

// The catalogs are loaded once for the whole run. The language is fixed, because the tests compare
// toast texts word for word.
std::shared_ptr<const l10n::Translator> english() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value(QStringLiteral("en")), std::nullopt, false,
                                                    QStringLiteral("en"));
}

class PrepareReceiptImageTest : public ::testing::Test {
  protected:
    // Both helpers are created with the window as their parent, which deletes them, so the fixture
    // keeps only a plain pointer to the controller. That pointer is valid as long as the window
    // lives.
    PrepareReceiptImageTest() {
        new l10n::StringsScope(english(), &window_);
        toasts_ = (new ui::ToastHost(&window_))->controller();
        window_.resize(400, 300);
    }

    // Each call gets a new container in which just the HEIC converter is replaced by one that
    // talks to the given host. The host and the container both outlive the task, since runTask()
    // returns only when it is done.
    std::optional<PickedImage> prepare(HeifHost& host, PickedImage image) {
        platform::ProviderContainer container(
            {platform::ProviderContainer::overrideWith<platform::HeicConverter>(
                platform::heicConverterProvider, std::make_shared<platform::ChannelHeicConverter>(host))});
        return test::runTask(prepareReceiptImage(&window_, container, std::move(image)));
    }

    QWidget window_;
    ui::ToastController* toasts_ = nullptr;
};

TEST_F(PrepareReceiptImageTest, AHeicPhotoBecomesTheHostsJpegAndEncodesLikeAnyPhoto) {
    const auto heic = makeHeic(1600, 1200);
    // The sample is made on the spot and needs an HEVC encoder in libheif. Where there is none,
    // nothing can be tested, so the test is skipped.
    if (!heic) {
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    }
    HeifHost host(HeifHost::Mode::converts);
    const auto prepared = prepare(host, PickedImage{*heic, QStringLiteral("IMG_0042.HEIC")});
    ASSERT_TRUE(prepared.has_value());
    // The name has to follow the new content: the extension is replaced, also when it was written
    // in capitals.
    EXPECT_EQ(prepared->name, QStringLiteral("IMG_0042.jpg"));
    const QImage full = decoded(encodeReceiptJpeg(prepared->bytes, 1400, 70));
    // 1200 * 1400 / 1600 = 1050, the size a JPEG photo of these dimensions would get.
    EXPECT_EQ(full.size(), QSize(1400, 1050));
    EXPECT_TRUE(reddish(full.pixelColor(300, 500)));
    EXPECT_TRUE(bluish(full.pixelColor(1100, 500)));
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(toasts_->showCount(), 0);
}

TEST_F(PrepareReceiptImageTest, WhatTheHostCannotConvertEndsInOneToastAndNothing) {
    const auto heic = makeHeic(64, 48);
    if (!heic) {
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    }
    struct Case {
        const char* label;
        HeifHost::Mode mode;
        QByteArray bytes;
        QString toast;
    };
    // The two failures must stay distinguishable for the user: the first cannot be helped on this
    // computer, the second concerns this one photo. Forty bytes are still treated as a HEIC photo
    // and reach the converter, as the expected text shows.
    const std::vector<Case> cases = {
        {"no converter on this host", HeifHost::Mode::cannotConvert, *heic,
         QStringLiteral("HEIC photos aren’t supported on this computer.")},
        {"a broken photo", HeifHost::Mode::converts, heic->left(40),
         QStringLiteral("This photo couldn’t be converted.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HeifHost host(c.mode);
        // The window and its toasts are shared by the cases and the count keeps growing, so only
        // the difference tells what this case added.
        const int before = toasts_->showCount();
        EXPECT_FALSE(prepare(host, PickedImage{c.bytes, QStringLiteral("photo.heic")}).has_value());
        EXPECT_EQ(toasts_->showCount(), before + 1);
        ASSERT_TRUE(toasts_->current().has_value());
        EXPECT_EQ(toasts_->current()->text, c.toast);
        EXPECT_EQ(toasts_->current()->kind, ui::ToastKind::error);
    }
}

// The host would refuse if it were asked, so the equal result and the zero calls together show
// that the picture went around the converter. Bytes and name both have to match.
TEST_F(PrepareReceiptImageTest, OtherImagesPassUnchangedWithoutAskingTheHost) {
    HeifHost host(HeifHost::Mode::cannotConvert);
    const PickedImage png{images::encoded(images::photo(20, 10), "PNG"), QStringLiteral("scan.png")};
    EXPECT_EQ(prepare(host, png), png);
    EXPECT_EQ(host.calls, 0);
    EXPECT_EQ(toasts_->showCount(), 0);
}

TEST_F(PrepareReceiptImageTest, APictureTheEncoderWouldRefuseEndsInOneToastThatSaysWhy) {
    HeifHost host(HeifHost::Mode::cannotConvert);
    // A copy of the shared list, extended by plain text, which gets the general message because no
    // more exact reason applies.
    std::vector<RefusedPicture> refusals = refusedPictures();
    refusals.push_back({"a text file named like a photo", QByteArray("Total 12.50 EUR\nThank you\n"),
                        QStringLiteral("This image couldn’t be read.")});
    for (const RefusedPicture& refused : refusals) {
        SCOPED_TRACE(refused.label);
        const int before = toasts_->showCount();
        // Each picture gets the same .jpg name, even the GIF and the SVG, so the differing
        // messages can only come from the bytes.
        EXPECT_FALSE(prepare(host, PickedImage{refused.bytes, QStringLiteral("receipt.jpg")}).has_value());
        EXPECT_EQ(toasts_->showCount(), before + 1);
        ASSERT_TRUE(toasts_->current().has_value());
        EXPECT_EQ(toasts_->current()->text, refused.toast);
    }
    // None of these pictures is HEIC, so the refusals are decided without the host.
    EXPECT_EQ(host.calls, 0);
}

}  // namespace
