/*
 * Issues invitations, shows what one leads to before sign-in, and lets a signed-in user accept
 * one. An invitation is a row in the invites table that can be found by a long link token or a
 * short typed code. Its kind is not stored but worked out from which target column is set, and
 * that kind decides the permission check, the lookups and the join. Creating writes the row,
 * previewing only reads it, and accepting repeats the preview's checks as refusals before it joins
 * the user and marks the row. What a group or wallet is, and who may join it, is left to the
 * server's hooks.
 */
#include <regex>

#include "api/src/dto/requests_records.h"
#include "server/src/handlers.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

// Fourteen days, 1,209,600,000 ms, added to the creation time to give expires_at.
constexpr std::int64_t kInviteTtlMs = 14LL * 24 * 60 * 60 * 1000;

// One row of invites. At most one of the three target ids is set, which createInvite enforces
// before it inserts. The members stand in the order of the columns in kInviteColumns, because
// readInvite fills them by position.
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
    std::string viewScope = "all";  // what a wallet invitation grants

    // "group", "wallet", "placeholder", or "friend" for an invitation to become the inviter's friend.
    std::string kind() const {
        // The first id that is set decides; with none set it is a friend invitation. targetId()
        // tests in the same order, so the two always speak of the same target.
        return groupId ? "group" : walletId ? "wallet" : placeholderUserId ? "placeholder" : "friend";
    }
    // Empty for a friend invitation, which has no target besides the inviter; the join and
    // audience hooks are then called with that empty id.
    std::string targetId() const {
        return groupId ? *groupId : walletId ? *walletId : placeholderUserId.value_or("");
    }
};

// The column order is a contract with readInvite: a new column must be added in both and in Invite
// at the same position. COALESCE turns a row without a view scope into "all".
const char* kInviteColumns =
    "SELECT token, code, inviter_id, group_id, wallet_id, placeholder_user_id, single_use, expires_at, "
    "accepted_by, COALESCE(view_scope, 'all')"
    " FROM invites";

Invite readInvite(const SqlRow& r) {
    return Invite{text(r[0]),    text(r[1]),         text(r[2]),    optText(r[3]), optText(r[4]),
                  optText(r[5]), integer(r[6]) != 0, integer(r[7]), optText(r[8]), text(r[9])};
}

// A link token as issued, or a typed code (any case, blanks around it).
std::optional<Invite> findInvite(Store& store, const std::string& tokenOrCode) {
    // The token is compared exactly as given, since changing its case would make it a different
    // token. Only when no row has it is the text tidied and tried as a code, so " ab3k " is looked
    // up as "AB3K".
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

// A text that is there and not empty.
std::optional<std::string> given(const std::optional<QString>& value) {
    // Treats an empty string like a missing field, so that "" neither counts as a chosen target
    // nor ends up in the table as an id.
    return value && !value->isEmpty() ? utf8(value) : std::nullopt;
}

}  // namespace

// All checks come before the insert, so a refused request leaves no row behind. The mail and the
// change event follow it, as they concern an invitation that already exists.
void createInvite(Call& c) {
    const auto in = c.body<api::InviteCreate>({400, "invalid"});
    const auto groupId = given(in.groupId());
    const auto walletId = given(in.walletId());
    const auto placeholderId = given(in.placeholderUserId());
    const auto email = given(in.email());
    const auto viewScope = given(in.viewScope());
    const auto inviteeName = given(in.inviteeName());
    const std::string locale = utf8(in.locale());
    if (int(groupId.has_value()) + int(walletId.has_value()) + int(placeholderId.has_value()) > 1) {
        refuse(400, "invalid", "An invitation names at most one of group, wallet and placeholder");
    }
    if (viewScope && *viewScope != "all" && *viewScope != "mine") {
        refuse(400, "invalid", "viewScope must be all or mine");
    }
    std::optional<std::string> cleanEmail;
    if (email) {
        cleanEmail = canonicalEmail(*email);
        if (!looksLikeEmail(*cleanEmail)) {
            refuse(400, "invalidEmail", "This is not an e-mail address");
        }
    }
    // The draft exists only to get the kind from the same rule that later reads the stored row.
    Invite draft;
    draft.groupId = groupId;
    draft.walletId = walletId;
    draft.placeholderUserId = placeholderId;
    const std::string kind = draft.kind();
    if (kind != "friend") {
        c.server.hooks().mayInvite(c.store, c.me, kind, draft.targetId());
    }
    // Mailed and placeholder invitations stand for one person; a shared group or wallet link may
    // be used by several until it expires.
    const bool singleUse = cleanEmail.has_value() || kind == "placeholder" || kind == "friend";
    const std::string token = randomToken(24);
    std::string code;
    for (int attempt = 0; attempt < 8; ++attempt) {
        code = randomCode(7);
        if (c.store.query("SELECT 1 FROM invites WHERE code = ?", {code}).empty()) {
            break;
        }
    }
    // The locale becomes a path segment of the link, so only a plain language tag gets through:
    // "pt-BR" is kept, while "EN" or "en/x" falls back to "en".
    const std::string cleanLocale =
        std::regex_match(locale, std::regex("^[a-z]{2,3}([-_][A-Za-z0-9]{2,8})?$")) ? locale : "en";
    c.store.exec(
        "INSERT INTO invites (token, code, inviter_id, group_id, wallet_id, placeholder_user_id, email, "
        "locale,"
        " view_scope, invitee_name, single_use, created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, "
        "?, ?, ?)",
        {token, code, c.me, orNull(groupId), orNull(walletId), orNull(placeholderId), orNull(cleanEmail),
         cleanLocale, orNull(viewScope), orNull(inviteeName), std::int64_t(singleUse ? 1 : 0), c.now,
         c.now + kInviteTtlMs});
    const std::string url = c.server.publicOrigin() + "/" + cleanLocale + "/invite/" + token;

    Json data = Json::object();
    data["token"] = token;
    data["code"] = code;
    data["url"] = url;
    if (cleanEmail) {
        const auto inviter = c.store.query("SELECT name, email FROM users WHERE id = ?", {c.me});
        // A null name falls back to the inviter's e-mail address, and a missing user row to
        // "Someone".
        const std::string inviterName =
            inviter.empty() ? std::string("Someone") : optText(inviter[0][0]).value_or(text(inviter[0][1]));
        try {
            c.server.mailer().send(
                "invite", *cleanEmail, inviterName + " invites you to Tobrix Wallet",
                "Open this link to join:\n" + url + "\n\nOr type this code in the app: " + code + "\n");
            data["emailSent"] = true;
        } catch (const std::exception&) {
            // A failed mail does not undo the invitation: the answer is still 201 and carries the
            // link and code, so the inviter can pass them on. Without an address, neither mail
            // field appears.
            data["emailSent"] = false;
            data["emailFailed"] = true;
        }
    }
    if (kind == "wallet") {
        c.publish({c.me}, ChangeEvent{"wallet.invite", std::nullopt, walletId, c.me, std::string("wallet"),
                                      walletId});
    }
    c.reply(data, 201);
}

