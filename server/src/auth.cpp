#include "server/src/auth.h"

#include "server/src/util.h"

// Whether the session behind the impersonation row `i` is alive: the admin is still a superadmin
// who is not being removed, and the admin's own sign-in still holds an unspent refresh token. A macro,
// so that the queries are whole literals: g++ 12 misreads a std::string built from pieces here (a
// bogus -Warray-bounds when the file is compiled on its own).
#define TOBRIX_ADMIN_SESSION_LIVE                                                                            \
    "EXISTS (SELECT 1 FROM refresh_tokens r JOIN users au ON au.id = r.user_id"                              \
    " WHERE r.family = i.admin_family AND r.user_id = i.admin_id AND r.used_at IS NULL AND r.expires_at > ?" \
    " AND au.role = 'superadmin' AND au.deletion_scheduled_at IS NULL)"

namespace tobrix::server {

TokenPair startSession(Store& store, const std::string& userId, std::int64_t nowMs) {
    return issuePair(store, userId, randomHex(16), nowMs);
}

TokenPair issuePair(Store& store, const std::string& userId, const std::string& family, std::int64_t nowMs) {
    TokenPair pair{randomToken(32), randomToken(32)};
    store.exec("INSERT INTO access_tokens (token_hash, user_id, family, expires_at) VALUES (?, ?, ?, ?)",
               {secretHash(pair.accessToken), userId, family, nowMs + kAccessTtlMs});
    store.exec("INSERT INTO refresh_tokens (token_hash, user_id, family, expires_at) VALUES (?, ?, ?, ?)",
               {secretHash(pair.refreshToken), userId, family, nowMs + kRefreshTtlMs});
    // Expired rows of the user are of no further use.
    store.exec("DELETE FROM access_tokens WHERE user_id = ? AND expires_at <= ?", {userId, nowMs});
    return pair;
}

std::optional<TokenPair> rotate(Store& store, const std::string& refreshToken, std::int64_t nowMs) {
    return store.transaction([&]() -> std::optional<TokenPair> {
        const auto rows = store.query(
            "SELECT user_id, family, expires_at, used_at FROM refresh_tokens WHERE token_hash = ?",
            {secretHash(refreshToken)});
        if (rows.empty()) {
            return std::nullopt;
        }
        const std::string userId = text(rows[0][0]);
        const std::string family = text(rows[0][1]);
        if (optText(rows[0][3])) {
            // Reuse of a spent token means it leaked or was copied: end that sign-in altogether.
            revokeFamily(store, family);
            return std::nullopt;
        }
        if (integer(rows[0][2]) <= nowMs) {
            return std::nullopt;
        }
        if (!store
                 .query(
                     "SELECT 1 FROM impersonations i WHERE i.family = ? AND NOT " TOBRIX_ADMIN_SESSION_LIVE,
                     {family, nowMs})
                 .empty()) {
            // The admin's session has ended: so has the one it opened.
            revokeFamily(store, family);
            return std::nullopt;
        }
        store.exec("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?",
                   {nowMs, secretHash(refreshToken)});
        // The access tokens issued before stay valid until they expire; requests in flight keep working.
        return issuePair(store, userId, family, nowMs);
    });
}

void revokeFamily(Store& store, const std::string& family) {
    store.exec("DELETE FROM access_tokens WHERE family = ?", {family});
    store.exec("DELETE FROM refresh_tokens WHERE family = ?", {family});
    store.exec("DELETE FROM impersonations WHERE family = ?", {family});
}

void revokeUserSessions(Store& store, const std::string& userId, const std::string& exceptFamily) {
    // Sessions this user opened as others end with the user's own credentials.
    for (const auto& row : store.query("SELECT family FROM impersonations WHERE admin_id = ?", {userId})) {
        revokeFamily(store, text(row[0]));
    }
    store.exec("DELETE FROM access_tokens WHERE user_id = ? AND family <> ?", {userId, exceptFamily});
    store.exec("DELETE FROM refresh_tokens WHERE user_id = ? AND family <> ?", {userId, exceptFamily});
}

std::optional<Caller> authenticate(Store& store, const httplib::Request& req, std::int64_t nowMs) {
    const std::string header = req.get_header_value("Authorization");
    static const std::string kPrefix = "Bearer ";
    if (header.size() <= kPrefix.size() || header.compare(0, kPrefix.size(), kPrefix) != 0) {
        return std::nullopt;
    }
    const auto rows = store.query(
        "SELECT a.user_id, u.role, a.family, a.expires_at, i.admin_id FROM access_tokens a"
        " JOIN users u ON u.id = a.user_id LEFT JOIN impersonations i ON i.family = a.family"
        " WHERE a.token_hash = ? AND (i.family IS NULL OR " TOBRIX_ADMIN_SESSION_LIVE ")",
        {secretHash(header.substr(kPrefix.size())), nowMs});
    if (rows.empty() || integer(rows[0][3]) <= nowMs) {
        return std::nullopt;
    }
    return Caller{text(rows[0][0]), text(rows[0][1]), text(rows[0][2]), optText(rows[0][4])};
}

std::optional<Json> userJson(Store& store, const std::string& userId) {
    const auto rows = store.query(
        "SELECT id, name, email, image, role, locale, currencies, theme, hidden_nav_items, pdf_bg_key,"
        " pdf_pad_top, pdf_pad_bottom, password_hash IS NOT NULL, google_linked, apple_linked,"
        " deletion_scheduled_at, ai_consent_at, onboarded_at FROM users WHERE id = ? AND is_placeholder = 0",
        {userId});
    if (rows.empty()) {
        return std::nullopt;
    }
    const auto& r = rows[0];
    const auto time = [](const SqlValue& v) {
        return std::holds_alternative<std::nullptr_t>(v) ? Json(nullptr) : Json(isoMillis(integer(v)));
    };
    Json user = Json::object();
    user["id"] = text(r[0]);
    user["name"] = jsonOrNull(r[1]);
    user["email"] = text(r[2]);
    user["image"] = jsonOrNull(r[3]);
    user["role"] = text(r[4]);
    user["locale"] = text(r[5]);
    user["currencies"] = text(r[6]);
    user["theme"] = text(r[7]);
    user["hiddenNavItems"] = text(r[8]);
    user["pdfBgKey"] = jsonOrNull(r[9]);
    user["pdfPadTop"] = integer(r[10]);
    user["pdfPadBottom"] = integer(r[11]);
    user["hasPassword"] = integer(r[12]) != 0;
    user["googleLinked"] = integer(r[13]) != 0;
    user["appleLinked"] = integer(r[14]) != 0;
    user["deletionScheduledAt"] = time(r[15]);
    user["aiConsentAt"] = time(r[16]);
    // Always sent, null included: the key tells the client the onboarding state is known.
    user["onboardedAt"] = time(r[17]);
    return user;
}

Json authResponse(Store& store, const std::string& userId, const TokenPair& tokens) {
    auto user = userJson(store, userId);
    Json out = Json::object();
    out["accessToken"] = tokens.accessToken;
    out["refreshToken"] = tokens.refreshToken;
    out["expiresIn"] = kAccessTtlMs / 1000;
    out["role"] = user ? (*user)["role"] : Json("user");
    out["user"] = user ? *user : Json::object();
    return out;
}

}  // namespace tobrix::server

#undef TOBRIX_ADMIN_SESSION_LIVE
