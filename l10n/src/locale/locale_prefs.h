#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::l10n {

inline constexpr const char* kLocalePrefKey = "@tobrix:locale";

// Where the user's choice of language is kept.
class LocalePrefs {
  public:
    virtual ~LocalePrefs() = default;
    virtual QCoro::Task<std::optional<QString>> readLocale() = 0;
    virtual QCoro::Task<> writeLocale(QString code) = 0;
};

// The choice as the text "@tobrix:locale" of the preferences store; a value of another type reads
// as none.
class SharedPrefsLocalePrefs final : public LocalePrefs {
  public:
    explicit SharedPrefsLocalePrefs(platform::PreferencesStore& store) : store_(store) {}

    QCoro::Task<std::optional<QString>> readLocale() override;
    QCoro::Task<> writeLocale(QString code) override;

  private:
    platform::PreferencesStore& store_;
};

}  // namespace tobrix::l10n