// Read without credentials: an invitation link is opened before anyone signs in.
void invitePreview(Call& c) {
    const std::string token = c.param(1);
    // "accept" in this place is the word of the POST route; without this check it would be looked
    // up as a token and reported as an invalid invitation.
    if (token == "accept") {
        refuse(405, "methodNotAllowed", "Use POST");
    }
    const auto invite = findInvite(c.store, token);
    Json data = Json::object();
    // Every key is set up front, so an unknown invitation gets an answer of the same shape, with
    // status "invalid" and nulls.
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
            targetName = c.server.hooks().targetName(c.store, kind, invite->targetId());
        }
        // The order sets which status wins: a missing target hides used and expired, and used
        // hides expired. An invitation is already expired at the very millisecond of expiresAt.
        if ((kind == "group" || kind == "wallet") && !targetName) {
            data["status"] = "invalid";  // the group or wallet is gone
        } else if (invite->singleUse && invite->acceptedBy) {
            data["status"] = "used";
        } else if (invite->expiresAt <= c.now) {
            data["status"] = "expired";
        } else {
            data["status"] = "valid";
        }
        const auto inviter = c.store.query("SELECT name FROM users WHERE id = ?", {invite->inviterId});
        data["inviterName"] = inviter.empty() ? Json(nullptr) : jsonOrNull(inviter[0][0]);
        if (kind == "group") {
            data["groupId"] = *invite->groupId;
            data["groupName"] = targetName ? Json(*targetName) : Json(nullptr);
        } else if (kind == "wallet") {
            data["walletId"] = *invite->walletId;
            data["walletName"] = targetName ? Json(*targetName) : Json(nullptr);
        }
    }
    c.reply(data);
}

void acceptInvite(Call& c) {
    const std::string token =
        utf8(c.body<api::InviteAccept>({400, "invalidBody", "token is required"}).token());
    if (token.empty()) {
        refuse(400, "invalidBody", "token is required");
    }
    // Lookup, checks, join and marking share one transaction, so a join is not kept without its
    // mark, nor a mark without its join. The lambda relies on refuse() not returning, as it goes
    // on to use *found.
    const Invite invite = c.store.transaction([&]() -> Invite {
        const auto found = findInvite(c.store, token);
        if (!found) {
            refuse(404, "invalidInvite", "This invitation does not exist");
        }
        // Both conditions are needed: a reusable link also has acceptedBy set after its first use,
        // yet stays open to others until it expires.
        if (found->singleUse && found->acceptedBy) {
            refuse(409, "inviteUsed", "This invitation has already been used");
        }
        // The client shows its "expired" text for this code.
        if (found->expiresAt <= c.now) {
            refuse(410, "expiredReset", "This invitation has expired");
        }
        if (found->inviterId == c.me) {
            refuse(400, "ownInvite", "This is your own invitation");
        }
        const auto kind = found->kind();
        if ((kind == "group" || kind == "wallet") &&
            !c.server.hooks().targetName(c.store, kind, found->targetId())) {
            refuse(404, "invalidInvite", "The group or wallet no longer exists");
        }
        c.server.hooks().join(c.store, c.me, found->inviterId, kind, found->targetId(), found->viewScope);
        // Uses the token of the row found, as the client may have sent the code. On a reusable
        // invitation each acceptance overwrites the one before, so the row names only the latest.
        c.store.exec("UPDATE invites SET accepted_by = ?, accepted_at = ? WHERE token = ?",
                     {c.me, c.now, found->token});
        return *found;
    });
    // Asked after the transaction, so it sees the state the join left. The inviter and the new
    // user are added by hand, so both are addressed whatever the hook returns.
    auto audience = c.server.hooks().audience(c.store, invite.kind(), invite.targetId());
    audience.push_back(invite.inviterId);
    audience.push_back(c.me);
    c.publish(audience, ChangeEvent{"invite.accepted", invite.groupId, invite.walletId, c.me, std::nullopt,
                                    std::nullopt});
    Json data = Json::object();
    data["ok"] = true;
    data["groupId"] = invite.groupId ? Json(*invite.groupId) : Json(nullptr);
    data["walletId"] = invite.walletId ? Json(*invite.walletId) : Json(nullptr);
    c.reply(data);
}

}  // namespace tobrix::server
