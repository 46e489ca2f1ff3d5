/*
 * Reads what the application's earlier generation left in a folder, and can take named entries out
 * of its secure file again. Both JSON stores go through the same two helpers, which keep an absent
 * file apart from one that cannot be read, and that difference decides whether the snapshot counts
 * as complete. Damage in one store does not stop the others from being read. Which implementation
 * is used depends on an environment variable, looked up at each call of the factory at the end.
 */
#include "features/migration/src/state/legacy_rn_storage.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <stdexcept>

#include "core/src/util/json.h"

namespace tobrix::migration {
namespace {

// Missing and unreadable stay apart because a missing file is a normal empty store, while an
// unreadable one marks the snapshot incomplete and so leads to another try.
enum class FileState { missing, unreadable, read };

FileState readFile(const QString& path, QByteArray& bytes) {
    QFile file(path);
    if (!file.exists()) {
        return FileState::missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return FileState::unreadable;
    }
    bytes = file.readAll();
    // readAll() does not report a failure itself, so the error state is asked afterwards. On
    // unreadable, bytes may hold a part of the file.
    return file.error() == QFileDevice::NoError ? FileState::read : FileState::unreadable;
}

// The requested text entries of one store file; false when the file is there but not a JSON
// object, or a requested entry is not text.
bool readStore(const QString& path, const QStringList& keys, QMap<QString, QString>& into) {
    QByteArray bytes;
    const FileState state = readFile(path, bytes);
    if (state == FileState::missing) {
        return true;
    }
    if (state == FileState::unreadable) {
        return false;
    }
    const std::optional<core::Json> json = core::parseJson(bytes);
    if (!json || !json->is_object()) {
        return false;
    }
    bool whole = true;
    for (const QString& key : keys) {
        const auto it = json->find(core::toStdString(key));
        // An absent key and a JSON null both mean "not held" and leave the store whole.
        if (it == json->end() || it->is_null()) {
            continue;
        }
        // The loop goes on after a wrong type, so the good entries still reach the snapshot and
        // can be used even though it is incomplete.
        if (!it->is_string()) {
            whole = false;
            continue;
        }
        into.insert(key, core::toQString(it->get<std::string>()));
    }
    return whole;
}

}  // namespace

QCoro::Task<LegacySnapshot> NoLegacyRnStorage::read(QStringList, QStringList) {
    co_return LegacySnapshot{};
}

QCoro::Task<> NoLegacyRnStorage::forgetSecure(QStringList) {
    co_return;
}

QCoro::Task<LegacySnapshot> DirectoryLegacyRnStorage::read(QStringList secureKeys, QStringList storageKeys) {
    const QDir dir(folder_);
    LegacySnapshot snapshot;
    // Each result is kept in its own variable; joining the calls with && would skip the second
    // store after a failure in the first.
    const bool secureWhole = readStore(dir.filePath(QLatin1String(kSecureFile)), secureKeys, snapshot.secure);
    const bool storageWhole =
        readStore(dir.filePath(QLatin1String(kStorageFile)), storageKeys, snapshot.storage);
    QByteArray letterhead;
    const FileState letterheadState = readFile(dir.filePath(QLatin1String(kLetterheadFile)), letterhead);
    // A blank file leaves the letterhead unset, so it does not keep isEmpty() from being true.
    if (letterheadState == FileState::read && !letterhead.trimmed().isEmpty()) {
        snapshot.letterhead = QString::fromUtf8(letterhead.trimmed());
    }
    snapshot.complete = secureWhole && storageWhole && letterheadState != FileState::unreadable;
    co_return snapshot;
}

QCoro::Task<> DirectoryLegacyRnStorage::forgetSecure(QStringList keys) {
    const QString path = QDir(folder_).filePath(QLatin1String(kSecureFile));
    QByteArray bytes;
    if (readFile(path, bytes) == FileState::missing) {
        co_return;
    }
    std::optional<core::Json> json = core::parseJson(bytes);
    if (!json || !json->is_object()) {
        // Nothing in it can be found by key, so nothing can be taken out either.
        co_return;
    }
    for (const QString& key : keys) {
        json->erase(core::toStdString(key));
    }
    // QSaveFile writes to a temporary file and replaces the old one at commit(). A failed write
    // therefore leaves the store as it was, including the entries nobody asked to remove.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(core::writeJson(*json)) < 0 || !file.commit()) {
        throw std::runtime_error("the earlier secure store cannot be written");
    }
}

// A variable that is set but empty counts as not set.
std::shared_ptr<LegacyRnStorage> legacyRnStorageFor() {
    const QString folder = qEnvironmentVariable(kLegacyStoreFolderVariable);
    if (!folder.isEmpty()) {
        return std::make_shared<DirectoryLegacyRnStorage>(folder);
    }
    return std::make_shared<NoLegacyRnStorage>();
}

}  // namespace tobrix::migration
