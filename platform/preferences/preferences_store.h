#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QtGlobal>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include "platform/providers/provider.h"

namespace tobrix::platform {

// One stored value: a flag, a whole number, a decimal number, a text or a list of texts.
using PrefValue = std::variant<bool, qint64, double, QString, QStringList>;

// A write that did not reach the disk. The value stays in memory for the rest of the run.
struct PreferencesWriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The key-value preferences of the application. Keys are any text ("@tobrix:theme",
// "desktop.windowBounds"); reads come from memory at once, and a read of another type than the
// stored one gives none. A change is in memory as soon as the call starts; its task completes
// when the change is durable and throws PreferencesWriteError when it could not be made so.
class PreferencesStore {
  public:
    using Values = std::map<QString, PrefValue>;

    virtual ~PreferencesStore() = default;
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    bool containsKey(const QString& key) const { return values_.count(key) > 0; }
    QStringList keys() const;
    std::optional<PrefValue> get(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    // A stored whole number reads as a decimal too.
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    QCoro::Task<> set(QString key, PrefValue value);
    QCoro::Task<> setString(QString key, QString value) {
        return set(std::move(key), PrefValue(std::move(value)));
    }
    QCoro::Task<> setBool(QString key, bool value) { return set(std::move(key), PrefValue(value)); }
    QCoro::Task<> setInt(QString key, qint64 value) { return set(std::move(key), PrefValue(value)); }
    QCoro::Task<> setDouble(QString key, double value) { return set(std::move(key), PrefValue(value)); }
    QCoro::Task<> setStringList(QString key, QStringList value) {
        return set(std::move(key), PrefValue(std::move(value)));
    }
    QCoro::Task<> remove(QString key);

  protected:
    explicit PreferencesStore(Values initial = {}) : values_(std::move(initial)) {}

    // Makes the current values durable; throws PreferencesWriteError when it cannot.
    virtual QCoro::Task<> persist() = 0;
    const Values& values() const { return values_; }

  private:
    Values values_;
};

// The store as one JSON object in a file. Every change rewrites the whole file atomically (a new
// file beside it replaces the old one), readable by the user only: it holds the cached user. Writes
// leave the UI thread and run one at a time in the order of the changes.
class JsonPreferencesStore final : public PreferencesStore {
  public:
    ~JsonPreferencesStore() override;

    // "preferences.json" in the application's config folder.
    static QString defaultPath();

    // Reads the file off the UI thread. A missing file gives an empty store; so does one that is
    // not a JSON object, since the next change replaces it. Entries of other types are skipped.
    static QCoro::Task<std::shared_ptr<JsonPreferencesStore>> load(QString path);

    const QString& path() const { return path_; }

    // The file's text for the given values (keys in order, one entry per key).
    static QByteArray encode(const Values& values);
    static Values decode(const QByteArray& bytes);

  protected:
    QCoro::Task<> persist() override;

  private:
    JsonPreferencesStore(QString path, Values initial);

    QString path_;
    QThreadPool writer_;
};

// The store in memory only, for tests; writes can be made to fail.
class MemoryPreferencesStore final : public PreferencesStore {
  public:
    explicit MemoryPreferencesStore(Values initial = {}) : PreferencesStore(std::move(initial)) {}
    void setFailWrites(bool fail) { failWrites_ = fail; }
    int writeCount() const { return writes_; }

  protected:
    QCoro::Task<> persist() override;

  private:
    bool failWrites_ = false;
    int writes_ = 0;
};

// The preferences store of the application; only start-up makes it.
inline const Provider<PreferencesStore> sharedPreferencesProvider(
    QStringLiteral("sharedPreferencesProvider"),
    Provider<PreferencesStore>::bootstrapOnly(QStringLiteral("PreferencesStore")));

}  // namespace tobrix::platform
