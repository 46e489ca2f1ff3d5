/*
 * Lets the user choose receipt images, PDF files and letterheads through an injected open-file
 * question, each with its own type filter. Receipt picks read the whole file before they return,
 * while a letterhead pick returns a description with a reader to call later. A cancelled question
 * ends each pick with no value, before any file is touched.
 */
#include "platform/files/file_pickers.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace tobrix::platform {
namespace {

QString nameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

FileTypeFilter receiptImageFilter() {
    return {QStringLiteral("images"),
            {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"),
             QStringLiteral("gif"), QStringLiteral("bmp")}};
}

FileTypeFilter receiptPdfFilter() {
    return {QStringLiteral("PDF"), {QStringLiteral("pdf")}};
}

FileTypeFilter letterheadFilter() {
    return {QStringLiteral("letterhead"),
            {QStringLiteral("svg"), QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
             QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"),
             QStringLiteral("bmp"), QStringLiteral("pdf")}};
}

QCoro::Task<std::optional<PickedImage>> DeviceReceiptPicker::pick(ReceiptSource) {
    auto asking = ask_(receiptImageFilter());
    const std::optional<QString> path = co_await std::move(asking);
    if (!path) {
        co_return std::nullopt;
    }
    // A failed read throws out of the co_await and so out of pick, which keeps it apart from a
    // cancelled choice.
    auto reading = readFileLimited(*path);
    QByteArray bytes = co_await std::move(reading);
    co_return PickedImage{std::move(bytes), nameOf(*path)};
}

QCoro::Task<std::optional<PickedPdf>> DeviceReceiptPicker::pickPdf() {
    auto asking = ask_(receiptPdfFilter());
    const std::optional<QString> path = co_await std::move(asking);
    if (!path) {
        co_return std::nullopt;
    }
    auto reading = readFileLimited(*path);
    QByteArray bytes = co_await std::move(reading);
    co_return PickedPdf{std::move(bytes), nameOf(*path)};
}

PickedLetterheadFile DeviceLetterheadPicker::fileAt(const QString& path) {
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    std::optional<QString> mimeType;
    // For a file it cannot tell, QMimeDatabase returns its default type, application/octet-stream,
    // which is valid; both tests are needed to leave the type empty.
    if (type.isValid() && !type.isDefault()) {
        mimeType = type.name();
    }
    // The path is captured by value because the reader may run long after this call. The size is
    // the one found now, not at reading time.
    return PickedLetterheadFile{info.fileName(), mimeType, info.size(),
                                [path] { return readFileLimited(path); }};
}

QCoro::Task<std::optional<PickedLetterheadFile>> DeviceLetterheadPicker::pick(LetterheadOrigin) {
    auto asking = ask_(letterheadFilter());
    const std::optional<QString> path = co_await std::move(asking);
    if (!path) {
        co_return std::nullopt;
    }
    co_return fileAt(*path);
}

}  // namespace tobrix::platform
