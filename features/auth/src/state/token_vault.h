#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "api/src/token_store.h"
#include "platform/providers/watched.h"

namespace tobrix::platform {
class SecureStorage;
}

namespace tobrix::auth {

inline const QString kAccessTokenKey = QStringLiteral("tobrix.access");
inline const QString kRefreshTokenKey = QStringLiteral("tobrix.refresh");
inline const QString kAdminAccessTokenKey = QStringLiteral("tobrix.admin.access");
inline const QString kAdminRefreshTokenKey = QStringLiteral("tobrix.admin.refresh");

// The superadmin's own tokens, kept while they look at another user's account.
struct AdminTokens {
    QString accessToken;
    QString refreshToken;
    bool operator==(const AdminTokens&) const = default;
};

// The session's tokens: in memory for every request, and in the system's credential store so a
// session outlives the run. Memory changes first (both tokens together), then the store, each
// write best-effort: where the store refuses, the session lasts for this run only. Subscribers
// (tokenChanges) hear of every change of the current tokens (not of the admin tokens), in the
// order they subscribed.
class TokenVault final : public api::TokenStore {
  public:
    explicit TokenVault(platform::SecureStorage& storage) : storage_(storage) {}

    std::optional<QString> accessToken() const override { return access_; }
    std::optional<QString> refreshToken() const override { return refresh_; }
    bool hasSession() const { return access_ && !access_->isEmpty(); }

    // Reads the stored pair; when the store fails both are none. Notifies in every case.
    QCoro::Task<> load();
    QCoro::Task<> setTokens(QString access, QString refresh) override;
    QCoro::Task<> clearTokens() override;

    // Both stored admin tokens, or none when either is missing, empty or unreadable.
    QCoro::Task<std::optional<AdminTokens>> loadAdminTokens();
    QCoro::Task<> saveAdminTokens(AdminTokens tokens);
    QCoro::Task<> clearAdminTokens();

    // Why the credential store did not answer the last time, or none while it does: a session
    // then lasts for this run only, and the sign-in screens say so.
    const platform::Watched<std::optional<QString>>& storageUnavailable() const;

  private:
    // False when the store refused.
    QCoro::Task<bool> writeQuietly(QString key, QString value);
    QCoro::Task<> removeQuietly(QString key);

    platform::SecureStorage& storage_;
    std::optional<QString> access_;
    std::optional<QString> refresh_;
};

}  // namespace tobrix::auth
