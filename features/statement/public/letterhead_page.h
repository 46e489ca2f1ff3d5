#pragma once

// Turns a picked PDF, SVG or raster file into one full-page letterhead image of A4 proportions,
// encoded as PNG or JPEG and small enough to travel as a data URI. Drawing stays on the UI
// thread; each encoding runs in a one-shot worker.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QSvgRenderer;

namespace tobrix::platform {
class PdfPlatform;
struct PickedLetterheadFile;
}  // namespace tobrix::platform

namespace tobrix::statement {

enum class LetterheadKind { svg, pdf, raster, unsupported };
enum class LetterheadFormat { png, jpeg };
// cutShort: a JPEG whose data ends early; externalReference: an SVG that refers to other files,
// which are never read.
enum class LetterheadFailure { unsupported, unreadable, tooLarge, cutShort, externalReference };

QString nameOf(LetterheadFailure failure);
QString nameOf(LetterheadFormat format);

// Every failure of the preparation.
class LetterheadException : public std::exception {
  public:
    explicit LetterheadException(LetterheadFailure failure);
    LetterheadFailure failure() const { return failure_; }
    // "LetterheadException(<failure>)".
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    LetterheadFailure failure_;
    std::string what_;
};

// The largest Base64 text of a page: 85 % of 4 MiB, rounded down.
inline constexpr qint64 kMaxLetterheadChars = 3'565'158;
// SVG and PDF files above this size are refused unread.
inline constexpr qint64 kMaxVectorLetterheadBytes = 4'194'304;
// The two page boxes: A4 at 300 dpi, and a smaller one.
inline constexpr QSize kFullPageBox(2480, 3508);
inline constexpr QSize kSmallPageBox(1754, 2481);

// The length of the Base64 text of n bytes.
constexpr qint64 base64Length(qint64 bytes) {
    return 4 * ((bytes + 2) / 3);
}

// What a file is, by its type and name; the name's extension beats a generic image type.
LetterheadKind letterheadKindOf(const QString& name, const std::optional<QString>& mimeType);

// A decoded letterhead that can be drawn over a page.
class LetterheadSource {
  public:
    virtual ~LetterheadSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // True when it can be drawn at any size without losing detail.
    virtual bool isScalable() const = 0;
    // Draws it centred over the whole page, cropping what overflows.
    virtual void paintCover(QPainter& painter, QSize size) const = 0;
};

// A bitmap: a raster file (possibly decoded smaller than its natural size) or a PDF page.
class ImageLetterheadSource final : public LetterheadSource {
  public:
    ImageLetterheadSource(QImage image, int width, int height, bool scalable)
        : image_(std::move(image)), width_(width), height_(height), scalable_(scalable) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool isScalable() const override { return scalable_; }
    void paintCover(QPainter& painter, QSize size) const override;
    const QImage& image() const { return image_; }

  private:
    QImage image_;
    int width_;
    int height_;
    bool scalable_;
};

// A vector drawing with its intrinsic size; always scalable.
class PictureLetterheadSource final : public LetterheadSource {
  public:
    PictureLetterheadSource(std::unique_ptr<QSvgRenderer> picture, QSizeF size);
    ~PictureLetterheadSource() override;
    int width() const override;
    int height() const override;
    bool isScalable() const override { return true; }
    void paintCover(QPainter& painter, QSize size) const override;

  private:
    std::unique_ptr<QSvgRenderer> picture_;
    QSizeF size_;
};

struct LadderRung {
    int width = 0;
    int height = 0;
    LetterheadFormat format = LetterheadFormat::png;
    int quality = 100;
    // e.g. "png/100/2480x3508".
    QString id() const;
    bool operator==(const LadderRung&) const = default;
};

struct LetterheadPage {
    QByteArray bytes;
    QString mime;  // "image/png" or "image/jpeg"
    QString dataUri() const;
};

// The page size for one box: the box itself for a scalable source or one that covers it;
// otherwise the box shrunk, keeping its proportions, until the source covers it unenlarged.
QSize fitPage(QSize box, int width, int height, bool isScalable);
// The rungs to try, best first: PNG full, PNG small, JPEG 92 full, JPEG 85 small; a rung equal to
// the one before is left out.
std::vector<LadderRung> planLadder(int width, int height, bool isScalable);

// The page of one rung: opaque white, the source painted over it; RGBA, 4 bytes a pixel.
// Throws LetterheadException(unreadable) when no pixels come out.
QImage renderRung(const LetterheadSource& source, const LadderRung& rung);
// Encodes the page in a one-shot worker: alpha dropped, PNG with default settings or JPEG at the
// rung's quality.
QCoro::Task<QByteArray> encodePageIsolate(QImage rgba, LadderRung rung);

// How a rung's page is encoded (the worker above, unless a caller needs another).
using PageEncoder = std::function<QCoro::Task<QByteArray>(QImage rgba, LadderRung rung)>;

// The first rung whose encoding fits kMaxLetterheadChars as Base64; tooLarge when none does.
QCoro::Task<LetterheadPage> buildLetterheadPage(const LetterheadSource& source, PageEncoder encode = {});

// Raster bytes: the natural size from the header, decoded straight to the size that covers the
// full box when larger, first frame only. Throws LetterheadException.
std::unique_ptr<LetterheadSource> decodeRasterSource(const QByteArray& bytes);
// SVG bytes: strict UTF-8, a drawable picture with a positive size. Throws LetterheadException.
std::unique_ptr<LetterheadSource> decodeSvgSource(const QByteArray& bytes);

// Classifies, checks, reads, decodes and builds the page. Throws LetterheadException.
QCoro::Task<LetterheadPage> prepareLetterhead(platform::PickedLetterheadFile file, platform::PdfPlatform& pdf,
                                              PageEncoder encode = {});

}  // namespace tobrix::statement
