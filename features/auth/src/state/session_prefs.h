#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "api/src/dto/account_records.h"

namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::auth {

inline const QString kCachedUserKey = QStringLiteral("tobrix.user");
inline const QString kCountryReportedKey = QStringLiteral("tobrix.countryReported");

// The last known signed-in user, so the next start can show them before the service answers,
// and the users whose device country the service accepted. Storage failures are swallowed.
class SessionPrefs {
  public:
    explicit SessionPrefs(platform::PreferencesStore& prefs) : prefs_(prefs) {}

    // None for no value, an empty one, one that is not a JSON object or not a user.
    std::optional<api::AuthUser> loadUser() const;
    // The user's JSON, plus "onboardedKnown": true and "onboardedAt" (null allowed) when the
    // service said whether onboarding is done.
    QCoro::Task<> saveUser(api::AuthUser user);
    QCoro::Task<> clearUser();

    bool countryReported(const QString& userId) const;
    QCoro::Task<> markCountryReported(QString userId);

    // The stored text of a user.
    static QString encodeUser(const api::AuthUser& user);

  private:
    platform::PreferencesStore& prefs_;
};

}  // namespace tobrix::auth
