#include "platform/files/file_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "core/src/util/async.h"

namespace tobrix::platform {
namespace {

// An open dialog of a waiting task: whatever ends the wait first, the dialog never reports to a
// finished task, and it does not outlive the wait.
struct OpenDialog {
    QPointer<QDialog> dialog;
    QMetaObject::Connection reporting;
    QMetaObject::Connection gone;
    ~OpenDialog() {
        QObject::disconnect(reporting);
        QObject::disconnect(gone);
        if (dialog) {
            // Later: this may run inside the dialog's own finished signal.
            dialog->deleteLater();
        }
    }
};

// Opens the dialog and reports its outcome; a plain function, since g++ 12 miscompiles lambdas
// made in coroutines.
void openDialog(OpenDialog& open, core::Wakeup& finished, int& result) {
    QDialog* dialog = open.dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    open.reporting = QObject::connect(dialog, &QDialog::finished, dialog, [&finished, &result](int outcome) {
        result = outcome;
        finished.notify();
    });
    // A dialog deleted with its window never finishes: that counts as cancelled.
    open.gone = QObject::connect(dialog, &QObject::destroyed, [&finished] { finished.notify(); });
    dialog->open();
}

std::optional<QString> chosenFile(const QFileDialog* dialog, int result) {
    if (result != QDialog::Accepted || dialog == nullptr || dialog->selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog->selectedFiles().constFirst();
}

QFileDialog* openFileDialog(const FileTypeFilter& filter) {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilterOf(filter));
    return dialog;
}

// The proposed folder, or the nearest one above it that exists: a dialog told a missing folder
// would open in the process's working folder instead.
QString existingFolder(const QString& folder) {
    QString path = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) {
            return QDir::homePath();
        }
        path = parent;
    }
    return path;
}

QFileDialog* saveFileDialog(const QString& proposedPath) {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QFileInfo proposed(proposedPath);
    const QString suffix = proposed.suffix().toLower();
    if (!suffix.isEmpty()) {
        // Only files of the proposed type, and that type's ending when the user types none.
        dialog->setNameFilter(nameFilterOf({suffix.toUpper(), {suffix}}));
        dialog->setDefaultSuffix(suffix);
    }
    dialog->setDirectory(existingFolder(proposed.absolutePath()));
    dialog->selectFile(proposed.fileName());
    return dialog;
}

QCoro::Task<std::optional<QString>> runFileDialog(QFileDialog* dialog) {
    QPointer<QFileDialog> guarded(dialog);
    auto waiting = awaitDialog(dialog);
    const int result = co_await std::move(waiting);
    co_return chosenFile(guarded.data(), result);
}

}  // namespace

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    core::Wakeup finished;
    int result = QDialog::Rejected;
    OpenDialog open;
    open.dialog = dialog;
    openDialog(open, finished, result);
    co_await finished.wait();
    co_return result;
}

QString nameFilterOf(const FileTypeFilter& filter) {
    QStringList patterns;
    for (const QString& extension : filter.extensions) {
        patterns.append(QStringLiteral("*.") + extension);
    }
    return filter.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::optional<QString>> askOpenFileWithDialog(FileTypeFilter filter) {
    return runFileDialog(openFileDialog(filter));
}

QCoro::Task<std::optional<QString>> askSaveFileWithDialog(QString proposedPath) {
    return runFileDialog(saveFileDialog(proposedPath));
}

}  // namespace tobrix::platform
