#include <regex>

#include "server/src/auth.h"
#include "server/src/envelope.h"
#include "server/src/route_groups.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

constexpr std::int64_t kInviteTtlMs = 14LL * 24 * 60 * 60 * 1000;

struct Invite {
    std::string token;
    std::string code;
    std::string inviterId;
    std::optional<std::string> groupId;
    std::optional<std::string> walletId;
    std::optional<std::string> placeholderUserId;
    bool singleUse = false;
    std::int64_t expiresAt = 0;
    std::optional<std::string> acceptedBy;

    // "group", "wallet", "placeholder", or "friend" for an invitation to become the inviter's friend.
    std::string kind() const {
        return groupId ? "group" : walletId ? "wallet" : placeholderUserId ? "placeholder" : "friend";
    }
    std::string targetId() const {
        return groupId ? *groupId : walletId ? *walletId : placeholderUserId.value_or("");
    }
};

const char* kInviteColumns =
    "SELECT token, code, inviter_id, group_id, wallet_id, placeholder_user_id, single_use, expires_at, "
    "accepted_by"
    " FROM invites";

Invite readInvite(const SqlRow& r) {
    return Invite{text(r[0]),    text(r[1]),         text(r[2]),    optText(r[3]), optText(r[4]),
                  optText(r[5]), integer(r[6]) != 0, integer(r[7]), optText(r[8])};
}

// A link token as issued, or a typed code (any case, blanks around it).
std::optional<Invite> findInvite(Store& store, const std::string& tokenOrCode) {
    auto rows = store.query(std::string(kInviteColumns) + " WHERE token = ?", {tokenOrCode});
    if (rows.empty()) {
        std::string code = trimmed(tokenOrCode);
        std::transform(code.begin(), code.end(), code.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
        rows = store.query(std::string(kInviteColumns) + " WHERE code = ?", {code});
    }
    if (rows.empty()) {
        return std::nullopt;
    }
    return readInvite(rows[0]);
}

std::optional<std::string> optionalText(const Json& body, const char* key, bool& wrongType) {
    if (!body.contains(key) || body[key].is_null()) {
        return std::nullopt;
    }
    if (!body[key].is_string()) {
        wrongType = true;
        return std::nullopt;
    }
    auto value = body[key].get<std::string>();
    return value.empty() ? std::nullopt : std::optional(value);
}

}  // namespace

