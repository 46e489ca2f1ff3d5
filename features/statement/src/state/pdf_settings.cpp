/*
 * Sets the rules for the settings of a statement PDF: whole-number paddings held between
 * kMinPdfPad and kMaxPdfPad, and an optional letterhead built from a strictly checked data URI.
 * Input that breaks the rules for a letterhead gives no image rather than an error. Changes are
 * made on copies through copyWith, and the hash functions let settings serve as keys.
 */
#include "features/statement/public/pdf_settings.h"

#include <QHashFunctions>
#include <QRegularExpression>
#include <cmath>

namespace tobrix::statement {

// NaN is sorted out first because it would fail both comparisons and reach the cast. The limits
// are tested on the double, so infinite or huge values end at a limit and the cast sees only
// values that fit.
int clampPdfPad(double value) {
    if (std::isnan(value)) {
        return kMinPdfPad;
    }
    const double rounded = std::round(value);  // halves away from zero
    if (rounded <= kMinPdfPad) {
        return kMinPdfPad;
    }
    if (rounded >= kMaxPdfPad) {
        return kMaxPdfPad;
    }
    return static_cast<int>(rounded);
}

// One step is 2, with the sign of direction choosing the way. From 7.5 a step up gives 9.5, which
// clampPdfPad rounds to 10 if the limits allow it.
int stepPdfPad(double value, int direction) {
    return clampPdfPad(value + 2.0 * direction);
}

namespace {

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard padded Base64: whole groups of four, "=" only as the last one or two characters.
bool isStrictBase64(const QByteArray& text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    qsizetype end = text.size();
    int padding = 0;
    // At most two "=" are taken off the end; a third stays in the part checked for letters and
    // fails there. "QQ==" passes, while "Q===" leaves "Q=" and is refused.
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    for (qsizetype i = 0; i < end; ++i) {
        if (!isBase64Letter(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<LetterheadImage> LetterheadImage::fromDataUri(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    static const QRegularExpression prefix(QStringLiteral("^data:(image/(?:png|jpeg|jpg));base64,"));
    const QRegularExpressionMatch match = prefix.match(*text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QStringView rest = QStringView(*text).mid(match.capturedEnd(0));
    for (const QChar c : rest) {
        if (c.unicode() > 0x7f) {
            return std::nullopt;
        }
    }
    const QByteArray payload = rest.toLatin1();
    if (!isStrictBase64(payload)) {
        return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    // A URI with nothing after the comma passes the strict check, as a length of 0 is a multiple
    // of four, and is refused here.
    if (!decoded || decoded.decoded.isEmpty()) {
        return std::nullopt;
    }
    // image/jpg becomes image/jpeg, so dataUri() can differ from the text that was read.
    const QString mime = match.captured(1) == QLatin1String("image/png") ? QStringLiteral("image/png")
                                                                         : QStringLiteral("image/jpeg");
    return LetterheadImage(std::move(decoded.decoded), mime);
}

QString LetterheadImage::dataUri() const {
    return QStringLiteral("data:") + mime_ + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes_.toBase64());
}

// Only the length of the bytes is hashed, which stays cheap for large pictures. Equal images still
// get equal hashes; different ones of the same type and length share one and need the comparison
// to tell them apart.
size_t qHash(const LetterheadImage& image, size_t seed) {
    return qHashMulti(seed, image.mime(), image.bytes().size());
}

// Fields left unset keep their value, and clearBackground wins over a background given with it.
// Paddings are taken as they are, so callers clamp them first.
PdfSettings PdfSettings::copyWith(Changes changes) const {
    PdfSettings next = *this;
    if (changes.padTop) {
        next.padTop = *changes.padTop;
    }
    if (changes.padBottom) {
        next.padBottom = *changes.padBottom;
    }
    if (changes.clearBackground) {
        next.background.reset();
    } else if (changes.background) {
        next.background = std::move(changes.background);
    }
    return next;
}

size_t qHash(const PdfSettings& settings, size_t seed) {
    return qHashMulti(seed, settings.padTop, settings.padBottom,
                      settings.background ? qHash(*settings.background) : size_t(0));
}

}  // namespace tobrix::statement
