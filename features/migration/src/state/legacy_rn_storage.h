#pragma once

// The stores of the application's earlier generation, as far as the one-time import reads them.

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tobrix::migration {

// What the earlier stores held under the keys asked for.
struct LegacySnapshot {
    QMap<QString, QString> secure;   // the secure values found
    QMap<QString, QString> storage;  // the key-value store's values found
    std::optional<QString> letterhead;
    bool complete = true;  // every store could be read in full

    bool isEmpty() const { return secure.isEmpty() && storage.isEmpty() && !letterhead; }
    bool operator==(const LegacySnapshot&) const = default;
};

class LegacyRnStorage {
  public:
    virtual ~LegacyRnStorage() = default;
    // Reads the given keys of the earlier secure store and of the earlier key-value store at once.
    virtual QCoro::Task<LegacySnapshot> read(QStringList secureKeys, QStringList storageKeys) = 0;
    // Removes the given keys from the earlier secure store.
    virtual QCoro::Task<> forgetSecure(QStringList keys) = 0;
};

// The storage of every platform this application runs on: there is nothing to read.
class NoLegacyRnStorage final : public LegacyRnStorage {
  public:
    QCoro::Task<LegacySnapshot> read(QStringList secureKeys, QStringList storageKeys) override;
    // Nothing to forget.
    QCoro::Task<> forgetSecure(QStringList keys) override;
};

// The earlier stores laid out in one folder, for tests and a manual try:
// "secure.json" (an object of texts: the secure store), "storage.json" (an object of texts: the
// key-value store) and "letterhead.txt" (the letterhead's data URI). A missing file is an empty
// store; a file that cannot be read or parsed, or a requested entry that is not text, makes the
// snapshot incomplete.
class DirectoryLegacyRnStorage final : public LegacyRnStorage {
  public:
    explicit DirectoryLegacyRnStorage(QString folder) : folder_(std::move(folder)) {}

    static constexpr const char* kSecureFile = "secure.json";
    static constexpr const char* kStorageFile = "storage.json";
    static constexpr const char* kLetterheadFile = "letterhead.txt";

    QCoro::Task<LegacySnapshot> read(QStringList secureKeys, QStringList storageKeys) override;
    // Rewrites "secure.json" without the keys (a file that does not parse is left as it is);
    // throws std::runtime_error when it cannot be written.
    QCoro::Task<> forgetSecure(QStringList keys) override;

    const QString& folder() const { return folder_; }

  private:
    QString folder_;
};

// The environment variable that points the import at a folder of earlier stores.
inline constexpr const char* kLegacyStoreFolderVariable = "TOBRIX_LEGACY_STORE_DIR";

// NoLegacyRnStorage, unless TOBRIX_LEGACY_STORE_DIR names a folder.
std::shared_ptr<LegacyRnStorage> legacyRnStorageFor();

}  // namespace tobrix::migration