void registerInviteRoutes(StandInServer& server) {
    auto& http = server.http();
    StandInServer* self = &server;
    const std::string v1 = "/api/v1";

    http.Post(v1 + "/invites", [self](const httplib::Request& req, httplib::Response& res) {
        Store& store = self->store();
        const std::int64_t now = self->clock().nowMs();
        const auto caller = requireCaller(store, req, res, now);
        if (!caller) {
            return;
        }
        const auto body = bodyJson(req);
        if (!body || !body->is_object()) {
            sendError(res, 400, "invalidBody", "The body must be a JSON object");
            return;
        }
        bool wrongType = false;
        const auto groupId = optionalText(*body, "groupId", wrongType);
        const auto walletId = optionalText(*body, "walletId", wrongType);
        const auto placeholderId = optionalText(*body, "placeholderUserId", wrongType);
        const auto email = optionalText(*body, "email", wrongType);
        const auto viewScope = optionalText(*body, "viewScope", wrongType);
        const auto inviteeName = optionalText(*body, "inviteeName", wrongType);
        const std::string locale = stringField(*body, "locale").value_or("en");
        if (wrongType ||
            int(groupId.has_value()) + int(walletId.has_value()) + int(placeholderId.has_value()) > 1) {
            sendError(res, 400, "invalid",
                      "An invitation names at most one of group, wallet and placeholder");
            return;
        }
        if (viewScope && *viewScope != "all" && *viewScope != "mine") {
            sendError(res, 400, "invalid", "viewScope must be all or mine");
            return;
        }
        std::optional<std::string> cleanEmail;
        if (email) {
            cleanEmail = lowerAscii(trimmed(*email));
            if (!looksLikeEmail(*cleanEmail)) {
                sendError(res, 400, "invalidEmail", "This is not an e-mail address");
                return;
            }
        }
        Invite draft;
        draft.groupId = groupId;
        draft.walletId = walletId;
        draft.placeholderUserId = placeholderId;
        const std::string kind = draft.kind();
        if (kind != "friend") {
            if (const Refusal refusal =
                    self->hooks().mayInvite(store, caller->userId, kind, draft.targetId())) {
                sendError(res, refusal.status, refusal.code, refusal.message);
                return;
            }
        }
        // Mailed and placeholder invitations stand for one person; a shared group or wallet link may
        // be used by several until it expires.
        const bool singleUse = cleanEmail.has_value() || kind == "placeholder" || kind == "friend";
        const std::string token = randomToken(24);
        std::string code;
        for (int attempt = 0; attempt < 8; ++attempt) {
            code = randomCode(7);
            if (store.query("SELECT 1 FROM invites WHERE code = ?", {code}).empty()) {
                break;
            }
        }
        const std::string cleanLocale =
            std::regex_match(locale, std::regex("^[a-z]{2,3}([-_][A-Za-z0-9]{2,8})?$")) ? locale : "en";
        store.exec(
            "INSERT INTO invites (token, code, inviter_id, group_id, wallet_id, placeholder_user_id, email, "
            "locale,"
            " view_scope, invitee_name, single_use, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?)",
            {token, code, caller->userId, orNull(groupId), orNull(walletId), orNull(placeholderId),
             orNull(cleanEmail), cleanLocale, orNull(viewScope), orNull(inviteeName),
             std::int64_t(singleUse ? 1 : 0), now, now + kInviteTtlMs});
        const std::string url = requestOrigin(req) + "/" + cleanLocale + "/invite/" + token;

        Json data = Json::object();
        data["token"] = token;
        data["code"] = code;
        data["url"] = url;
        if (cleanEmail) {
            const auto inviter = store.query("SELECT name, email FROM users WHERE id = ?", {caller->userId});
            const std::string inviterName = inviter.empty()
                                                ? std::string("Someone")
                                                : optText(inviter[0][0]).value_or(text(inviter[0][1]));
            try {
                self->mailer().send(
                    "invite", *cleanEmail, inviterName + " invites you to Tobrix Wallet",
                    "Open this link to join:\n" + url + "\n\nOr type this code in the app: " + code + "\n");
                data["emailSent"] = true;
            } catch (const std::exception&) {
                data["emailSent"] = false;
                data["emailFailed"] = true;
            }
        }
        if (kind == "wallet") {
            self->events().publish({caller->userId},
                                   ChangeEvent{"wallet.invite", std::nullopt, walletId, caller->userId,
                                               std::string("wallet"), walletId});
        }
        sendData(res, data, 201);
    });

    // Read without credentials: an invitation link is opened before anyone signs in.
    http.Get(R"(/api/v1/invites/([^/]+))", [self](const httplib::Request& req, httplib::Response& res) {
        Store& store = self->store();
        const std::string token = req.matches[1];
        if (token == "accept") {
            sendError(res, 405, "methodNotAllowed", "Use POST");
            return;
        }
        const auto invite = findInvite(store, token);
        Json data = Json::object();
        data["status"] = "invalid";
        data["inviterName"] = nullptr;
        data["groupId"] = nullptr;
        data["groupName"] = nullptr;
        data["walletId"] = nullptr;
        data["walletName"] = nullptr;
        if (invite) {
            const auto kind = invite->kind();
            std::optional<std::string> targetName;
            if (kind == "group" || kind == "wallet") {
                targetName = self->hooks().targetName(store, kind, invite->targetId());
            }
            if ((kind == "group" || kind == "wallet") && !targetName) {
                data["status"] = "invalid";  // the group or wallet is gone
            } else if (invite->singleUse && invite->acceptedBy) {
                data["status"] = "used";
            } else if (invite->expiresAt <= self->clock().nowMs()) {
                data["status"] = "expired";
            } else {
                data["status"] = "valid";
            }
            const auto inviter = store.query("SELECT name FROM users WHERE id = ?", {invite->inviterId});
            data["inviterName"] = inviter.empty() ? Json(nullptr) : jsonOrNull(inviter[0][0]);
            if (kind == "group") {
                data["groupId"] = *invite->groupId;
                data["groupName"] = targetName ? Json(*targetName) : Json(nullptr);
            } else if (kind == "wallet") {
                data["walletId"] = *invite->walletId;
                data["walletName"] = targetName ? Json(*targetName) : Json(nullptr);
            }
        }
        sendData(res, data);
    });

    http.Post(v1 + "/invites/accept", [self](const httplib::Request& req, httplib::Response& res) {
        Store& store = self->store();
        const std::int64_t now = self->clock().nowMs();
        const auto caller = requireCaller(store, req, res, now);
        if (!caller) {
            return;
        }
        const auto body = bodyJson(req);
        const auto token = body ? stringField(*body, "token") : std::nullopt;
        if (!token || token->empty()) {
            sendError(res, 400, "invalidBody", "token is required");
            return;
        }
        struct Outcome {
            Refusal refusal;
            Invite invite;
        };
        const Outcome outcome = store.transaction([&]() -> Outcome {
            const auto invite = findInvite(store, *token);
            if (!invite) {
                return {{404, "invalidInvite", "This invitation does not exist"}, {}};
            }
            if (invite->singleUse && invite->acceptedBy) {
                return {{409, "inviteUsed", "This invitation has already been used"}, *invite};
            }
            // The client shows its "expired" text for this code.
            if (invite->expiresAt <= now) {
                return {{410, "expiredReset", "This invitation has expired"}, *invite};
            }
            if (invite->inviterId == caller->userId) {
                return {{400, "ownInvite", "This is your own invitation"}, *invite};
            }
            const auto kind = invite->kind();
            if ((kind == "group" || kind == "wallet") &&
                !self->hooks().targetName(store, kind, invite->targetId())) {
                return {{404, "invalidInvite", "The group or wallet no longer exists"}, *invite};
            }
            self->hooks().join(store, caller->userId, invite->inviterId, kind, invite->targetId());
            store.exec("UPDATE invites SET accepted_by = ?, accepted_at = ? WHERE token = ?",
                       {caller->userId, now, invite->token});
            return {{}, *invite};
        });
        if (outcome.refusal) {
            sendError(res, outcome.refusal.status, outcome.refusal.code, outcome.refusal.message);
            return;
        }
        const Invite& invite = outcome.invite;
        auto audience = self->hooks().audience(store, invite.kind(), invite.targetId());
        audience.push_back(invite.inviterId);
        audience.push_back(caller->userId);
        self->events().publish(audience, ChangeEvent{"invite.accepted", invite.groupId, invite.walletId,
                                                     caller->userId, std::nullopt, std::nullopt});
        Json data = Json::object();
        data["ok"] = true;
        data["groupId"] = invite.groupId ? Json(*invite.groupId) : Json(nullptr);
        data["walletId"] = invite.walletId ? Json(*invite.walletId) : Json(nullptr);
        sendData(res, data);
    });
}

}  // namespace tobrix::server
