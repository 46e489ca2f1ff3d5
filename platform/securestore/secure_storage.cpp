/*
 * Keeps texts in a map behind coroutines that each go through check() first, so a failing store
 * logs the call and throws before the map is touched.
 */
#include "platform/securestore/secure_storage.h"

namespace tobrix::platform {

void MemorySecureStorage::check(const QString& entry) {
    log_.append(entry);
    if (failing_) {
        const QString reason = QStringLiteral("no credential store answered");
        // Reported before the throw, so unavailable() already holds the reason when the caller
        // catches the error.
        reportUnavailable(reason);
        throw SecureStorageError(reason);
    }
    reportAnswered();
}

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString key) {
    check(QStringLiteral("read ") + key);
    const auto it = items_.constFind(key);
    co_return it == items_.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> MemorySecureStorage::write(QString key, QString value) {
    check(QStringLiteral("write ") + key);
    items_[key] = value;
    co_return;
}

QCoro::Task<> MemorySecureStorage::remove(QString key) {
    check(QStringLiteral("delete ") + key);
    items_.remove(key);
    co_return;
}

}  // namespace tobrix::platform
