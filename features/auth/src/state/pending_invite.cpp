/*
 * Checks an invitation token and keeps it in the preferences store across a sign-in. The same
 * check guards writing and reading, so a damaged stored value never reaches a caller.
 */
#include "features/auth/src/state/pending_invite.h"

#include <QRegularExpression>

#include "platform/preferences/preferences_store.h"

namespace tobrix::auth {

bool isValidInviteToken(const QString& token) {
    // Anchored to the whole text: "$" alone would also accept a trailing line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,128}")));
    // "abc_-9" passes; an empty text, "a b" and 129 characters fail.
    return pattern.match(token).hasMatch();
}

std::optional<QString> PendingInvite::peek() const {
    const std::optional<QString> stored = prefs_.getString(kPendingInviteKey);
    if (stored && isValidInviteToken(*stored)) {
        return stored;
    }
    return std::nullopt;
}

QCoro::Task<> PendingInvite::set(QString token) {
    // Checked before writing, so an invalid token leaves one parked earlier in place.
    if (!isValidInviteToken(token)) {
        co_return;
    }
    try {
        auto write = prefs_.setString(kPendingInviteKey, token);
        co_await std::move(write);
    } catch (...) {
    }
}

QCoro::Task<> PendingInvite::clear() {
    try {
        auto removal = prefs_.remove(kPendingInviteKey);
        co_await std::move(removal);
    } catch (...) {
    }
}

}  // namespace tobrix::auth
