#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::auth {

inline const QString kPendingInviteKey = QStringLiteral("tobrix.pendingInvite");

// 1 to 128 letters, digits, "_" or "-".
bool isValidInviteToken(const QString& token);

// The invitation token parked while a visitor signs in or registers: at most one, under
// "tobrix.pendingInvite". Only a valid token is stored or given back; storage failures are
// swallowed.
class PendingInvite {
  public:
    explicit PendingInvite(platform::PreferencesStore& prefs) : prefs_(prefs) {}

    // The stored token when it is valid; an invalid stored value is ignored, not removed.
    std::optional<QString> peek() const;
    // Stores a valid token; an invalid one is ignored.
    QCoro::Task<> set(QString token);
    QCoro::Task<> clear();

  private:
    platform::PreferencesStore& prefs_;
};

}  // namespace tobrix::auth
