/*
 * Keeps the cached user as JSON text, and the ids of users whose country was reported as a string
 * list, in the preferences store. Saving goes through encodeUser and loading parses that text
 * back. Reads return directly, while writes are awaited and a write that throws is dropped, so the
 * caller gets no sign of it.
 */
#include "features/auth/src/state/session_prefs.h"

#include "core/src/util/json.h"
#include "platform/preferences/preferences_store.h"

namespace tobrix::auth {

std::optional<api::AuthUser> SessionPrefs::loadUser() const {
    const std::optional<QString> text = prefs_.getString(kCachedUserKey);
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const std::optional<core::Json> json = core::parseJson(text->toUtf8());
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    try {
        return api::AuthUser::fromJson(*json);
    } catch (...) {
        // A changed format or a damaged value counts as no cached user.
        return std::nullopt;
    }
}

QString SessionPrefs::encodeUser(const api::AuthUser& user) {
    core::Json json = user.toJson();
    // Keeps "known, but no date" apart from "not known": a user known not to be onboarded gets
    // onboardedKnown true with onboardedAt null, and for an unknown one neither key is added here.
    if (user.onboardedKnown()) {
        json["onboardedKnown"] = true;
        json["onboardedAt"] =
            user.onboardedAt() ? core::Json(core::toStdString(*user.onboardedAt())) : core::Json(nullptr);
    }
    return QString::fromUtf8(core::writeJson(json));
}

QCoro::Task<> SessionPrefs::saveUser(api::AuthUser user) {
    try {
        auto write = prefs_.setString(kCachedUserKey, encodeUser(user));
        co_await std::move(write);
    } catch (...) {
    }
}

QCoro::Task<> SessionPrefs::clearUser() {
    try {
        auto removal = prefs_.remove(kCachedUserKey);
        co_await std::move(removal);
    } catch (...) {
    }
}

bool SessionPrefs::countryReported(const QString& userId) const {
    return prefs_.getStringList(kCountryReportedKey).value_or(QStringList()).contains(userId);
}

QCoro::Task<> SessionPrefs::markCountryReported(QString userId) {
    QStringList ids = prefs_.getStringList(kCountryReportedKey).value_or(QStringList());
    if (ids.contains(userId)) {
        co_return;
    }
    // No await lies between reading the list and handing over the longer one; one there could let
    // another call's id be overwritten.
    ids.append(userId);
    try {
        auto write = prefs_.setStringList(kCountryReportedKey, ids);
        co_await std::move(write);
    } catch (...) {
    }
}

}  // namespace tobrix::auth
