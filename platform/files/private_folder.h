#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

#include "platform/providers/provider.h"

namespace tobrix::platform {

// A file of the private folder could not be written.
struct PrivateFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The folder for files the app writes only to hand them on: receipts opened in another
// application and voice takes. Only the user can enter it (0700) and read its files (0600), unlike
// the shared temporary folder; it is emptied when the app starts and when it exits, so nothing
// lingers there.
class PrivateFolder {
  public:
    // Creates the folder when missing and makes it the user's alone; empties nothing.
    explicit PrivateFolder(QString path);
    // Empties the folder.
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const QString& path() const { return path_; }
    // The path of a file in the folder under safeFileName(name).
    QString filePath(const QString& name) const;
    // Writes the bytes under safeFileName(name), replacing an older file and flushed to disk;
    // the file is the user's alone. Returns its path; throws PrivateFileError.
    QString write(const QString& name, const QByteArray& bytes) const;
    // Removes everything in the folder and makes sure it exists, private.
    void empty() const;

    // This run's own folder, <the user's cache folder of the app>/private/run-<process id>, held
    // by a lock beside it for as long as the process lives.
    static QString defaultPath();
    // Empties this run's folder and removes those of runs that have ended (at start, before
    // anything writes there); a folder whose run still holds its lock is left alone.
    static void emptyDefault();

  private:
    QString path_;
};

// A file name that stays inside its folder: \ / : * ? " < > | become "_", and a name that is
// empty, "." or ".." becomes "file".
QString safeFileName(const QString& name);

extern const Provider<PrivateFolder> privateFolderProvider;

}  // namespace tobrix::platform
