#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/files/file_dialog.h"
#include "platform/providers/provider.h"

namespace tobrix::platform {

class PrivateFolder;

// A receipt file could not be handed on or saved.
struct ReceiptFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Hands receipt files out of the app.
class ReceiptFiles {
  public:
    virtual ~ReceiptFiles() = default;
    // Opens the file in another application. Throws ReceiptFileError.
    virtual QCoro::Task<> open(QByteArray bytes, QString mimeType, QString name) = 0;
    // Saves where the user chooses, proposing the name: false when cancelled, true when written.
    // Throws ReceiptFileError.
    virtual QCoro::Task<bool> save(QByteArray bytes, QString mimeType, QString suggestedName) = 0;
};

// A desktop has no share sheet: a file is opened in the user's application for its type, from
// the private folder (never the shared temporary folder); saving goes through the save dialog,
// starting in the documents folder for a PDF and in the downloads folder for anything else.
class DeviceReceiptFiles final : public ReceiptFiles {
  public:
    using OpenFile = std::function<bool(const QUrl& file)>;

    // By default QDesktopServices and the system's save dialog.
    explicit DeviceReceiptFiles(std::shared_ptr<PrivateFolder> folder, OpenFile openFile = {},
                                AskSaveFile askSave = askSaveFileWithDialog);

    QCoro::Task<> open(QByteArray bytes, QString mimeType, QString name) override;
    QCoro::Task<bool> save(QByteArray bytes, QString mimeType, QString suggestedName) override;

  private:
    std::shared_ptr<PrivateFolder> folder_;
    OpenFile openFile_;
    AskSaveFile askSave_;
};

extern const Provider<ReceiptFiles> receiptFilesProvider;

}  // namespace tobrix::platform
