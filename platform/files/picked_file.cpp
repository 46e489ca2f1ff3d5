/*
 * Reads files the user brings in and decodes image bytes, both within fixed limits. Dropped URLs
 * become names with deferred readers, so a file is opened when its reader is called. Reading runs
 * on a pool thread, which hands back bytes or an error text; the awaiting coroutine turns the text
 * into FileUnreadable. Decoding is a separate, synchronous step that answers with no image instead
 * of throwing.
 */
#include "platform/files/picked_file.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <variant>

#include "platform/files/picture_check.h"

namespace tobrix::platform {
namespace {

constexpr int kMaxImageSide = 16384;
// Both limits must hold: 16384 x 4096 is exactly 67,108,864 pixels and passes, while 16384 x 16384
// fits each side but has four times too many.
constexpr qint64 kMaxImagePixels = 64LL * 1024 * 1024;

// The bytes, or why they could not be had.
using ReadOutcome = std::variant<QByteArray, QString>;

ReadOutcome readWhole(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    }
    if (file.size() > maxBytes) {
        return QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
    }
    // One byte more than allowed tells a file that grew since its size was read.
    QByteArray bytes = file.read(maxBytes + 1);
    // An empty result from read() can mean an empty file or a failure; error() tells them apart.
    if (file.error() != QFileDevice::NoError) {
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    }
    if (bytes.size() > maxBytes) {
        return QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
    }
    return bytes;
}

// A plain function: g++ 12 miscompiles lambdas made inside coroutines.
QFuture<ReadOutcome> readInBackground(const QString& path, qint64 maxBytes) {
    // The path is captured by value because the work can outlast this call.
    return QtConcurrent::run([path, maxBytes] { return readWhole(path, maxBytes); });
}

// Taking the bytes by value keeps them in the coroutine's own frame, so the task does not depend
// on the reader that made it.
QCoro::Task<QByteArray> constantBytes(QByteArray bytes) {
    co_return bytes;
}

bool withinImageLimits(const QSize& size) {
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxImageSide &&
           size.height() <= kMaxImageSide && qint64(size.width()) * size.height() <= kMaxImagePixels;
}

}  // namespace

PickedLetterheadFile PickedLetterheadFile::bytes(QByteArray bytes, QString name,
                                                 std::optional<QString> mimeType) {
    const qint64 length = bytes.size();
    return PickedLetterheadFile{std::move(name), std::move(mimeType), length,
                                [bytes = std::move(bytes)] { return constantBytes(bytes); }};
}

// "photo.JPG" gives "jpg", "photo." gives "", and ".heic" gives "heic".
QString fileExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool hasReceiptImageExtension(const QString& name) {
    static const QStringList kImageExtensions = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("webp"),
        QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("heic"), QStringLiteral("heif"),
    };
    return kImageExtensions.contains(fileExtension(name));
}

std::optional<DroppedFile> firstDroppedImage(const QList<DroppedFile>& files) {
    for (const DroppedFile& file : files) {
        if (hasReceiptImageExtension(file.name)) {
            return file;
        }
    }
    return std::nullopt;
}

QList<DroppedFile> droppedFilesOf(const QMimeData& data) {
    QList<DroppedFile> files;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = url.toLocalFile();
        // Without a slash, lastIndexOf gives -1 and the whole path is the name; "/tmp/a.png" gives
        // "a.png".
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        files.append(DroppedFile{name, [path] { return readFileLimited(path); }});
    }
    return files;
}

QCoro::Task<QByteArray> readFileLimited(QString path, qint64 maxBytes) {
    auto reading = readInBackground(path, maxBytes);
    ReadOutcome outcome = co_await std::move(reading);
    if (auto* why = std::get_if<QString>(&outcome)) {
        throw FileUnreadable(why->toStdString());
    }
    co_return std::get<QByteArray>(std::move(outcome));
}

std::optional<QImage> decodeImageLimited(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxPickedFileBytes) {
        return std::nullopt;
    }
    // Every format Qt reads declares its size in its header; one that does not is refused too,
    // since nothing would bound what decoding it allocates.
    if (pictureProblem(bytes, PictureLimits{kMaxImageSide, kMaxImagePixels}) != PictureProblem::none) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    // QBuffer accepts setData only while closed, so the data goes in before open.
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size the reader scales to is that of the stored picture, before it is turned.
    const QSize stored = reader.size();
    // A baseline three-component JPEG of 8192 x 8192 would need 256 MiB. Halved to 4096 x 4096,
    // the reduced picture and its scaled copy take 64 MiB each, exactly the 128 MiB allowed.
    const QSize size = sizeWithinMemory(bytes, stored);
    // Formats that cannot decode while scaling keep their full size above, so an 8192 x 8192 GIF
    // is refused here.
    if (pictureDecodeBytes(bytes, size) > kPictureMemoryBytes) {
        return std::nullopt;
    }
    if (size != stored) {
        reader.setScaledSize(size);
    }
    QImage image = reader.read();
    // read() gives a null image on failure. Rotation may have swapped the sides, which the limits
    // treat alike.
    if (image.isNull() || !withinImageLimits(image.size())) {
        return std::nullopt;
    }
    return image;
}

}  // namespace tobrix::platform
