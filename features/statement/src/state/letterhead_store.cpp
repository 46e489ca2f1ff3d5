/*
 * Keeps the letterhead text as a single file in a folder that a callback names, with the file work
 * done on worker threads. A write goes to a temporary file beside the target, is forced to the
 * disk and is then renamed over it, so the target holds either the old text or the new one and not
 * a part of it. Reading treats a missing or unreadable file as no letterhead, while a failed write
 * is raised as LetterheadStoreError. The folder is asked for again at each read, write and
 * removal.
 */
#include "features/statement/public/letterhead_store.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace tobrix::statement {
namespace {

// An empty suffix names the letterhead itself and kTempSuffix its draft. Both lie in the same
// folder, so the rename stays within one file system.
QString pathIn(const QString& directory, const char* suffix) {
    return directory + QLatin1Char('/') + QLatin1String(DirectoryLetterheadStore::kFileName) +
           QLatin1String(suffix);
}

std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // An empty file counts as no letterhead, and so does one that failed partway through reading.
    if (file.error() != QFileDevice::NoError || bytes.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

// Empty on success, else why not.
QString writeText(const QString& directory, const QString& text) {
    if (!QDir().mkpath(directory)) {
        return QStringLiteral("cannot create the folder ") + directory;
    }
    const QString temp = pathIn(directory, DirectoryLetterheadStore::kTempSuffix);
    const QString target = pathIn(directory, "");
    QFile file(temp);
    // Truncate drops what an interrupted earlier write may have left in the temporary file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return file.errorString();
    }
    const QByteArray bytes = text.toUtf8();
    // A short write is a failure too. flush() hands Qt's own buffer to the system first, because
    // fsync covers only what the system has already received.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        return file.errorString();
    }
    // On the disk before the rename makes it the letterhead.
    if (::fsync(file.handle()) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    file.close();
    // QFile::rename does not replace an existing file; rename(2) does, in one step.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QString();
}

void removeFiles(const QString& directory) {
    // A file that cannot be removed does not keep the other one.
    for (const char* suffix : {"", DirectoryLetterheadStore::kTempSuffix}) {
        const QString path = pathIn(directory, suffix);
        if (QFile::exists(path)) {
            QFile::remove(path);
        }
    }
}

// The lambda holds its own copy of the path, since it may run after the caller's string is gone.
QFuture<std::optional<QString>> readInBackground(const QString& directory) {
    return QtConcurrent::run([directory] { return readText(pathIn(directory, "")); });
}

QFuture<QString> writeInBackground(const QString& directory, const QString& text) {
    return QtConcurrent::run([directory, text] { return writeText(directory, text); });
}

QFuture<void> removeInBackground(const QString& directory) {
    return QtConcurrent::run([directory] { removeFiles(directory); });
}

}  // namespace

QCoro::Task<std::optional<QString>> DirectoryLetterheadStore::read() {
    auto resolving = directory_();
    const QString directory = co_await std::move(resolving);
    co_return co_await readInBackground(directory);
}

QCoro::Task<> DirectoryLetterheadStore::write(QString text) {
    auto resolving = directory_();
    const QString directory = co_await std::move(resolving);
    const QString failure = co_await writeInBackground(directory, text);
    // The worker returns the reason as text, and the exception is raised here, in the coroutine
    // that the caller awaits.
    if (!failure.isEmpty()) {
        throw LetterheadStoreError(("the letterhead was not saved: " + failure).toStdString());
    }
}

QCoro::Task<> DirectoryLetterheadStore::remove() {
    auto resolving = directory_();
    const QString directory = co_await std::move(resolving);
    co_await removeInBackground(directory);
}

// Nothing is awaited here; it is a task because the store awaits its folder callback.
QCoro::Task<QString> applicationDocumentsDirectory() {
    co_return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

}  // namespace tobrix::statement
