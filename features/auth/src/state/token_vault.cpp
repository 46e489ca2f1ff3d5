/*
 * Keeps the session's tokens in memory and mirrors them to the credential store, from which load
 * restores them. Failures of the store are absorbed here: writes report false, removals are
 * ignored and failed reads count as no tokens. Changes to the session pair end with a
 * notification, while the admin pair goes straight to the store and back without touching memory
 * or subscribers.
 */
#include "features/auth/src/state/token_vault.h"

#include "platform/securestore/secure_storage.h"

namespace tobrix::auth {

QCoro::Task<bool> TokenVault::writeQuietly(QString key, QString value) {
    bool stored = true;
    try {
        // Named: g++ 12 destroys a temporary awaited task twice when it throws.
        auto write = storage_.write(std::move(key), std::move(value));
        co_await std::move(write);
    } catch (...) {
        stored = false;
    }
    co_return stored;
}

QCoro::Task<> TokenVault::removeQuietly(QString key) {
    try {
        auto removal = storage_.remove(std::move(key));
        co_await std::move(removal);
    } catch (...) {
    }
}

QCoro::Task<> TokenVault::load() {
    try {
        auto readAccess = storage_.read(kAccessTokenKey);
        std::optional<QString> access = co_await std::move(readAccess);
        auto readRefresh = storage_.read(kRefreshTokenKey);
        std::optional<QString> refresh = co_await std::move(readRefresh);
        // Assigned only after both reads succeeded, so memory does not hold a new access token
        // beside an old refresh token.
        access_ = std::move(access);
        refresh_ = std::move(refresh);
    } catch (...) {
        access_.reset();
        refresh_.reset();
    }
    notifyTokensChanged();
}

QCoro::Task<> TokenVault::setTokens(QString access, QString refresh) {
    // Copied, because the arguments are moved into the store below. Requests made while the writes
    // are pending already see the new pair; subscribers hear of it once the writes are done.
    access_ = access;
    refresh_ = refresh;
    // A store that refused the first token (a locked keyring whose prompt was dismissed) is not
    // asked again for the second: one sign-in, one prompt. The stored pair stays the old one.
    auto writeAccess = writeQuietly(kAccessTokenKey, std::move(access));
    const bool accessStored = co_await std::move(writeAccess);
    if (accessStored) {
        auto writeRefresh = writeQuietly(kRefreshTokenKey, std::move(refresh));
        co_await std::move(writeRefresh);
    }
    notifyTokensChanged();
}

QCoro::Task<> TokenVault::clearTokens() {
    access_.reset();
    refresh_.reset();
    // Unlike the writes, the second removal is tried even when the first one failed.
    co_await removeQuietly(kAccessTokenKey);
    co_await removeQuietly(kRefreshTokenKey);
    notifyTokensChanged();
}

QCoro::Task<std::optional<AdminTokens>> TokenVault::loadAdminTokens() {
    try {
        auto readAccess = storage_.read(kAdminAccessTokenKey);
        const std::optional<QString> access = co_await std::move(readAccess);
        auto readRefresh = storage_.read(kAdminRefreshTokenKey);
        const std::optional<QString> refresh = co_await std::move(readRefresh);
        // Half a pair is of no use, so one missing or empty token gives none.
        if (access && refresh && !access->isEmpty() && !refresh->isEmpty()) {
            co_return AdminTokens{*access, *refresh};
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

// Follows the rule of setTokens: a refused first write skips the second.
QCoro::Task<> TokenVault::saveAdminTokens(AdminTokens tokens) {
    auto writeAccess = writeQuietly(kAdminAccessTokenKey, tokens.accessToken);
    const bool accessStored = co_await std::move(writeAccess);
    if (accessStored) {
        auto writeRefresh = writeQuietly(kAdminRefreshTokenKey, tokens.refreshToken);
        co_await std::move(writeRefresh);
    }
}

QCoro::Task<> TokenVault::clearAdminTokens() {
    co_await removeQuietly(kAdminAccessTokenKey);
    co_await removeQuietly(kAdminRefreshTokenKey);
}

const platform::Watched<std::optional<QString>>& TokenVault::storageUnavailable() const {
    return storage_.unavailable();
}

}  // namespace tobrix::auth
