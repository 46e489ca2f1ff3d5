#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <stdexcept>

class QMimeData;

namespace tobrix::platform {

// Files the user brings in (picked, dropped, pasted) are read only up to this size; a larger one
// is unreadable to its caller.
inline constexpr qint64 kMaxPickedFileBytes = 50LL * 1024 * 1024;

// An image file in memory with its file name.
struct PickedImage {
    QByteArray bytes;
    QString name;
    bool operator==(const PickedImage&) const = default;
};

// A PDF file in memory with its file name.
struct PickedPdf {
    QByteArray bytes;
    QString name;
    bool operator==(const PickedPdf&) const = default;
};

// Reads a file's bytes when asked; throws FileUnreadable.
using FileReader = std::function<QCoro::Task<QByteArray>()>;

// A letterhead candidate whose bytes are read only when needed.
struct PickedLetterheadFile {
    QString name;
    std::optional<QString> mimeType;
    qint64 length = 0;  // bytes, as reported before reading
    FileReader read;

    // One over bytes already in memory: length is their count, read returns them.
    static PickedLetterheadFile bytes(QByteArray bytes, QString name,
                                      std::optional<QString> mimeType = std::nullopt);
};

// One file dropped on a drop zone.
struct DroppedFile {
    QString name;
    FileReader read;
};

// Where a receipt image may come from.
enum class ReceiptSource { camera, library, file };
// Where a letterhead may come from.
enum class LetterheadOrigin { file };

// The system refused access to the camera or the photo library. Desktops never refuse; callers
// still handle it.
struct PickDenied : std::runtime_error {
    PickDenied() : std::runtime_error("PickDenied") {}
};

// A file that could not be read, or that is larger than kMaxPickedFileBytes.
struct FileUnreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text after the last "." of the name, in lower case; "" when the name has no ".".
QString fileExtension(const QString& name);

// Whether the name's extension is one of the image files a receipt may be: jpg, jpeg, png, webp,
// gif, bmp, heic, heif.
bool hasReceiptImageExtension(const QString& name);

// The first dropped file that is a receipt image by its extension.
std::optional<DroppedFile> firstDroppedImage(const QList<DroppedFile>& files);

// The local files of a drop, in the order of the drop; addresses that are not local files are
// left out. Each reads its file within kMaxPickedFileBytes.
QList<DroppedFile> droppedFilesOf(const QMimeData& data);

// The whole file, read off the UI thread. Throws FileUnreadable when it cannot be read or holds
// more than maxBytes.
QCoro::Task<QByteArray> readFileLimited(QString path, qint64 maxBytes = kMaxPickedFileBytes);

// Decodes image bytes within fixed limits (kMaxPickedFileBytes of input, 16384 pixels a side,
// 64 megapixels, kPictureMemoryBytes while decoding), checking the declared size before any pixel
// is allocated; a decompression bomb, a JPEG cut short or an SVG referring to other files comes
// back as none, like an unreadable image (pictureProblem tells which). A picture that decodes
// while scaling and would take more memory at full size comes at half, a quarter… of it. The
// file's rotation is applied.
std::optional<QImage> decodeImageLimited(const QByteArray& bytes);

}  // namespace tobrix::platform
