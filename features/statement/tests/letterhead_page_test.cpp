/*
 * Checks how a picked file becomes an A4 page image small enough to store. The tests follow the
 * stages in turn: name and type give the kind, the source's size gives a ladder of rungs (format,
 * quality and pixel size), and the rungs are encoded in order until one fits. Most of the later
 * tests run the whole path through prepareLetterhead with the real PDF platform and samples drawn
 * in memory. Failures arrive as a LetterheadException whose reason is compared. Pixel checks cover
 * cropping, transparency and references to local files.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "core/src/util/async.h"
#include "features/statement/public/letterhead_page.h"
#include "platform/files/picked_file.h"
#include "platform/pdf/pdf_platform.h"
#include "testing/picture_samples.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::statement;
using platform::PickedLetterheadFile;
using test::runTask;

namespace {

// A quality of -1 leaves the choice to Qt's default for the format; the JPEG samples pass a number
// of their own.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A picture with a frame and a diagonal, so a misplaced cover shows.
QImage drawing(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(QColor(0x1f, 0x6f, 0x5c));
    QPainter painter(&image);
    // The pen grows with the picture, 60 pixels at a width of 3000, but the integer division gives
    // 0 for the one-pixel sample, so the width is held at 1 or more.
    painter.setPen(QPen(QColor(0xf5, 0xc5, 0x42), std::max(1, width / 50)));
    painter.drawRect(image.rect().adjusted(width / 20, height / 20, -width / 20, -height / 20));
    painter.drawLine(0, 0, width, height);
    return image;
}

QByteArray onePagePdf(QPageSize size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(size);
    // At 72 dots per inch one painter unit is one PDF point. Size and resolution are set before
    // the painter starts, because the page is laid out from them at that moment.
    writer.setResolution(72);
    QPainter painter(&writer);
    const QRect page = painter.viewport();
    painter.fillRect(QRect(0, 0, page.width(), page.height() / 8), QColor(0x1f, 0x6f, 0x5c));
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, page.height() / 2, page.width(), 40), Qt::AlignCenter,
                     QStringLiteral("Letterhead"));
    // The closing part of the PDF is written when painting ends. Without this call the array would
    // be returned before the document is complete.
    painter.end();
    return bytes;
}

// The %1 takes the size attributes, by default 210 by 297, the proportions of an A4 page and of
// the viewBox.
QByteArray svg(const QString& size = QStringLiteral("width=\"210\" height=\"297\"")) {
    return QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" %1 viewBox="0 0 210 297">
  <rect x="0" y="0" width="210" height="30" fill="#1f6f5c"/>
  <circle cx="105" cy="150" r="40" fill="none" stroke="#f5c542" stroke-width="4"/>
</svg>)")
        .arg(size)
        .toUtf8();
}

// Where the pages of this test are kept to be looked at, when asked for.
void keep(const LetterheadPage& page, const QString& name) {
    // Without the variable nothing is written, so a normal run leaves no files behind.
    const QString folder = qEnvironmentVariable("TOBRIX_LETTERHEAD_OUT");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    QImage::fromData(page.bytes).save(folder + "/" + name + ".png");
}

PickedLetterheadFile fileOf(const QByteArray& bytes, const QString& name,
                            std::optional<QString> type = std::nullopt) {
    return PickedLetterheadFile::bytes(bytes, name, std::move(type));
}

// Runs the preparation and returns the reason it failed for. Other exception types are not caught
// and fail the test by themselves. An empty encoder leaves the encoding to the code under test.
LetterheadFailure failureOf(PickedLetterheadFile file, platform::PdfPlatform& pdf, PageEncoder encode = {}) {
    try {
        runTask(prepareLetterhead(std::move(file), pdf, std::move(encode)), std::chrono::seconds(60));
    } catch (const LetterheadException& e) {
        return e.failure();
    }
    // The value returned after this is just a filler. The recorded failure is what counts, so a
    // case that expects unsupported cannot pass by accident when a file was in fact prepared.
    ADD_FAILURE() << "prepared although it should fail";
    return LetterheadFailure::unsupported;
}

// An id reads format/quality/width x height, for example "jpeg/92/566x800", so comparing the lists
// checks size, quality and order at once.
QStringList idsOf(const std::vector<LadderRung>& rungs) {
    QStringList ids;
    for (const LadderRung& rung : rungs) {
        ids.append(rung.id());
    }
    return ids;
}

TEST(LetterheadKindTest, TheTypeDecidesUnlessTheNameSaysPdfOrSvg) {
    struct Case {
        const char* name;
        std::optional<QString> type;
        LetterheadKind kind;
    };
    // A .pdf or .svg ending wins even over a contradicting image/png, and case does not matter in
    // names or types. Otherwise an image type means a raster picture. An empty type counts like a
    // missing one, so a.b.webp is judged by its last ending. The bare name "pdf" has no ending and
    // is not a PDF.
    const Case cases[] = {
        {"scan.PDF", std::nullopt, LetterheadKind::pdf},
        {"x", QStringLiteral("Application/PDF"), LetterheadKind::pdf},
        {"logo.svg", QStringLiteral("image/png"), LetterheadKind::svg},
        {"logo", QStringLiteral("image/svg+xml"), LetterheadKind::svg},
        {"logo", QStringLiteral("image/svg"), LetterheadKind::svg},
        {"scan.pdf", QStringLiteral("image/png"), LetterheadKind::pdf},
        {"notes.txt", QStringLiteral("text/plain"), LetterheadKind::unsupported},
        {"picture", QStringLiteral("image/tiff"), LetterheadKind::raster},
        {"photo.HEIC", std::nullopt, LetterheadKind::raster},
        {"a.b.webp", QString(), LetterheadKind::raster},
        {"archive.tar.gz", std::nullopt, LetterheadKind::unsupported},
        {"pdf", std::nullopt, LetterheadKind::unsupported},
        {"", std::nullopt, LetterheadKind::unsupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(letterheadKindOf(QString::fromUtf8(c.name), c.type), c.kind) << c.name;
    }
    EXPECT_EQ(LetterheadException(LetterheadFailure::tooLarge).toString(), "LetterheadException(tooLarge)");
    EXPECT_STREQ(LetterheadException(LetterheadFailure::unreadable).what(),
                 "LetterheadException(unreadable)");
}

// A page is the largest A4 shape the source can cover without being enlarged, capped at 2480 x
// 3508. For 600 x 800 the height decides: 800 x 2480 / 3508 is 565.6, so 566 x 800. For 2000 x
// 3000 the width decides and gives 2829 rows. A scalable source gets the full size whatever its
// own dimensions are.
TEST(LadderTest, RungsForEverySourceShape) {
    struct Case {
        int width, height;
        bool scalable;
        QStringList ids;
    };
    // Four rungs shrink to three when the source is smaller than the 1754 x 2481 box: both PNG
    // sizes would then be equal and one is dropped. The two JPEG rungs stay, as their quality
    // differs.
    const Case cases[] = {
        {600, 800, false, {"png/100/566x800", "jpeg/92/566x800", "jpeg/85/566x800"}},
        {3000, 2000, false, {"png/100/1414x2000", "jpeg/92/1414x2000", "jpeg/85/1414x2000"}},
        {2000,
         3000,
         false,
         {"png/100/2000x2829", "png/100/1754x2481", "jpeg/92/2000x2829", "jpeg/85/1754x2481"}},
        {4960,
         7016,
         false,
         {"png/100/2480x3508", "png/100/1754x2481", "jpeg/92/2480x3508", "jpeg/85/1754x2481"}},
        {2480,
         3508,
         false,
         {"png/100/2480x3508", "png/100/1754x2481", "jpeg/92/2480x3508", "jpeg/85/1754x2481"}},
        {1, 1, false, {"png/100/1x1", "jpeg/92/1x1", "jpeg/85/1x1"}},
        {612,
         792,
         true,
         {"png/100/2480x3508", "png/100/1754x2481", "jpeg/92/2480x3508", "jpeg/85/1754x2481"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(planLadder(c.width, c.height, c.scalable)), c.ids) << c.width << "x" << c.height;
    }
    // Even a single pixel must give a page of at least 1 x 1.
    EXPECT_EQ(fitPage(kSmallPageBox, 1, 1, false), QSize(1, 1));
    EXPECT_EQ(fitPage(kFullPageBox, 100000, 10, false), QSize(7, 10));  // shrunk until 10 rows cover it
}

// Uses the real PDF platform, so the PDF samples are truly drawn, and limits each preparation to
// 60 seconds so that a hanging task ends as a failure.
class PrepareTest : public ::testing::Test {
  protected:
    LetterheadPage prepare(PickedLetterheadFile file, PageEncoder encode = {}) {
        return runTask(prepareLetterhead(std::move(file), pdf_, std::move(encode)), std::chrono::seconds(60));
    }
    platform::PrintingPdfPlatform pdf_;
};

TEST_F(PrepareTest, EveryKindBecomesAnA4PageOnTheBestRungThatFits) {
    struct Case {
        const char* name;
        PickedLetterheadFile file;
        QSize page;
        const char* mime;
    };
    // The first rung fits for these samples, so even the JPEG inputs come out as PNG. The Letter
    // page shows that a PDF of another shape still ends as a full A4 page.
    const Case cases[] = {
        {"portrait-600x800", fileOf(encoded(drawing(600, 800), "PNG"), "a.png"), {566, 800}, "image/png"},
        {"landscape-3000x2000",
         fileOf(encoded(drawing(3000, 2000), "JPEG", 90), "b.jpg"),
         {1414, 2000},
         "image/png"},
        {"portrait-2000x3000",
         fileOf(encoded(drawing(2000, 3000), "JPEG", 90), "c.jpeg"),
         {2000, 2829},
         "image/png"},
        {"one-pixel", fileOf(encoded(drawing(1, 1), "PNG"), "d.png"), {1, 1}, "image/png"},
        {"bmp", fileOf(encoded(drawing(300, 400), "BMP"), "e.bmp"), {283, 400}, "image/png"},
        {"letter-pdf", fileOf(onePagePdf(QPageSize(QPageSize::Letter)), "f.pdf"), {2480, 3508}, "image/png"},
        {"svg", fileOf(svg(), "g", QStringLiteral("image/svg+xml")), {2480, 3508}, "image/png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LetterheadPage page = prepare(c.file);
        keep(page, QString::fromLatin1(c.name));
        EXPECT_EQ(page.mime, c.mime);
        const QImage image = QImage::fromData(page.bytes);
        EXPECT_EQ(image.size(), c.page);
        // The limit counts the Base64 characters alone, so the data URI's prefix is taken off
        // first. The PNG prefix is the right one because each case here expects image/png.
        EXPECT_LE(page.dataUri().size() - QStringLiteral("data:image/png;base64,").size(),
                  kMaxLetterheadChars);
    }
}

TEST_F(PrepareTest, TheCoverIsCentredAndCropsWhatOverflows) {
    // A wide picture, left half red and right half blue, on a portrait page: the middle shows.
    QImage wide(3000, 2000, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // The painter is a temporary that ends with this statement, so the picture is finished before
    // it is encoded.
    QPainter(&wide).fillRect(1500, 0, 1500, 2000, Qt::blue);
    const QImage page = QImage::fromData(prepare(fileOf(encoded(wide, "PNG"), "wide.png")).bytes);
    // The page is as high as the picture, so nothing is scaled and (3000 - 1414) / 2 = 793 columns
    // are lost on each side. The colour border at 1500 lands at 707: column 600 is still red and
    // column 820 already blue.
    ASSERT_EQ(page.size(), QSize(1414, 2000));
    EXPECT_EQ(page.pixelColor(600, 1000), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(820, 1000), QColor(Qt::blue));
    EXPECT_EQ(page.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(1413, 1999), QColor(Qt::blue));
}

TEST_F(PrepareTest, ATransparentPictureComesOutOnWhite) {
    QImage clear(400, 600, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // A blue band over the top 60 rows gives the page an opaque part beside the transparent one.
    QPainter(&clear).fillRect(0, 0, 400, 60, QColor(0, 0, 255, 255));
    const LetterheadPage page = prepare(fileOf(encoded(clear, "PNG"), "clear.png"));
    keep(page, "transparent");
    const QImage image = QImage::fromData(page.bytes);
    EXPECT_FALSE(image.hasAlphaChannel());
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::white));
    // The page is 400 x 566, so about 17 rows are cropped at the top. Row 10 of the page is then
    // row 27 of the picture, well inside the band.
    EXPECT_EQ(image.pixelColor(image.width() / 2, 10), QColor(Qt::blue));
}

TEST_F(PrepareTest, ALargePhotographIsDecodedAtTheSizeThatCoversThePage) {
    // One grey byte per pixel keeps this large sample at about 35 MB instead of the 139 MB of a
    // 32-bit image.
    const QByteArray photo = encoded(drawing(4960, 7016, QImage::Format_Grayscale8), "JPEG", 80);
    const auto source = decodeRasterSource(photo);
    // The source reports the photograph's own size although it holds just the reduced picture. The
    // ladder is planned from the reported size, so decoding smaller must not change the rungs.
    EXPECT_EQ(source->width(), 4960);
    EXPECT_EQ(source->height(), 7016);
    EXPECT_EQ(dynamic_cast<const ImageLetterheadSource&>(*source).image().size(), QSize(2480, 3508));
    EXPECT_EQ(planLadder(source->width(), source->height(), source->isScalable()).front().id(),
              "png/100/2480x3508");
    const LetterheadPage page = runTask(buildLetterheadPage(*source), std::chrono::seconds(60));
    keep(page, "photo-4960x7016");
    EXPECT_EQ(QImage::fromData(page.bytes).size(), QSize(2480, 3508));
}

TEST_F(PrepareTest, ThePageGoesDownTheLadderUntilItFitsAndIsTooLargeWhenNothingDoes) {
    // The encoder stands in for pages of a chosen size, so no large picture is needed.
    struct Case {
        const char* name;
        std::vector<qint64> sizes;  // per rung tried, in order
        QStringList tried;
        std::optional<QString> mime;  // none: too large
    };
    // Base64 turns each started group of 3 bytes into 4 characters. 2,673,867 is exactly 891,289
    // groups, so a single further byte opens a new group and adds four characters, which is enough
    // to pass the limit.
    const qint64 fits = 2'673'867;  // 3,565,156 Base64 characters
    const qint64 over = 2'673'868;  // 3,565,160
    const Case cases[] = {
        {"the first rung fits", {fits}, {"png/100/2480x3508"}, QStringLiteral("image/png")},
        {"one byte too many moves on",
         {over, fits},
         {"png/100/2480x3508", "png/100/1754x2481"},
         QStringLiteral("image/png")},
        {"a JPEG rung",
         {over, over, 1000},
         {"png/100/2480x3508", "png/100/1754x2481", "jpeg/92/2480x3508"},
         QStringLiteral("image/jpeg")},
        {"nothing fits",
         {over, over, over, over},
         {"png/100/2480x3508", "png/100/1754x2481", "jpeg/92/2480x3508", "jpeg/85/1754x2481"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared pointers, because the encoder is copied on its way into the preparation and each
        // copy must write to the same list.
        auto tried = std::make_shared<QStringList>();
        auto sizes = std::make_shared<std::vector<qint64>>(c.sizes);
        PageEncoder encoder = [tried, sizes](QImage rgba, LadderRung rung) -> QCoro::Task<QByteArray> {
            EXPECT_EQ(rgba.size(), QSize(rung.width, rung.height));
            EXPECT_EQ(rgba.format(), QImage::Format_RGBA8888);
            // The number of rungs tried so far is the index of the next size, so the size has to
            // be read before the id is appended.
            const qint64 size = (*sizes)[tried->size()];
            tried->append(rung.id());
            // The bytes are no picture at all. The preparation judges them by their number, and
            // the type of the page comes from the rung, not from the contents.
            return core::ready(QByteArray(size, 'x'));
        };
        // An SVG is scalable and so gets the full ladder of four different rungs.
        const auto file = fileOf(svg(), "logo.svg");
        if (c.mime) {
            EXPECT_EQ(prepare(file, encoder).mime, *c.mime);
        } else {
            EXPECT_EQ(failureOf(file, pdf_, encoder), LetterheadFailure::tooLarge);
        }
        // Also proves that the search stops at the first page that fits, since a further attempt
        // would add an id.
        EXPECT_EQ(*tried, c.tried);
    }
}

TEST_F(PrepareTest, BadFilesFailWithTheirReason) {
    const QByteArray maxBytes(kMaxVectorLetterheadBytes, ' ');
    // A file whose bytes must not be read.
    PickedLetterheadFile huge{QStringLiteral("huge.pdf"), std::nullopt, kMaxVectorLetterheadBytes + 1,
                              []() -> QCoro::Task<QByteArray> {
                                  ADD_FAILURE() << "read although too large";
                                  return core::ready(QByteArray());
                              }};
    // One that reports less than it holds.
    PickedLetterheadFile understated = fileOf(maxBytes + ' ', "big.svg");
    // The small reported length gets the file past the check made before reading, so the refusal
    // has to come from counting the bytes that were read.
    understated.length = 10;
    PickedLetterheadFile failing{QStringLiteral("gone.png"), std::nullopt, 10,
                                 []() -> QCoro::Task<QByteArray> { throw platform::FileUnreadable("gone"); }};
    // QtSvg would draw the picture from the local disk into the stored letterhead.
    const QByteArray drawsLocalFile =
        svg().replace("</svg>",
                      "<image xlink:href=\"/etc/hosts.png\" width=\"210\" height=\"297\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\"/></svg>");
    const QByteArray photo = encoded(drawing(600, 800), "JPEG", 90);
    struct Case {
        const char* name;
        PickedLetterheadFile file;
        LetterheadFailure failure;
    };
    // The limit itself is allowed: the PDF of exactly that size is read and then fails as
    // unreadable, being nothing but spaces. An SVG named .png is still recognised as one that
    // draws a local file. A JPEG cut to a third has a good start, so it is reported as cut short
    // and not as unreadable.
    const Case cases[] = {
        {"text file", fileOf("hello", "notes.txt", QStringLiteral("text/plain")),
         LetterheadFailure::unsupported},
        {"damaged png", fileOf("\x89PNG\r\n\x1a\nbroken", "a.png"), LetterheadFailure::unreadable},
        {"unknown image type", fileOf("II*\0garbage", "scan", QStringLiteral("image/tiff")),
         LetterheadFailure::unreadable},
        {"empty raster", fileOf(QByteArray(), "e.png"), LetterheadFailure::unreadable},
        {"damaged pdf", fileOf("%PDF-1.4 nothing", "a.pdf"), LetterheadFailure::unreadable},
        {"pdf of exactly the limit is read", fileOf(maxBytes, "max.pdf"), LetterheadFailure::unreadable},
        {"pdf over the limit by its length", huge, LetterheadFailure::tooLarge},
        {"svg over the limit by its bytes", understated, LetterheadFailure::tooLarge},
        {"svg not utf-8", fileOf(svg().replace("#1f6f5c", "\xff\xfe"), "bad.svg"),
         LetterheadFailure::unreadable},
        {"not an svg", fileOf("<html></html>", "page.svg"), LetterheadFailure::unreadable},
        {"read fails", failing, LetterheadFailure::unreadable},
        {"svg drawing a file of this computer", fileOf(drawsLocalFile, "logo.svg"),
         LetterheadFailure::externalReference},
        {"the same svg named as a png", fileOf(drawsLocalFile, "logo.png"),
         LetterheadFailure::externalReference},
        {"jpeg cut to its first third", fileOf(photo.left(photo.size() / 3), "head.jpg"),
         LetterheadFailure::cutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.file, pdf_), c.failure);
    }
}

// However an SVG wraps a reference to a local file, neither the SVG reader nor the picture reader
// (a ".png" name, an image type) draws that file into the letterhead: it is refused or drawn
// without it.
TEST_F(PrepareTest, WrappedReferencesToLocalFilesAreNeverDrawn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString red = dir.filePath(QStringLiteral("red.png"));
    QFile file(red);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::redPng());
    // Closing writes out what is still buffered, so the red picture is complete on disk before an
    // SVG refers to it.
    file.close();
    for (const test::WrappedReference& c : test::svgsDrawingLocalFile(red)) {
        // The same bytes come in three ways: as an SVG by name, as a PNG by name, and with no
        // ending but an image type. The last two lead to the picture reader instead of the SVG
        // reader.
        for (const PickedLetterheadFile& picked : {fileOf(c.bytes, "logo.svg"), fileOf(c.bytes, "logo.png"),
                                                   fileOf(c.bytes, "logo", QStringLiteral("image/png"))}) {
            SCOPED_TRACE(std::string(c.name) + " as " + picked.name.toStdString());
            // Two endings are right: a page without red, or a refusal. An exception of another
            // type is not caught and fails the test.
            try {
                const LetterheadPage page = prepare(picked);
                EXPECT_FALSE(test::showsRed(QImage::fromData(page.bytes)));
            } catch (const LetterheadException&) {
                // refused
            }
        }
    }
}

}  // namespace
