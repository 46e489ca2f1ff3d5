/*
 * Hands receipt bytes to the desktop in two ways. Opening writes them into the private folder and
 * passes the local URL to an opener function; saving asks a dialog function for a path and writes
 * there. Both turn a failed write into ReceiptFileError.
 */
#include "platform/files/receipt_files.h"

#include <QDesktopServices>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/files/private_folder.h"

namespace tobrix::platform {

const Provider<ReceiptFiles> receiptFilesProvider(QStringLiteral("receiptFilesProvider"),
                                                  [](ProviderContainer& container) {
                                                      return std::make_shared<DeviceReceiptFiles>(
                                                          container.read(privateFolderProvider));
                                                  });

DeviceReceiptFiles::DeviceReceiptFiles(std::shared_ptr<PrivateFolder> folder, OpenFile openFile,
                                       AskSaveFile askSave)
    : folder_(std::move(folder)), openFile_(std::move(openFile)), askSave_(std::move(askSave)) {
    // An empty function is the default argument; replacing it here lets open call openFile_
    // without a check.
    if (!openFile_) {
        openFile_ = [](const QUrl& file) { return QDesktopServices::openUrl(file); };
    }
}

QCoro::Task<> DeviceReceiptFiles::open(QByteArray bytes, QString, QString name) {
    QString path;
    try {
        // write cleans the name, so the file must be opened by the path it returns. An older file
        // of the same name is replaced.
        path = folder_->write(name, bytes);
    } catch (const PrivateFileError& e) {
        throw ReceiptFileError(e.what());
    }
    // The desktop picks the application by the file's name and content.
    if (!openFile_(QUrl::fromLocalFile(path))) {
        throw ReceiptFileError(QStringLiteral("no application opened %1").arg(path).toStdString());
    }
    co_return;
}

QCoro::Task<bool> DeviceReceiptFiles::save(QByteArray bytes, QString mimeType, QString suggestedName) {
    // A document goes with the user's documents; a picture with the downloads.
    const bool document = mimeType == QLatin1String("application/pdf");
    // Cleaning the name keeps the proposal in the chosen folder: "a/b.pdf" becomes "a_b.pdf".
    const QString proposed =
        QDir(QStandardPaths::writableLocation(document ? QStandardPaths::DocumentsLocation
                                                       : QStandardPaths::DownloadLocation))
            .filePath(safeFileName(suggestedName));
    auto asking = askSave_(proposed);
    const std::optional<QString> path = co_await std::move(asking);
    if (!path || path->isEmpty()) {
        co_return false;
    }
    // QSaveFile replaces the target only at commit, so a failed write leaves an existing file as
    // it was.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw ReceiptFileError(
            QStringLiteral("cannot save %1: %2").arg(*path, file.errorString()).toStdString());
    }
    co_return true;
}

}  // namespace tobrix::platform
