/*
 * Passes reads and writes straight through to the application's preferences store, keeping no
 * copy. The store is held by reference and must outlive this object; writes are awaited, so a
 * failure reaches whoever awaits the task.
 */
#include "app/src/ui_preference_store.h"

#include "platform/preferences/preferences_store.h"

namespace tobrix::app {

std::optional<QString> UiPreferenceStore::readString(const QString& key) const {
    return store_.getString(key);
}

std::optional<bool> UiPreferenceStore::readBool(const QString& key) const {
    return store_.getBool(key);
}

QCoro::Task<void> UiPreferenceStore::writeString(QString key, QString value) {
    auto write = store_.setString(std::move(key), std::move(value));
    co_await std::move(write);
}

QCoro::Task<void> UiPreferenceStore::writeBool(QString key, bool value) {
    auto write = store_.setBool(std::move(key), value);
    co_await std::move(write);
}

}  // namespace tobrix::app
