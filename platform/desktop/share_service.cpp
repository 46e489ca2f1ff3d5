#include "platform/desktop/share_service.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/src/util/async.h"

namespace tobrix::platform {
namespace {

// Opens the dialog and reports its outcome; a plain function, since g++ 12 miscompiles lambdas
// made in coroutines.
void openSaveDialog(const QString& suggestedPath, core::Wakeup& finished, std::optional<QString>& chosen) {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setDirectory(QFileInfo(suggestedPath).absolutePath());
    dialog->selectFile(QFileInfo(suggestedPath).fileName());
    QObject::connect(dialog, &QFileDialog::finished, dialog, [&finished, &chosen, dialog](int result) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            chosen = dialog->selectedFiles().first();
        }
        finished.notify();
    });
    dialog->open();
}

QCoro::Task<std::optional<QString>> askWithDialog(QString suggestedPath) {
    core::Wakeup finished;
    std::optional<QString> chosen;
    openSaveDialog(suggestedPath, finished, chosen);
    co_await finished.wait();
    co_return chosen;
}

}  // namespace

SystemShareService::SystemShareService(AskSavePath askSavePath, OpenFolder openFolder)
    : askSavePath_(std::move(askSavePath)), openFolder_(std::move(openFolder)) {
    if (!askSavePath_) {
        askSavePath_ = askWithDialog;
    }
    if (!openFolder_) {
        openFolder_ = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
    }
}

QString SystemShareService::suggestedPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Tobrix Wallet.txt"));
}

QCoro::Task<> SystemShareService::shareText(QString text) {
    auto ask = askSavePath_(suggestedPath());
    const std::optional<QString> path = co_await std::move(ask);
    if (!path || path->isEmpty()) {
        co_return;
    }
    QSaveFile file(*path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw ShareError(
            QStringLiteral("could not save %1: %2").arg(*path, file.errorString()).toStdString());
    }
    openFolder_(QUrl::fromLocalFile(QFileInfo(*path).absolutePath()));
}

}  // namespace tobrix::platform
