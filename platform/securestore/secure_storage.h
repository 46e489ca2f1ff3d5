#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "platform/providers/watched.h"

namespace tobrix::platform {

// The credential store refused or did not answer.
class SecureStorageError : public std::runtime_error {
  public:
    explicit SecureStorageError(const QString& reason)
        : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }

  private:
    QString reason_;
};

// Texts by key in the system's credential store. A missing key reads as none; every other
// failure throws SecureStorageError. Nothing here ever falls back to a file.
class SecureStorage {
  public:
    virtual ~SecureStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting a missing key succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;

    // None while the store answers (or before it was asked); otherwise why it did not the last
    // time, so the user can be told that a sign-in will not outlive this run.
    const Watched<std::optional<QString>>& unavailable() const { return unavailable_; }

  protected:
    void reportAnswered() { unavailable_.set(std::nullopt); }
    void reportUnavailable(const QString& reason) { unavailable_.set(reason); }

  private:
    Watched<std::optional<QString>> unavailable_;
};

// The store in memory, for tests: the same contract, a log of what was asked, and failures on
// demand.
class MemorySecureStorage final : public SecureStorage {
  public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // While set, every call fails as a store without a backend does.
    void setFailing(bool failing) { failing_ = failing; }
    const QMap<QString, QString>& items() const { return items_; }
    void setItem(const QString& key, const QString& value) { items_[key] = value; }
    // "read k", "write k", "delete k", in call order (failed calls too).
    const QStringList& log() const { return log_; }
    void clearLog() { log_.clear(); }

  private:
    void check(const QString& entry);

    QMap<QString, QString> items_;
    QStringList log_;
    bool failing_ = false;
};

}  // namespace tobrix::platform
