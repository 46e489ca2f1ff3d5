/*
 * Keeps preferences in a map in memory and, for the JSON store, mirrors that map to a file. Reads
 * are answered from the map alone. A change updates the map first and then calls persist, which
 * encodes the whole map and queues the bytes on a pool with one thread; the caller's task ends
 * when that write does, and a failure comes back as an exception. Loading goes the other way: the
 * file is read in the background and decoded into the initial map.
 */
#include "platform/preferences/preferences_store.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

namespace tobrix::platform {
namespace {

using nlohmann::json;

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Runs on the writer thread; gives the reason when the file could not be replaced.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot create %1").arg(folder);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // The new file replaces the old one with these permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        // The reason is copied before the write is cancelled. Cancelling drops the temporary file,
        // and the old file stays as it was.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

// A missing file and one that cannot be opened both give empty bytes, which decode turns into an
// empty map.
QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Plain functions, not coroutines: g++ 12 miscompiles lambdas made inside coroutines.
QFuture<QByteArray> readInBackground(const QString& path) {
    return QtConcurrent::run([path] { return readWhole(path); });
}

QFuture<std::optional<QString>> writeInBackground(QThreadPool* pool, const QString& path,
                                                  const QByteArray& bytes) {
    // Path and bytes are captured by value, since the job may run after the caller's references
    // are gone.
    return QtConcurrent::run(pool, [path, bytes] { return writeAtomically(path, bytes); });
}

}  // namespace

QStringList PreferencesStore::keys() const {
    QStringList result;
    result.reserve(qsizetype(values_.size()));
    for (const auto& [key, value] : values_) {
        result.append(key);
    }
    return result;
}

std::optional<PrefValue> PreferencesStore::get(const QString& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

namespace {
// Matches the stored alternative exactly and converts nothing: a stored text "true" is not a flag.
template <typename T>
std::optional<T> typed(const std::optional<PrefValue>& value) {
    if (value && std::holds_alternative<T>(*value)) {
        return std::get<T>(*value);
    }
    return std::nullopt;
}
}  // namespace

std::optional<QString> PreferencesStore::getString(const QString& key) const {
    return typed<QString>(get(key));
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
    return typed<bool>(get(key));
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
    return typed<qint64>(get(key));
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
    const auto value = get(key);
    // Whole numbers are tried first and converted, so a stored 3 reads as 3.0. Beyond 2^53 the
    // result may be rounded.
    if (const auto whole = typed<qint64>(value)) {
        return double(*whole);
    }
    return typed<double>(value);
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
    return typed<QStringList>(get(key));
}

QCoro::Task<> PreferencesStore::set(QString key, PrefValue value) {
    // The map changes before the write starts, so the snapshot contains the new value; a failed
    // write does not undo it.
    values_[key] = std::move(value);
    // Named: g++ 12 destroys a temporary awaited task twice when it throws.
    auto write = persist();
    co_await std::move(write);
}

QCoro::Task<> PreferencesStore::remove(QString key) {
    // Removing an unknown key leaves the map as it is, but persist still runs.
    values_.erase(key);
    auto write = persist();
    co_await std::move(write);
}

// ---- JSON file ----

JsonPreferencesStore::JsonPreferencesStore(QString path, Values initial)
    : PreferencesStore(std::move(initial)), path_(std::move(path)) {
    // One thread makes the pool a queue. With more, an older snapshot could finish after a newer
    // one and replace it on disk.
    writer_.setMaxThreadCount(1);
}

JsonPreferencesStore::~JsonPreferencesStore() {
    // Blocks until the queued writes have run, so changes made just before the store goes are not
    // dropped.
    writer_.waitForDone();
}

QString JsonPreferencesStore::defaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.json"));
}

QByteArray JsonPreferencesStore::encode(const Values& values) {
    json object = json::object();
    for (const auto& [key, value] : values) {
        json& slot = object[utf8(key)];
        std::visit(
            [&slot](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, QString>) {
                    slot = utf8(v);
                } else if constexpr (std::is_same_v<T, QStringList>) {
                    // Set explicitly, because an empty list would otherwise stay null, and decode
                    // skips null.
                    slot = json::array();
                    for (const QString& item : v) {
                        slot.push_back(utf8(item));
                    }
                } else {
                    slot = v;
                }
            },
            value);
    }
    return QByteArray::fromStdString(object.dump(2));
}

PreferencesStore::Values JsonPreferencesStore::decode(const QByteArray& bytes) {
    Values values;
    // With exceptions off, malformed text, including empty bytes, gives a discarded value, which
    // is not an object and so ends in an empty map.
    const json object = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!object.is_object()) {
        return values;
    }
    for (const auto& [key, value] : object.items()) {
        const QString name = fromUtf8(key);
        if (value.is_boolean()) {
            values[name] = value.get<bool>();
        } else if (value.is_number_integer()) {
            values[name] = value.get<qint64>();
        } else if (value.is_number_float()) {
            values[name] = value.get<double>();
        } else if (value.is_string()) {
            values[name] = fromUtf8(value.get<std::string>());
        } else if (value.is_array()) {
            QStringList list;
            // One item that is not text rejects the whole list: ["a", 1] leaves no entry, while []
            // is kept as an empty list.
            bool allText = true;
            for (const json& item : value) {
                if (!item.is_string()) {
                    allText = false;
                    break;
                }
                list.append(fromUtf8(item.get<std::string>()));
            }
            if (allText) {
                values[name] = list;
            }
        }
    }
    return values;
}

QCoro::Task<std::shared_ptr<JsonPreferencesStore>> JsonPreferencesStore::load(QString path) {
    const QByteArray bytes = co_await readInBackground(path);
    co_return std::shared_ptr<JsonPreferencesStore>(new JsonPreferencesStore(path, decode(bytes)));
}

QCoro::Task<> JsonPreferencesStore::persist() {
    // The snapshot is taken now, so writes reach the disk in the order of the changes.
    const QByteArray bytes = encode(values());
    const QString path = path_;
    const std::optional<QString> failure = co_await writeInBackground(&writer_, path, bytes);
    // The worker hands back the reason as a value; the exception is raised here, after the await,
    // and passes through set or remove to the caller.
    if (failure) {
        throw PreferencesWriteError(
            QStringLiteral("preferences not saved to %1: %2").arg(path, *failure).toStdString());
    }
}

// ---- memory ----

QCoro::Task<> MemoryPreferencesStore::persist() {
    // Counted before the failure check, so failed writes are included.
    ++writes_;
    if (failWrites_) {
        throw PreferencesWriteError("preferences not saved: writes fail in this store");
    }
    co_return;
}

}  // namespace tobrix::platform
