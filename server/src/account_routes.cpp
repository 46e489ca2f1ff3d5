#include <algorithm>
#include <cctype>
#include <regex>

#include "core/src/util/uuid.h"
#include "server/src/auth.h"
#include "server/src/envelope.h"
#include "server/src/route_groups.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

constexpr std::size_t kMinPassword = 8;
constexpr std::int64_t kResetTtlMs = 60LL * 60 * 1000;
constexpr std::int64_t kDeletionCodeTtlMs = 15LL * 60 * 1000;
constexpr std::int64_t kDeletionGraceMs = 30LL * 24 * 60 * 60 * 1000;
constexpr std::int64_t kMaxCodeAttempts = 5;
constexpr std::size_t kMaxBackgroundBytes = 8 * 1024 * 1024;

using Handler = std::function<void(const httplib::Request&, httplib::Response&, const Json&)>;

void ok(httplib::Response& res) {
    Json data = Json::object();
    data["ok"] = true;
    sendData(res, data);
}

// A password is long enough at 8 characters, counted as the client counts them.
bool passwordTooShort(const std::string& password) {
    return utf16Length(password) < kMinPassword;
}

bool validLocale(const std::string& locale) {
    static const std::regex pattern("^[a-z]{2,3}([-_][A-Za-z0-9]{2,8})?$");
    return std::regex_match(locale, pattern);
}

std::string normalisedEmail(const std::string& email) {
    return lowerAscii(trimmed(email));
}

// Accounts whose grace period has run out are removed for good.
void purgeDueDeletions(Store& store, std::int64_t nowMs) {
    store.exec("DELETE FROM users WHERE deletion_scheduled_at IS NOT NULL AND deletion_scheduled_at <= ?",
               {nowMs});
}

struct Account {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::string> passwordHash;
};

std::optional<Account> accountById(Store& store, const std::string& id) {
    const auto rows = store.query("SELECT id, email, password_hash FROM users WHERE id = ?", {id});
    if (rows.empty()) {
        return std::nullopt;
    }
    return Account{text(rows[0][0]), optText(rows[0][1]), optText(rows[0][2])};
}

}  // namespace

