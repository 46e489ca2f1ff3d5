#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

namespace tobrix::ui {

// The part of the app's key-value preferences store the design system uses: reads from memory,
// asynchronous writes. The app hands its store in through this interface.
class PreferenceStore {
  public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<QString> readString(const QString& key) const = 0;
    virtual std::optional<bool> readBool(const QString& key) const = 0;
    virtual QCoro::Task<void> writeString(QString key, QString value) = 0;
    virtual QCoro::Task<void> writeBool(QString key, bool value) = 0;
};

// In memory only: the stand-by store and the store of tests. A write can be made to fail.
class MemoryPreferenceStore final : public PreferenceStore {
  public:
    std::optional<QString> readString(const QString& key) const override;
    std::optional<bool> readBool(const QString& key) const override;
    QCoro::Task<void> writeString(QString key, QString value) override;
    QCoro::Task<void> writeBool(QString key, bool value) override;

    void failWrites(bool fail) { failWrites_ = fail; }
    int writeCount() const { return writes_; }
    void put(const QString& key, QVariant value) { values_.insert(key, std::move(value)); }

  private:
    QHash<QString, QVariant> values_;
    bool failWrites_ = false;
    int writes_ = 0;
};

}  // namespace tobrix::ui
