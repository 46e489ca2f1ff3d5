/*
 * Keeps preferences in memory as typed variants, with writes that can be made to throw.
 */
#include "ui/src/theme/preference_store.h"

#include <stdexcept>

namespace tobrix::ui {

std::optional<QString> MemoryPreferenceStore::readString(const QString& key) const {
    const auto it = values_.constFind(key);
    // A value of another type counts as absent and is not converted, so a stored bool does not
    // read as "true".
    if (it == values_.cend() || it->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return it->toString();
}

std::optional<bool> MemoryPreferenceStore::readBool(const QString& key) const {
    const auto it = values_.constFind(key);
    if (it == values_.cend() || it->typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    return it->toBool();
}

QCoro::Task<void> MemoryPreferenceStore::writeString(QString key, QString value) {
    // Counted before the failure check, so writeCount() includes failed attempts.
    ++writes_;
    if (failWrites_) {
        // Thrown inside a coroutine, the error reaches whoever awaits the task; the old value
        // stays.
        throw std::runtime_error("preference write failed");
    }
    values_.insert(key, value);
    co_return;
}

QCoro::Task<void> MemoryPreferenceStore::writeBool(QString key, bool value) {
    ++writes_;
    if (failWrites_) {
        throw std::runtime_error("preference write failed");
    }
    values_.insert(key, value);
    co_return;
}

}  // namespace tobrix::ui
