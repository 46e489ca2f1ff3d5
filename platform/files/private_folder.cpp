#include "platform/files/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

QString PrivateFolder::defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("private"));
}

void PrivateFolder::emptyDefault() {
    removeContents(defaultPath());
    makePrivate(defaultPath());
}

}  // namespace tobrix::platform
