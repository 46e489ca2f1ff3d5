#include "platform/files/private_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <map>
#include <memory>

namespace tobrix::platform {
namespace {

constexpr QFileDevice::Permissions kFolderPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                        QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

void makePrivate(const QString& path) {
    QDir().mkpath(path);
    QFile::setPermissions(path, kFolderPermissions);
}

void removeContents(const QString& path) {
    QDir dir(path);
    if (!dir.exists()) {
        return;
    }
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A link is removed as a link, never followed.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.absoluteFilePath()).removeRecursively();
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

}  // namespace

const Provider<PrivateFolder> privateFolderProvider(QStringLiteral("privateFolderProvider"),
                                                    [](ProviderContainer&) {
                                                        return std::make_shared<PrivateFolder>(
                                                            PrivateFolder::defaultPath());
                                                    });

QString safeFileName(const QString& name) {
    static const QString kReplaced = QStringLiteral("\\/:*?\"<>|");
    QString safe = name;
    for (QChar& c : safe) {
        if (kReplaced.contains(c)) {
            c = QLatin1Char('_');
        }
    }
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..")) {
        return QStringLiteral("file");
    }
    return safe;
}

PrivateFolder::PrivateFolder(QString path) : path_(std::move(path)) {
    makePrivate(path_);
}

PrivateFolder::~PrivateFolder() {
    removeContents(path_);
}

QString PrivateFolder::filePath(const QString& name) const {
    return QDir(path_).filePath(safeFileName(name));
}

QString PrivateFolder::write(const QString& name, const QByteArray& bytes) const {
    makePrivate(path_);
    const QString path = filePath(name);
    QSaveFile file(path);
    // The folder already keeps others out; the file is made private before its bytes go in too.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kFilePermissions) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        throw PrivateFileError(
            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
    }
    return path;
}

void PrivateFolder::empty() const {
    removeContents(path_);
    makePrivate(path_);
}

namespace {

QString privateRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("private"));
}

const QString kRunPrefix = QStringLiteral("run-");
const QString kLockSuffix = QStringLiteral(".lock");

// This run's folder under the root, and the lock beside it that this process holds until it ends:
// another run (a second launch, one that crashed) never takes a folder whose lock is held.
struct RunFolder {
    QString path;
    std::unique_ptr<QLockFile> lock;
};

const RunFolder& runFolderIn(const QString& root) {
    // By root: the cache folder can change between calls (tests move it).
    static std::map<QString, RunFolder> runs;
    auto it = runs.find(root);
    if (it == runs.end()) {
        makePrivate(root);
        const QString path =
            QDir(root).filePath(kRunPrefix + QString::number(QCoreApplication::applicationPid()));
        auto lock = std::make_unique<QLockFile>(path + kLockSuffix);
        lock->setStaleLockTime(0);  // stale only when its process is gone
        lock->tryLock(0);
        makePrivate(path);
        it = runs.emplace(root, RunFolder{path, std::move(lock)}).first;
    }
    return it->second;
}

}  // namespace

QString PrivateFolder::defaultPath() {
    return runFolderIn(privateRoot()).path;
}

void PrivateFolder::emptyDefault() {
    const QString root = privateRoot();
    const RunFolder& own = runFolderIn(root);
    const QFileInfoList entries =
        QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (path == own.path || path.endsWith(kLockSuffix)) {
            continue;
        }
        if (entry.isDir() && !entry.isSymLink() && entry.fileName().startsWith(kRunPrefix)) {
            // Another run's folder: its files go only when that run has ended.
            QLockFile other(path + kLockSuffix);
            other.setStaleLockTime(0);
            if (other.tryLock(0)) {
                QDir(path).removeRecursively();
                other.unlock();
            }
            continue;
        }
        // Left by a run of the older layout that kept its files straight in the root.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(path).removeRecursively();
        } else {
            QFile::remove(path);
        }
    }
    removeContents(own.path);
    makePrivate(own.path);
}

}  // namespace tobrix::platform
