/*
 * Turns a picked letterhead file into a PNG or JPEG page small enough to travel as a base64 data
 * URI. prepareLetterhead sorts the file into raster, SVG or PDF, reads it and decodes it into a
 * LetterheadSource, which can paint itself over a page of a given size. buildLetterheadPage then
 * walks the rungs from planLadder, rendering and encoding one at a time, and keeps the first that
 * fits kMaxLetterheadChars. Unless the caller passes its own encoder, encoding runs on a worker
 * thread. Failures found along the way are raised as LetterheadException with one
 * LetterheadFailure as the reason.
 */
#include "features/statement/public/letterhead_page.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/files/picked_file.h"
#include "platform/files/picture_check.h"
#include "platform/pdf/pdf_platform.h"

namespace tobrix::statement {

// There is no default label, so a compiler that checks enum switches can point out an enumerator
// without a name. The empty string after the switch is only for a value outside the listed ones.
QString nameOf(LetterheadFailure failure) {
    switch (failure) {
        case LetterheadFailure::unsupported:
            return QStringLiteral("unsupported");
        case LetterheadFailure::unreadable:
            return QStringLiteral("unreadable");
        case LetterheadFailure::tooLarge:
            return QStringLiteral("tooLarge");
        case LetterheadFailure::cutShort:
            return QStringLiteral("cutShort");
        case LetterheadFailure::externalReference:
            return QStringLiteral("externalReference");
    }
    return QString();
}

QString nameOf(LetterheadFormat format) {
    return format == LetterheadFormat::png ? QStringLiteral("png") : QStringLiteral("jpeg");
}

// toString() reads failure_, so failure_ has to be initialised before what_. Members are
// initialised in the order the class declares them, whatever the order of this list.
LetterheadException::LetterheadException(LetterheadFailure failure)
    : failure_(failure), what_(toString().toStdString()) {}

QString LetterheadException::toString() const {
    return QStringLiteral("LetterheadException(") + nameOf(failure_) + QLatin1Char(')');
}

namespace {

// Being noreturn lets callers end a switch case, or a function with a result, on this call without
// a break or a return.
[[noreturn]] void fail(LetterheadFailure failure) {
    throw LetterheadException(failure);
}

// Rounds halves away from zero.
int roundedOf(double value) {
    // The rounded value has to fit an int; 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::round(value));
}

}  // namespace

// Either the type or the extension is enough, and the first match wins: a file named a.pdf with
// the type image/png is a PDF. SVG has to be tested before raster, because image/svg+xml also
// starts with "image/".
LetterheadKind letterheadKindOf(const QString& name, const std::optional<QString>& mimeType) {
    const QString type = mimeType.value_or(QString()).toLower();
    const QString ext = platform::fileExtension(name);
    if (type == QLatin1String("application/pdf") || ext == QLatin1String("pdf")) {
        return LetterheadKind::pdf;
    }
    if (type == QLatin1String("image/svg+xml") || type == QLatin1String("image/svg") ||
        ext == QLatin1String("svg")) {
        return LetterheadKind::svg;
    }
    static const QStringList rasterExtensions = {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("webp"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"),  QStringLiteral("bmp")};
    // An image type that is not in the list counts as raster too. Whether it can really be read is
    // settled later, when decodeRaster looks at the content.
    if (type.startsWith(QLatin1String("image/")) || rasterExtensions.contains(ext)) {
        return LetterheadKind::raster;
    }
    return LetterheadKind::unsupported;
}

// --- sources -------------------------------------------------------------------------------

namespace {

// Where a source of the given size lands when it covers the page, centred.
QRectF coverRect(QSize page, double width, double height) {
    // The larger ratio makes both sides reach the page edge, and the other side hangs over equally
    // at both ends. A 500 by 500 source on a 1000 by 1400 page gets scale 2.8, so it is drawn 1400
    // by 1400 from x = -200, y = 0. Width and height must be above zero.
    const double scale = std::max(page.width() / width, page.height() / height);
    return QRectF((page.width() - width * scale) / 2, (page.height() - height * scale) / 2, width * scale,
                  height * scale);
}

}  // namespace

// Stretches the whole bitmap into the cover rectangle. What lies outside the page is cut off by
// the edge of the image being painted on.
void ImageLetterheadSource::paintCover(QPainter& painter, QSize size) const {
    // The natural size decides the cover, so a bitmap decoded smaller lands where the full one would.
    painter.drawImage(coverRect(size, width_, height_), image_, QRectF(image_.rect()));
}

// Takes over the renderer. Both sides of the size must be above zero, since paintCover divides by
// them; decodeSvgSource checks this before it gets here.
PictureLetterheadSource::PictureLetterheadSource(std::unique_ptr<QSvgRenderer> picture, QSizeF size)
    : picture_(std::move(picture)), size_(size) {}

// QSvgRenderer is a complete type here, which the unique_ptr needs in order to delete it.
PictureLetterheadSource::~PictureLetterheadSource() = default;

// The whole-number size is for planning the ladder; paintCover keeps working with the fractional
// one.
int PictureLetterheadSource::width() const {
    return roundedOf(size_.width());
}

int PictureLetterheadSource::height() const {
    return roundedOf(size_.height());
}

void PictureLetterheadSource::paintCover(QPainter& painter, QSize size) const {
    const QRectF target = coverRect(size, size_.width(), size_.height());
    painter.save();
    // The clip is set before the painter is moved and scaled, so it is in page coordinates. Set
    // later, it would shift and grow with the drawing.
    painter.setClipRect(QRect(QPoint(0, 0), size));
    // The offset is in page pixels, so it has to be applied before the scale; the other way round
    // it would be scaled as well.
    painter.translate(target.topLeft());
    painter.scale(target.width() / size_.width(), target.height() / size_.height());
    // The drawing is rendered into its natural size and the painter enlarges it, so its shapes are
    // drawn at the resolution of the page and not blown up from a bitmap.
    picture_->render(&painter, QRectF(QPointF(0, 0), size_));
    painter.restore();
}

// --- ladder --------------------------------------------------------------------------------

QString LadderRung::id() const {
    // A 800 by 600 PNG rung of quality 100 gives "png/100/800x600". planLadder finds repeated
    // rungs by this text, so whatever makes two rungs differ has to be part of it.
    return nameOf(format) + QLatin1Char('/') + QString::number(quality) + QLatin1Char('/') +
           QString::number(width) + QLatin1Char('x') + QString::number(height);
}

QString LetterheadPage::dataUri() const {
    // This is the form that LetterheadImage::fromDataUri accepts: standard padded base64 straight
    // after the comma.
    return QStringLiteral("data:") + mime + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes.toBase64());
}

// Gives the largest page with the proportions of the box that the source covers without being
// enlarged. With a box of 1000 by 1400 and a source of 500 by 1400 the scale is 2, so the page is
// 500 by 700. A source that covers the box already, or one that scales freely, gets the box
// itself. The lower bound of 1 keeps a very thin source from giving a side of 0. Width and height
// must be at least 1 for a source that does not scale.
QSize fitPage(QSize box, int width, int height, bool isScalable) {
    if (isScalable) {
        return box;
    }
    const double scale = std::max(double(box.width()) / width, double(box.height()) / height);
    if (scale <= 1) {
        return box;
    }
    return QSize(std::max(1, roundedOf(box.width() / scale)), std::max(1, roundedOf(box.height() / scale)));
}

std::vector<LadderRung> planLadder(int width, int height, bool isScalable) {
    const QSize full = fitPage(kFullPageBox, width, height, isScalable);
    const QSize small = fitPage(kSmallPageBox, width, height, isScalable);
    // The order is the order of preference, as the first rung that fits is taken: lossless at both
    // sizes comes before JPEG, and the full size before the small one.
    const LadderRung candidates[] = {
        {full.width(), full.height(), LetterheadFormat::png, 100},
        {small.width(), small.height(), LetterheadFormat::png, 100},
        {full.width(), full.height(), LetterheadFormat::jpeg, 92},
        {small.width(), small.height(), LetterheadFormat::jpeg, 85},
    };
    std::vector<LadderRung> rungs;
    for (const LadderRung& rung : candidates) {
        // A small source can get the same page from both boxes, which makes the two PNG rungs
        // equal; one is then dropped to save a useless encoding. Looking at the last rung is
        // enough because equal rungs are neighbours. The JPEG rungs differ in quality, so three or
        // four rungs remain.
        if (!rungs.empty() && rungs.back().id() == rung.id()) {
            continue;
        }
        rungs.push_back(rung);
    }
    return rungs;
}

QImage renderRung(const LetterheadSource& source, const LadderRung& rung) {
    QImage page(rung.width, rung.height, QImage::Format_RGBA8888);
    // QImage is null when its pixels could not be allocated or the size is not valid.
    if (page.isNull()) {
        fail(LetterheadFailure::unreadable);
    }
    // Opaque white under everything, so a transparent letterhead comes out on paper.
    page.fill(Qt::white);
    QPainter painter(&page);
    // Smooth transform is for bitmaps drawn at another size, antialiasing for the edges of vector
    // shapes.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    source.paintCover(painter, page.size());
    // Painting ends before the image is returned, so no painter is still active on it when it goes
    // to the encoder.
    painter.end();
    return page;
}

namespace {

// Runs on a worker; empty when the encoder failed.
QByteArray encodePage(const QImage& rgba, const LadderRung& rung) {
    // The page is opaque: keeping the first three bytes of each pixel loses nothing.
    const QImage rgb = rgba.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, rung.format == LetterheadFormat::png ? "png" : "jpeg");
    // For PNG, Qt takes the quality as a compression setting and the pixels stay the same, so the
    // 100 of the PNG rungs is not passed on.
    if (rung.format == LetterheadFormat::jpeg) {
        writer.setQuality(rung.quality);
    }
    // The worker reports a failure as an empty array, and encodePageIsolate turns that into an
    // exception on the side that waits.
    if (!writer.write(rgb)) {
        return QByteArray();
    }
    return bytes;
}

QFuture<QByteArray> encodeInBackground(QImage rgba, LadderRung rung) {
    // The image is handed over, not copied: the worker holds the only reference to its pixels.
    return QtConcurrent::run(&encodePage, std::move(rgba), rung);
}

// An empty PageEncoder stands for the default one, which encodes on a worker.
PageEncoder orDefault(PageEncoder encode) {
    return encode ? std::move(encode) : PageEncoder(&encodePageIsolate);
}

LetterheadPage pageOf(QByteArray bytes, LetterheadFormat format) {
    return LetterheadPage{std::move(bytes), format == LetterheadFormat::png ? QStringLiteral("image/png")
                                                                            : QStringLiteral("image/jpeg")};
}

}  // namespace

// Both arguments are taken by value, so they belong to the coroutine and do not depend on the
// caller's variables while it waits.
QCoro::Task<QByteArray> encodePageIsolate(QImage rgba, LadderRung rung) {
    auto encoding = encodeInBackground(std::move(rgba), rung);
    const QByteArray bytes = co_await std::move(encoding);
    if (bytes.isEmpty()) {
        fail(LetterheadFailure::unreadable);
    }
    co_return bytes;
}

// The source is only referenced and has to live until the task is done; prepareLetterhead keeps it
// in its own frame for that time.
QCoro::Task<LetterheadPage> buildLetterheadPage(const LetterheadSource& source, PageEncoder encode) {
    const PageEncoder encoder = orDefault(std::move(encode));
    const std::vector<LadderRung> rungs = planLadder(source.width(), source.height(), source.isScalable());
    for (const LadderRung& rung : rungs) {
        // The next rung is rendered only after the previous one turned out too long, so one page
        // bitmap at a time is made here.
        auto encoding = encoder(renderRung(source, rung), rung);
        const QByteArray bytes = co_await std::move(encoding);
        // The limit is on the text and not on the bytes: base64 writes three bytes as four
        // characters, so 300 bytes become 400.
        if (base64Length(bytes.size()) <= kMaxLetterheadChars) {
            co_return pageOf(bytes, rung.format);
        }
    }
    // Reached when even the small JPEG, the last rung, was too long.
    fail(LetterheadFailure::tooLarge);
}

// --- decoding ------------------------------------------------------------------------------

namespace {

std::unique_ptr<LetterheadSource> decodeRaster(const QByteArray& bytes) {
    // Only what the content itself says counts: an SVG named .png is still an SVG to the reader.
    const platform::PictureLimits anySize{std::numeric_limits<int>::max(),
                                          std::numeric_limits<qint64>::max()};
    switch (platform::pictureProblem(bytes, anySize)) {
        case platform::PictureProblem::externalReference:
            fail(LetterheadFailure::externalReference);
        case platform::PictureProblem::cutShort:
            fail(LetterheadFailure::cutShort);
        case platform::PictureProblem::unreadable:
            // Compressed or malformed SVG among them: its references cannot be judged.
            fail(LetterheadFailure::unreadable);
        // Size is not judged at this point, as the limits passed in are the highest possible. The
        // memory check further down decides.
        case platform::PictureProblem::tooLarge:
        case platform::PictureProblem::none:
            break;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before any pixels are decoded. A picture that does not tell its size
    // is refused.
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.width() < 1 || natural.height() < 1) {
        fail(LetterheadFailure::unreadable);
    }
    // The ratio is below 1 only when the picture is larger than the box on both sides. With a box
    // of 1000 by 1400, a 4000 by 2800 picture gives 0.5, so 2000 by 1400 is enough to cover it.
    const double cover = std::max(double(kFullPageBox.width()) / natural.width(),
                                  double(kFullPageBox.height()) / natural.height());
    // A large photograph is decoded straight to the size that still covers the full box, or
    // smaller where that size would not decode within the memory bound (drawn a little enlarged).
    const QSize covering =
        cover < 1 ? platform::sizeWithinMemory(bytes, QSize(std::max(1, roundedOf(natural.width() * cover)),
                                                            std::max(1, roundedOf(natural.height() * cover))))
                  : QSize();
    // This has to come before read(), which is where the pixels are allocated. covering is not
    // valid when the picture is not scaled down, and the reader then decodes it at its natural
    // size.
    if (platform::pictureDecodeBytes(bytes, covering) > platform::kPictureMemoryBytes) {
        fail(LetterheadFailure::tooLarge);
    }
    if (covering.isValid()) {
        reader.setScaledSize(covering);
    }
    const QImage frame = reader.read();  // the first frame of an animation
    if (frame.isNull()) {
        fail(LetterheadFailure::unreadable);
    }
    return std::make_unique<ImageLetterheadSource>(frame, natural.width(), natural.height(), false);
}

}  // namespace

// Passes a LetterheadException on with its own reason and turns whatever else is thrown, such as a
// failed allocation, into unreadable. The specific handler has to stay first, or each reason would
// become unreadable.
std::unique_ptr<LetterheadSource> decodeRasterSource(const QByteArray& bytes) {
    try {
        return decodeRaster(bytes);
    } catch (const LetterheadException&) {
        throw;
    } catch (...) {
        fail(LetterheadFailure::unreadable);
    }
}

std::unique_ptr<LetterheadSource> decodeSvgSource(const QByteArray& bytes) {
    if (bytes.size() > kMaxVectorLetterheadBytes) {
        fail(LetterheadFailure::tooLarge);
    }
    try {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8.decode(bytes);
        // The decoder remembers an error from anywhere in the input, so text that is not valid
        // UTF-8 is refused here and not drawn with replacement characters.
        if (utf8.hasError()) {
            fail(LetterheadFailure::unreadable);
        }
        // QtSvg would draw an <image> from the local disk: such an SVG is refused, never rendered.
        switch (platform::svgReferences(bytes)) {
            case platform::SvgReferences::outside:
                fail(LetterheadFailure::externalReference);
            case platform::SvgReferences::malformed:
                fail(LetterheadFailure::unreadable);
            case platform::SvgReferences::selfContained:
                break;
        }
        auto picture = std::make_unique<QSvgRenderer>();
        if (!picture->load(text.toUtf8()) || !picture->isValid()) {
            fail(LetterheadFailure::unreadable);
        }
        const QSizeF size = picture->defaultSize();
        // paintCover divides by both sides, so a drawing without a width or a height stops here.
        if (!(size.width() > 0 && size.height() > 0)) {
            fail(LetterheadFailure::unreadable);
        }
        return std::make_unique<PictureLetterheadSource>(std::move(picture), size);
    } catch (const LetterheadException&) {
        throw;
    } catch (...) {
        fail(LetterheadFailure::unreadable);
    }
}

namespace {

bool isVector(LetterheadKind kind) {
    return kind == LetterheadKind::svg || kind == LetterheadKind::pdf;
}

}  // namespace

// file and encode are held by the coroutine, while pdf is only referenced and must outlive the
// task.
QCoro::Task<LetterheadPage> prepareLetterhead(platform::PickedLetterheadFile file, platform::PdfPlatform& pdf,
                                              PageEncoder encode) {
    const LetterheadKind kind = letterheadKindOf(file.name, file.mimeType);
    if (kind == LetterheadKind::unsupported) {
        fail(LetterheadFailure::unsupported);
    }
    // The announced length is checked first, so that a file known to be too long is not read at
    // all. The bytes are measured again after reading, since the two can differ.
    if (isVector(kind) && file.length > kMaxVectorLetterheadBytes) {
        fail(LetterheadFailure::tooLarge);
    }
    QByteArray bytes;
    bool readable = true;
    try {
        auto reading = file.read();
        bytes = co_await std::move(reading);
    } catch (...) {
        readable = false;
    }
    if (!readable) {
        fail(LetterheadFailure::unreadable);
    }
    if (isVector(kind) && bytes.size() > kMaxVectorLetterheadBytes) {
        fail(LetterheadFailure::tooLarge);
    }
    if (kind == LetterheadKind::raster && bytes.size() > platform::kMaxPickedFileBytes) {
        // Pictures are read up to the size every picked file is read to.
        fail(LetterheadFailure::unreadable);
    }

    std::unique_ptr<LetterheadSource> source;
    if (kind == LetterheadKind::svg) {
        source = decodeSvgSource(bytes);
    } else if (kind == LetterheadKind::raster) {
        source = decodeRasterSource(bytes);
    } else {
        QImage page;
        try {
            auto rasterising = pdf.rasterFirstPage(bytes);
            page = co_await std::move(rasterising);
        } catch (...) {
            readable = false;
        }
        // A null image has a width and height of 0, so it ends here as well.
        if (!readable || page.width() < 1 || page.height() < 1) {
            fail(LetterheadFailure::unreadable);
        }
        // The size is taken before the image is moved. Within one call, the move could be
        // evaluated ahead of page.width().
        const int width = page.width();
        const int height = page.height();
        source = std::make_unique<ImageLetterheadSource>(std::move(page), width, height, true);
    }
    bytes = QByteArray();  // the decoded source is all that is needed from here on
    auto building = buildLetterheadPage(*source, std::move(encode));
    co_return co_await std::move(building);
}

}  // namespace tobrix::statement