void registerAccountRoutes(StandInServer& server) {
    auto& http = server.http();
    // Handlers outlive this function: they hold pointers to the server's parts, never references
    // to locals.
    Store* store = &server.store();
    const core::Clock* clock = &server.clock();
    Mailer* mailer = &server.mailer();
    const std::string v1 = "/api/v1";

    // JSON body routes: a body that is not a JSON object answers 400 before the handler runs.
    const auto withBody = [](Handler handler) {
        return [handler](const httplib::Request& req, httplib::Response& res) {
            auto body = bodyJson(req);
            if (!body || !body->is_object()) {
                sendError(res, 400, "invalidBody", "The body must be a JSON object");
                return;
            }
            handler(req, res, *body);
        };
    };

    purgeDueDeletions(*store, clock->nowMs());

    // ---- sign-in, registration, tokens -------------------------------------------------------

    http.Post(v1 + "/auth/register",
              withBody([=](const httplib::Request&, httplib::Response& res, const Json& body) {
                  const auto name = stringField(body, "name");
                  const auto email = stringField(body, "email");
                  const auto password = stringField(body, "password");
                  const auto locale = stringField(body, "locale");
                  if (!name || !email || !password || !locale) {
                      sendError(res, 400, "invalidBody", "name, email, password and locale are required");
                      return;
                  }
                  const std::string cleanName = trimmed(*name);
                  const std::string cleanEmail = normalisedEmail(*email);
                  if (cleanName.empty() || utf16Length(cleanName) > 80) {
                      sendError(res, 400, "invalidName", "The name must have 1 to 80 characters");
                      return;
                  }
                  if (!looksLikeEmail(cleanEmail)) {
                      sendError(res, 400, "invalidEmail", "This is not an e-mail address");
                      return;
                  }
                  if (passwordTooShort(*password)) {
                      sendError(res, 400, "passwordTooShort", "The password needs at least 8 characters");
                      return;
                  }
                  std::optional<std::string> region;
                  if (const auto r = stringField(body, "region");
                      r && std::regex_match(*r, std::regex("^[A-Za-z]{2}$"))) {
                      region = std::string{static_cast<char>(std::toupper((*r)[0])),
                                           static_cast<char>(std::toupper((*r)[1]))};
                  }
                  const std::int64_t now = clock->nowMs();
                  purgeDueDeletions(*store, now);
                  const std::string hash = hashPassword(*password);
                  const std::string id = core::toStdString(core::uuidV4());
                  const auto created = store->transaction([=]() -> std::optional<TokenPair> {
                      if (!store->query("SELECT 1 FROM users WHERE email = ?", {cleanEmail}).empty()) {
                          return std::nullopt;
                      }
                      store->exec(
                          "INSERT INTO users (id, email, name, password_hash, locale, country, created_at, "
                          "last_login_at)"
                          " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                          {id, cleanEmail, cleanName, hash,
                           validLocale(*locale) ? *locale : std::string("en"), orNull(region), now, now});
                      return startSession(*store, id, now);
                  });
                  if (!created) {
                      sendError(res, 409, "emailInUse", "An account with this e-mail already exists");
                      return;
                  }
                  sendData(res, authResponse(*store, id, *created), 201);
              }));

    http.Post(
        v1 + "/auth/login", withBody([=](const httplib::Request&, httplib::Response& res, const Json& body) {
            const auto email = stringField(body, "email");
            const auto password = stringField(body, "password");
            const std::int64_t now = clock->nowMs();
            purgeDueDeletions(*store, now);
            const auto rows =
                email ? store->query(
                            "SELECT id, password_hash FROM users WHERE email = ? AND is_placeholder = 0",
                            {normalisedEmail(*email)})
                      : std::vector<SqlRow>{};
            const std::string hash = rows.empty() ? std::string() : text(rows[0][1]);
            // The same answer for an unknown address and a wrong password; 400, since 401 is kept for
            // tokens that are not valid.
            if (!password || rows.empty() || !verifyPassword(hash, *password)) {
                sendError(res, 400, "invalidCredentials", "E-mail or password is wrong");
                return;
            }
            const std::string id = text(rows[0][0]);
            store->exec("UPDATE users SET last_login_at = ? WHERE id = ?", {now, id});
            sendData(res, authResponse(*store, id, startSession(*store, id, now)));
        }));

    http.Post(v1 + "/auth/refresh",
              withBody([=](const httplib::Request&, httplib::Response& res, const Json& body) {
                  const auto token = stringField(body, "refreshToken");
                  const auto pair = token ? rotate(*store, *token, clock->nowMs()) : std::nullopt;
                  if (!pair) {
                      sendError(res, 401, "invalidToken", "The refresh token is not valid");
                      return;
                  }
                  Json data = Json::object();
                  data["accessToken"] = pair->accessToken;
                  data["refreshToken"] = pair->refreshToken;
                  data["expiresIn"] = kAccessTtlMs / 1000;
                  sendData(res, data);
              }));

    http.Post(v1 + "/auth/logout", [=](const httplib::Request& req, httplib::Response& res) {
        const auto caller = requireCaller(*store, req, res, clock->nowMs());
        if (!caller) {
            return;
        }
        revokeFamily(*store, caller->family);
        // A refresh token of another sign-in of the same user ends that one too; others' are ignored.
        if (const auto body = bodyJson(req)) {
            if (const auto token = stringField(*body, "refreshToken")) {
                const auto rows =
                    store->query("SELECT family FROM refresh_tokens WHERE token_hash = ? AND user_id = ?",
                                 {secretHash(*token), caller->userId});
                if (!rows.empty()) {
                    revokeFamily(*store, text(rows[0][0]));
                }
            }
        }
        ok(res);
    });

    http.Get(v1 + "/auth/me", [=](const httplib::Request& req, httplib::Response& res) {
        const auto caller = requireCaller(*store, req, res, clock->nowMs());
        if (!caller) {
            return;
        }
        const auto user = userJson(*store, caller->userId);
        if (!user) {
            sendError(res, 401, "unauthorized", "Sign-in required");
            return;
        }
        sendData(res, *user);
    });

    // Social sign-in is switched off in this build on both sides.
    for (const char* provider : {"/auth/google", "/auth/apple"}) {
        http.Post(v1 + provider, [](const httplib::Request&, httplib::Response& res) {
            sendError(res, 501, "socialSignInDisabled", "Social sign-in is not enabled on this server");
        });
    }

    http.Post(
        v1 + "/auth/password/reset-request",
        withBody([=](const httplib::Request& req, httplib::Response& res, const Json& body) {
            const auto email = stringField(body, "email");
            const auto locale = stringField(body, "locale").value_or("en");
            const std::int64_t now = clock->nowMs();
            const auto rows =
                email ? store->query("SELECT id, email FROM users WHERE email = ? AND is_placeholder = 0",
                                     {normalisedEmail(*email)})
                      : std::vector<SqlRow>{};
            // Whether the address is known is not told to the caller.
            if (!rows.empty()) {
                const std::string token = randomToken(32);
                store->exec("INSERT INTO password_resets (token_hash, user_id, expires_at) VALUES (?, ?, ?)",
                            {secretHash(token), text(rows[0][0]), now + kResetTtlMs});
                const std::string link = requestOrigin(req) + "/" + (validLocale(locale) ? locale : "en") +
                                         "/reset-password/" + token;
                mailer->send("reset", text(rows[0][1]), "Reset your Tobrix Wallet password",
                             "Open this link within one hour to choose a new password:\n" + link +
                                 "\n\nReset token: " + token + "\n");
            }
            ok(res);
        }));

    http.Post(
        v1 + "/auth/password/reset",
        withBody([=](const httplib::Request&, httplib::Response& res, const Json& body) {
            const auto token = stringField(body, "token");
            const auto password = stringField(body, "password");
            if (!password || passwordTooShort(*password)) {
                sendError(res, 400, "passwordTooShort", "The password needs at least 8 characters");
                return;
            }
            const std::int64_t now = clock->nowMs();
            const std::string hash = hashPassword(*password);
            const auto outcome = store->transaction([=]() -> std::string {
                const auto rows =
                    token
                        ? store->query(
                              "SELECT user_id, expires_at, used_at FROM password_resets WHERE token_hash = ?",
                              {secretHash(*token)})
                        : std::vector<SqlRow>{};
                if (rows.empty() || optText(rows[0][2])) {
                    return "invalidReset";
                }
                if (integer(rows[0][1]) <= now) {
                    return "expiredReset";
                }
                const std::string userId = text(rows[0][0]);
                store->exec("UPDATE password_resets SET used_at = ? WHERE token_hash = ?",
                            {now, secretHash(*token)});
                store->exec("UPDATE users SET password_hash = ? WHERE id = ?", {hash, userId});
                // Whoever knew the old password is signed out everywhere.
                revokeUserSessions(*store, userId);
                return {};
            });
            if (!outcome.empty()) {
                sendError(
                    res, 400, outcome,
                    outcome == "expiredReset" ? "The reset link has expired" : "The reset link is not valid");
                return;
            }
            ok(res);
        }));

    // ---- profile -------------------------------------------------------------------------------

    const auto bearerBody =
        [=](std::function<void(const Caller&, const httplib::Request&, httplib::Response&, const Json&)>
                handler) {
            return [=](const httplib::Request& req, httplib::Response& res) {
                const auto caller = requireCaller(*store, req, res, clock->nowMs());
                if (!caller) {
                    return;
                }
                auto body = bodyJson(req);
                if (!body || !body->is_object()) {
                    sendError(res, 400, "invalidBody", "The body must be a JSON object");
                    return;
                }
                handler(*caller, req, res, *body);
            };
        };

    http.Patch(v1 + "/profile", bearerBody([=](const Caller& caller, const httplib::Request&,
                                               httplib::Response& res, const Json& body) {
                   const auto name = stringField(body, "name");
                   const std::string clean = name ? trimmed(*name) : std::string();
                   if (clean.empty() || utf16Length(clean) > 80) {
                       sendError(res, 400, "invalidName", "The name must have 1 to 80 characters");
                       return;
                   }
                   store->exec("UPDATE users SET name = ? WHERE id = ?", {clean, caller.userId});
                   ok(res);
               }));

    // A wrong current password answers 403, never 401: the client drops its session on 401.
    http.Patch(v1 + "/profile/password", bearerBody([=](const Caller& caller, const httplib::Request&,
                                                        httplib::Response& res, const Json& body) {
                   const auto current = stringField(body, "currentPassword").value_or("");
                   const auto next = stringField(body, "newPassword");
                   const auto account = accountById(*store, caller.userId);
                   if (account && account->passwordHash && !verifyPassword(*account->passwordHash, current)) {
                       sendError(res, 403, "currentPasswordWrong", "The current password is wrong");
                       return;
                   }
                   if (!next || passwordTooShort(*next)) {
                       sendError(res, 400, "passwordTooShort", "The password needs at least 8 characters");
                       return;
                   }
                   store->exec("UPDATE users SET password_hash = ? WHERE id = ?",
                               {hashPassword(*next), caller.userId});
                   // Other sign-ins end; this one goes on.
                   revokeUserSessions(*store, caller.userId, caller.family);
                   ok(res);
               }));

    http.Patch(
        v1 + "/profile/email", bearerBody([=](const Caller& caller, const httplib::Request&,
                                              httplib::Response& res, const Json& body) {
            const auto email = stringField(body, "email");
            const auto password = stringField(body, "password").value_or("");
            const auto account = accountById(*store, caller.userId);
            if (account && account->passwordHash && !verifyPassword(*account->passwordHash, password)) {
                sendError(res, 403, "currentPasswordWrong", "The current password is wrong");
                return;
            }
            const std::string clean = email ? normalisedEmail(*email) : std::string();
            if (!looksLikeEmail(clean)) {
                sendError(res, 400, "invalidEmail", "This is not an e-mail address");
                return;
            }
            const bool taken = store->transaction([=] {
                if (!store->query("SELECT 1 FROM users WHERE email = ? AND id <> ?", {clean, caller.userId})
                         .empty()) {
                    return true;
                }
                store->exec("UPDATE users SET email = ? WHERE id = ?", {clean, caller.userId});
                return false;
            });
            if (taken) {
                sendError(res, 409, "emailInUse", "An account with this e-mail already exists");
                return;
            }
            ok(res);
        }));

    http.Post(
        v1 + "/profile/delete/request",
        bearerBody([=](const Caller& caller, const httplib::Request&, httplib::Response& res, const Json&) {
            const auto account = accountById(*store, caller.userId);
            if (!account || !account->email || account->email->empty()) {
                sendError(res, 400, "noEmail", "The account has no e-mail address");
                return;
            }
            const std::string code = randomDigits(6);
            store->exec(
                "INSERT INTO deletion_codes (user_id, code_hash, expires_at, attempts) VALUES (?, ?, ?, 0)"
                " ON CONFLICT(user_id) DO UPDATE SET code_hash = excluded.code_hash, expires_at = "
                "excluded.expires_at,"
                " attempts = 0",
                {caller.userId, secretHash(code), clock->nowMs() + kDeletionCodeTtlMs});
            mailer->send("deletion", *account->email, "Confirm the deletion of your Tobrix Wallet account",
                         "Your confirmation code: " + code + "\nIt is valid for 15 minutes.\n");
            ok(res);
        }));

    http.Post(v1 + "/profile/delete/confirm", bearerBody([=](const Caller& caller, const httplib::Request&,
                                                             httplib::Response& res, const Json& body) {
                  const auto code = stringField(body, "code").value_or("");
                  const std::int64_t now = clock->nowMs();
                  const std::string outcome = store->transaction([=]() -> std::string {
                      const auto rows = store->query(
                          "SELECT code_hash, expires_at, attempts FROM deletion_codes WHERE user_id = ?",
                          {caller.userId});
                      if (rows.empty()) {
                          return "invalidCode";
                      }
                      if (integer(rows[0][1]) <= now || integer(rows[0][2]) >= kMaxCodeAttempts) {
                          store->exec("DELETE FROM deletion_codes WHERE user_id = ?", {caller.userId});
                          return "expiredCode";
                      }
                      if (!sameSecret(text(rows[0][0]), secretHash(code))) {
                          store->exec("UPDATE deletion_codes SET attempts = attempts + 1 WHERE user_id = ?",
                                      {caller.userId});
                          return "invalidCode";
                      }
                      store->exec("DELETE FROM deletion_codes WHERE user_id = ?", {caller.userId});
                      store->exec("UPDATE users SET deletion_scheduled_at = ? WHERE id = ?",
                                  {now + kDeletionGraceMs, caller.userId});
                      return {};
                  });
                  if (!outcome.empty()) {
                      sendError(res, 400, outcome,
                                outcome == "expiredCode" ? "The code has expired" : "The code is wrong");
                      return;
                  }
                  ok(res);
              }));

    http.Post(v1 + "/profile/delete/cancel", [=](const httplib::Request& req, httplib::Response& res) {
        const auto caller = requireCaller(*store, req, res, clock->nowMs());
        if (!caller) {
            return;
        }
        store->exec("UPDATE users SET deletion_scheduled_at = NULL WHERE id = ?", {caller->userId});
        ok(res);
    });

    // ---- settings ------------------------------------------------------------------------------

    http.Patch(
        v1 + "/settings/preferences", bearerBody([=](const Caller& caller, const httplib::Request&,
                                                     httplib::Response& res, const Json& body) {
            // Check every given member first, so a refused update changes nothing.
            std::vector<std::pair<std::string, SqlValue>> sets;
            const auto given = [=](const char* key) { return body.contains(key) && !body[key].is_null(); };
            if (given("locale")) {
                const auto v = stringField(body, "locale");
                if (!v || !validLocale(*v)) {
                    sendError(res, 400, "invalid", "Unknown locale");
                    return;
                }
                sets.emplace_back("locale", *v);
            }
            if (given("theme")) {
                const auto v = stringField(body, "theme");
                if (!v || (*v != "system" && *v != "light" && *v != "dark")) {
                    sendError(res, 400, "invalid", "Unknown theme");
                    return;
                }
                sets.emplace_back("theme", *v);
            }
            if (given("hiddenNavItems")) {
                const auto v = stringField(body, "hiddenNavItems");
                if (!v || !std::regex_match(*v, std::regex("^[A-Za-z0-9_,-]{0,200}$"))) {
                    sendError(res, 400, "invalid", "hiddenNavItems must be comma-separated ids");
                    return;
                }
                sets.emplace_back("hidden_nav_items", *v);
            }
            if (given("country")) {
                const auto v = stringField(body, "country");
                if (!v || !std::regex_match(*v, std::regex("^[A-Za-z]{2}$"))) {
                    sendError(res, 400, "invalid", "Unknown country");
                    return;
                }
                sets.emplace_back("country", std::string{static_cast<char>(std::toupper((*v)[0])),
                                                         static_cast<char>(std::toupper((*v)[1]))});
            }
            std::optional<bool> onboarded;
            if (given("onboarded")) {
                if (!body["onboarded"].is_boolean()) {
                    sendError(res, 400, "invalid", "onboarded must be a boolean");
                    return;
                }
                onboarded = body["onboarded"].get<bool>();
            }
            store->transaction([=] {
                for (const auto& [column, value] : sets) {
                    // Column names come from the fixed list above, never from the request.
                    store->exec("UPDATE users SET " + column + " = ? WHERE id = ?", {value, caller.userId});
                }
                if (onboarded == true) {
                    store->exec("UPDATE users SET onboarded_at = ? WHERE id = ? AND onboarded_at IS NULL",
                                {clock->nowMs(), caller.userId});
                } else if (onboarded == false) {
                    store->exec("UPDATE users SET onboarded_at = NULL WHERE id = ?", {caller.userId});
                }
            });
            ok(res);
        }));

    http.Patch(v1 + "/settings/currencies", bearerBody([=](const Caller& caller, const httplib::Request&,
                                                           httplib::Response& res, const Json& body) {
                   const auto it = body.find("codes");
                   if (it == body.end() || !it->is_array() || it->empty()) {
                       sendError(res, 400, "invalid", "codes must be a non-empty list");
                       return;
                   }
                   std::string joined;
                   std::vector<std::string> seen;
                   static const std::regex code("^[A-Z]{3}$");
                   for (const auto& value : *it) {
                       if (!value.is_string() || !std::regex_match(value.get<std::string>(), code)) {
                           sendError(res, 400, "invalid", "Every code must be three capital letters");
                           return;
                       }
                       const auto c = value.get<std::string>();
                       if (std::find(seen.begin(), seen.end(), c) != seen.end()) {
                           continue;
                       }
                       seen.push_back(c);
                       joined += (joined.empty() ? "" : ",") + c;
                   }
                   store->exec("UPDATE users SET currencies = ? WHERE id = ?", {joined, caller.userId});
                   ok(res);
               }));

    http.Patch(
        v1 + "/settings/pdf", bearerBody([=](const Caller& caller, const httplib::Request&,
                                             httplib::Response& res, const Json& body) {
            std::vector<std::pair<std::string, std::int64_t>> sets;
            for (const auto& [key, column] :
                 {std::pair{"padTop", "pdf_pad_top"}, std::pair{"padBottom", "pdf_pad_bottom"}}) {
                if (!body.contains(key) || body[key].is_null()) {
                    continue;
                }
                if (!body[key].is_number()) {
                    sendError(res, 400, "invalid", std::string(key) + " must be a number");
                    return;
                }
                const auto value = static_cast<std::int64_t>(body[key].get<double>());
                if (value < 0 || value > 100) {
                    sendError(res, 400, "invalid", std::string(key) + " must be between 0 and 100 mm");
                    return;
                }
                sets.emplace_back(column, value);
            }
            for (const auto& [column, value] : sets) {
                store->exec("UPDATE users SET " + column + " = ? WHERE id = ?", {value, caller.userId});
            }
            ok(res);
        }));

    http.Get(v1 + "/settings/pdf/background", [=](const httplib::Request& req, httplib::Response& res) {
        const auto caller = requireCaller(*store, req, res, clock->nowMs());
        if (!caller) {
            return;
        }
        const auto rows =
            store->query("SELECT data_uri FROM pdf_backgrounds WHERE user_id = ?", {caller->userId});
        Json data = Json::object();
        data["background"] = rows.empty() ? Json(nullptr) : Json(text(rows[0][0]));
        sendData(res, data);
    });

    http.Put(
        v1 + "/settings/pdf/background", bearerBody([=](const Caller& caller, const httplib::Request&,
                                                        httplib::Response& res, const Json& body) {
            const auto background = stringField(body, "background");
            static const std::regex dataUri("^data:image/(png|jpeg|jpg);base64,[A-Za-z0-9+/=\\r\\n]+$");
            if (!background || background->size() > kMaxBackgroundBytes ||
                !std::regex_match(*background, dataUri)) {
                sendError(res, 400, "invalidImage",
                          "The background must be a PNG or JPEG data URI of at most 8 MB");
                return;
            }
            const std::string key = randomHex(16);
            store->transaction([=] {
                store->exec(
                    "INSERT INTO pdf_backgrounds (user_id, key, data_uri) VALUES (?, ?, ?)"
                    " ON CONFLICT(user_id) DO UPDATE SET key = excluded.key, data_uri = excluded.data_uri",
                    {caller.userId, key, *background});
                store->exec("UPDATE users SET pdf_bg_key = ? WHERE id = ?", {key, caller.userId});
            });
            Json data = Json::object();
            data["ok"] = true;
            data["key"] = key;
            sendData(res, data);
        }));

    http.Delete(v1 + "/settings/pdf/background", [=](const httplib::Request& req, httplib::Response& res) {
        const auto caller = requireCaller(*store, req, res, clock->nowMs());
        if (!caller) {
            return;
        }
        store->transaction([=] {
            store->exec("DELETE FROM pdf_backgrounds WHERE user_id = ?", {caller->userId});
            store->exec("UPDATE users SET pdf_bg_key = NULL WHERE id = ?", {caller->userId});
        });
        ok(res);
    });

    // ---- push ----------------------------------------------------------------------------------

    http.Post(
        v1 + "/push/register", bearerBody([=](const Caller& caller, const httplib::Request&,
                                              httplib::Response& res, const Json& body) {
            const auto token = stringField(body, "token");
            if (!token || token->empty() || token->size() > 4096) {
                sendError(res, 400, "invalid", "token is required");
                return;
            }
            // A device token moves to whoever registered it last.
            store->exec(
                "INSERT INTO push_tokens (token, user_id, platform, created_at) VALUES (?, ?, ?, ?)"
                " ON CONFLICT(token) DO UPDATE SET user_id = excluded.user_id, platform = excluded.platform",
                {*token, caller.userId, orNull(stringField(body, "platform")), clock->nowMs()});
            ok(res);
        }));

    http.Post(
        v1 + "/push/unregister", bearerBody([=](const Caller& caller, const httplib::Request&,
                                                httplib::Response& res, const Json& body) {
            const auto token = stringField(body, "token");
            if (!token) {
                sendError(res, 400, "invalid", "token is required");
                return;
            }
            store->exec("DELETE FROM push_tokens WHERE token = ? AND user_id = ?", {*token, caller.userId});
            ok(res);
        }));
}

std::string requestOrigin(const httplib::Request& req) {
    const std::string host = req.get_header_value("Host");
    static const std::regex safeHost("^[A-Za-z0-9.:\\[\\]-]{1,255}$");
    return "http://" + (std::regex_match(host, safeHost) ? host : std::string("127.0.0.1"));
}

}  // namespace tobrix::server
