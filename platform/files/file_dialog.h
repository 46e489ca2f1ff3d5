#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;

namespace tobrix::platform {

// Opens the dialog window-modally and waits for its result code; a dialog deleted before it
// finished (with its window) counts as rejected. The dialog deletes itself once closed.
QCoro::Task<int> awaitDialog(QDialog* dialog);

// One type filter of a file dialog: a label and the extensions it shows.
struct FileTypeFilter {
    QString label;
    QStringList extensions;  // without the dot, lower case
    bool operator==(const FileTypeFilter&) const = default;
};

// The dialog's text for a filter: "images (*.jpg *.png)".
QString nameFilterOf(const FileTypeFilter& filter);

// Asks the user for one existing file: its path, or none when cancelled.
using AskOpenFile = std::function<QCoro::Task<std::optional<QString>>(FileTypeFilter filter)>;
// Asks the user where to save, proposing a path: the chosen path, or none when cancelled.
using AskSaveFile = std::function<QCoro::Task<std::optional<QString>>(QString proposedPath)>;

// The system's open-file dialog over the active window: one file, no initial folder.
QCoro::Task<std::optional<QString>> askOpenFileWithDialog(FileTypeFilter filter);
// The system's save dialog over the active window, in the proposed path's folder (or the nearest
// existing one above it) with its name, showing only files of its ending.
QCoro::Task<std::optional<QString>> askSaveFileWithDialog(QString proposedPath);

}  // namespace tobrix::platform
