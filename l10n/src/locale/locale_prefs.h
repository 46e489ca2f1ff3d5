#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace tobrix::l10n {

// Where the user's choice of language is kept ("@tobrix:locale").
class LocalePrefs {
  public:
    virtual ~LocalePrefs() = default;
    virtual QCoro::Task<std::optional<QString>> readLocale() = 0;
    virtual QCoro::Task<> writeLocale(QString code) = 0;
};

inline constexpr const char* kLocalePrefKey = "@tobrix:locale";

}  // namespace tobrix::l10n
