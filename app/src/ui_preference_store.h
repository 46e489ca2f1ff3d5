#pragma once

#include "ui/src/theme/preference_store.h"

namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::app {

// The design system's view of the application's preferences store.
class UiPreferenceStore final : public ui::PreferenceStore {
  public:
    explicit UiPreferenceStore(platform::PreferencesStore& store) : store_(store) {}

    std::optional<QString> readString(const QString& key) const override;
    std::optional<bool> readBool(const QString& key) const override;
    // A failed write reaches the caller.
    QCoro::Task<void> writeString(QString key, QString value) override;
    QCoro::Task<void> writeBool(QString key, bool value) override;

  private:
    platform::PreferencesStore& store_;
};

}  // namespace tobrix::app
