#pragma once

// The statement settings of the signed-in user: two page margins in whole millimetres and an
// optional letterhead, a full-page PNG or JPEG image that travels and is stored as a data URI.

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace tobrix::statement {

inline constexpr int kMinPdfPad = 6;
inline constexpr int kMaxPdfPad = 80;
inline constexpr int kDefaultPdfPad = 22;

// Rounds to the nearest whole millimetre (halves away from zero), then keeps it within 6..80.
// Every margin that enters the system passes through here.
int clampPdfPad(double value);
// One step of 2 mm up (direction +1) or down (-1), clamped.
int stepPdfPad(double value, int direction);

// A text that is not a PNG or JPEG data URI where one is required.
struct DataUriFormatError : std::invalid_argument {
    DataUriFormatError() : std::invalid_argument("not a PNG or JPEG data URI") {}
};

// An encoded letterhead page: PNG or JPEG bytes with their type.
class LetterheadImage {
  public:
    LetterheadImage(QByteArray bytes, QString mime) : bytes_(std::move(bytes)), mime_(std::move(mime)) {}

    // The image of a "data:image/png;base64," (or jpeg, or jpg) text with a strict, non-empty
    // Base64 payload; none for anything else. The prefix is matched case-sensitively, and
    // "image/jpg" becomes "image/jpeg".
    static std::optional<LetterheadImage> fromDataUri(const std::optional<QString>& text);

    const QByteArray& bytes() const { return bytes_; }
    const QString& mime() const { return mime_; }
    // "data:", the type, ";base64," and the bytes in standard padded Base64 without line breaks.
    QString dataUri() const;

    bool operator==(const LetterheadImage& other) const {
        return mime_ == other.mime_ && bytes_ == other.bytes_;
    }

  private:
    QByteArray bytes_;
    QString mime_;
};

size_t qHash(const LetterheadImage& image, size_t seed = 0);

// The margins and the letterhead as one value.
struct PdfSettings {
    int padTop = kDefaultPdfPad;
    int padBottom = kDefaultPdfPad;
    std::optional<LetterheadImage> background;

    // 22/22 without a letterhead.
    static PdfSettings defaults() { return PdfSettings(); }

    struct Changes {
        std::optional<int> padTop;
        std::optional<int> padBottom;
        std::optional<LetterheadImage> background;
        bool clearBackground = false;  // wins over a given background
    };
    PdfSettings copyWith(Changes changes) const;

    bool operator==(const PdfSettings&) const = default;
};

size_t qHash(const PdfSettings& settings, size_t seed = 0);

}  // namespace tobrix::statement
