#pragma once

#include "platform/securestore/secure_storage.h"

namespace tobrix::platform {

// The service name every item is stored under. It must never change: items written under one
// name are only found under that name by later versions.
inline const QString kSecureStorageService = QStringLiteral("com.tobrix.wallet");

// The system's credential store through qtkeychain: the Keychain on macOS, the Secret Service
// on Linux. Plain-text fallbacks are switched off; without a store every call fails.
class SecureStorageAdapter final : public SecureStorage {
  public:
    explicit SecureStorageAdapter(QString service = kSecureStorageService) : service_(std::move(service)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

  private:
    QString service_;
};

}  // namespace tobrix::platform
