// The stand-in sign-in provider's browser pages and token endpoint, and the exchange of its id
// token for a session.
#include <regex>
#include <string>

#include "core/src/util/uuid.h"
#include "server/src/envelope.h"
#include "server/src/handlers.h"
#include "server/src/social_sign_in.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

// Hands out the provider by reference and answers 404 when the server has none. The dereference at
// the end counts on refuse not returning.
SocialSignIn& provider(const Call& c) {
    SocialSignIn* p = c.server.socialSignIn();
    if (p == nullptr) {
        refuse(404, "notFound", "No sign-in provider runs here");
    }
    return *p;
}

// Both kinds of quote are escaped as well as the angle brackets, so the result fits in element
// text and in a quoted attribute. Each character is looked at once, so an ampersand added here is
// not escaped again: R&D becomes R&amp;D.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// The title is escaped here but the body goes in as markup, so callers must run request values in
// it through escapeHtml first. The policy header allows inline styles and no scripts, and no-store
// keeps pages that carry request parameters out of caches.
void page(Call& c, int status, const std::string& title, const std::string& body) {
    c.res.status = status;
    c.res.set_header("Cache-Control", "no-store");
    c.res.set_header("X-Frame-Options", "DENY");
    c.res.set_header("Content-Security-Policy",
                     "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
    c.res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
                          "</title><style>body{font-family:sans-serif;max-width:28em;margin:4em auto}"
                          "label{display:block;margin:.8em 0}input{width:100%;padding:.4em}"
                          "button{margin:1em .5em 0 0;padding:.5em 1.2em}</style></head><body><h1>" +
                          escapeHtml(title) + "</h1>" + body + "</body></html>",
                      "text/html; charset=utf-8");
}

// The parameters of an authorization request, each checked; the reason of the first that fails.
struct Authorization {
    std::string clientId;
    std::string redirectUri;
    std::string challenge;
    std::string state;
};

std::string param(const Call& c, const char* key) {
    return c.req.has_param(key) ? c.req.get_param_value(key) : std::string();
}

// Returns the parsed request, or the reason as a string for the first rule it breaks. Callers show
// that reason on a page and do not redirect, since redirect_uri itself may be what failed.
std::variant<Authorization, std::string> checkAuthorization(const Call& c) {
    static const std::regex loopback("^http://127\\.0\\.0\\.1:([1-9][0-9]{0,4})$");
    static const std::regex challenge("^[A-Za-z0-9_-]{43}$");
    Authorization a{param(c, "client_id"), param(c, "redirect_uri"), param(c, "code_challenge"),
                    param(c, "state")};
    std::smatch port;
    if (a.clientId != provider(c).clientId()) {
        return std::string("client_id is not a client of this provider");
    }
    // The pattern allows one to five digits without a leading zero, so stoi cannot overflow and
    // port 0 is out; 99999 matches it and is then stopped by the upper bound.
    if (!std::regex_match(a.redirectUri, port, loopback) || std::stoi(port.str(1)) > 65535) {
        return std::string("redirect_uri must be http://127.0.0.1:<port>");
    }
    if (param(c, "response_type") != "code") {
        return std::string("response_type must be code");
    }
    // Padding with spaces makes the search match a whole word: "openid email" passes, "openidx"
    // does not.
    const std::string scope = " " + param(c, "scope") + " ";
    if (scope.find(" openid ") == std::string::npos) {
        return std::string("scope must include openid");
    }
    // An S256 challenge is a SHA-256 digest in base64url without padding: 256 bits at 6 per
    // character need 43 characters.
    if (param(c, "code_challenge_method") != "S256" || !std::regex_match(a.challenge, challenge)) {
        return std::string("an S256 code_challenge is required");
    }
    if (a.state.empty() || a.state.size() > 512) {
        return std::string("state is required");
    }
    return a;
}

// The redirect back to the app, with its parameters URL-encoded.
void redirect(Call& c, const Authorization& a,
              const std::vector<std::pair<std::string, std::string>>& params) {
    // checkAuthorization admits only a redirect address without path or query, so the question
    // mark can simply be appended. A cancelled sign-in with state xyz ends in
    // ?error=access_denied&state=xyz.
    std::string location = a.redirectUri + "?";
    for (std::size_t i = 0; i < params.size(); ++i) {
        location +=
            (i ? "&" : "") + params[i].first + "=" + httplib::detail::encode_query_param(params[i].second);
    }
    c.res.status = 302;
    c.res.set_header("Location", location);
    c.res.set_header("Cache-Control", "no-store");
}

// Fills in the response and returns, unlike refuse, so the caller has to return right after it.
void oauthError(Call& c, int status, const char* error, const std::string& description) {
    Json body = Json::object();
    body["error"] = error;
    body["error_description"] = description;
    c.res.status = status;
    c.res.set_header("Cache-Control", "no-store");
    c.res.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace

void oauthAuthorizeForm(Call& c) {
    const auto checked = checkAuthorization(c);
    if (const auto* reason = std::get_if<std::string>(&checked)) {
        page(c, 400, "Sign-in request refused", "<p>" + escapeHtml(*reason) + "</p>");
        return;
    }
    // The form carries the seven request parameters along as hidden fields, because this handler
    // stores nothing that the decision could look up later.
    std::string hidden;
    for (const char* key : {"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                            "code_challenge_method", "state"}) {
        hidden += "<input type=\"hidden\" name=\"" + std::string(key) + "\" value=\"" +
                  escapeHtml(param(c, key)) + "\">";
    }
    page(c, 200, "Sign in as",
         "<p>The stand-in provider signs you in as whoever you name here.</p>"
         "<form method=\"post\" action=\"/oauth/authorize\">" +
             hidden +
             "<label>E-mail <input type=\"email\" name=\"email\" required autofocus></label>"
             "<label>Name <input type=\"text\" name=\"name\" maxlength=\"80\"></label>"
             "<button type=\"submit\" name=\"decision\" value=\"continue\">Continue</button>"
             "<button type=\"submit\" name=\"decision\" value=\"cancel\" formnovalidate>Cancel</button>"
             "</form>");
}

void oauthAuthorizeDecision(Call& c) {
    // The hidden fields come back from the browser and may have changed, so they pass the same
    // checks again before a code is issued or a redirect is sent.
    const auto checked = checkAuthorization(c);
    if (const auto* reason = std::get_if<std::string>(&checked)) {
        page(c, 400, "Sign-in request refused", "<p>" + escapeHtml(*reason) + "</p>");
        return;
    }
    const Authorization& a = std::get<Authorization>(checked);
    // Any value but continue, a missing one included, counts as cancelling. This comes before the
    // e-mail check, so Cancel works on an empty form.
    if (param(c, "decision") != "continue") {
        redirect(c, a, {{"error", "access_denied"}, {"state", a.state}});
        return;
    }
    const std::string email = canonicalEmail(param(c, "email"));
    std::string name = trimmed(param(c, "name"));
    if (!looksLikeEmail(email) || utf16Length(name) > 80 || hasControlCharacter(name)) {
        page(c, 400, "Sign-in request refused",
             "<p>Give an e-mail address and a name of at most 80 characters.</p>");
        return;
    }
    if (name.empty()) {
        name = email.substr(0, email.find('@'));
    }
    // The code is tied to the client, redirect address and challenge seen here; oauthToken
    // compares all three when the code is exchanged.
    const std::string code = provider(c).issueCode(
        PendingCode{a.clientId, a.redirectUri, a.challenge, email, name, c.now + SocialSignIn::kCodeTtlMs});
    redirect(c, a, {{"code", code}, {"state", a.state}});
}

void oauthToken(Call& c) {
    SocialSignIn& p = provider(c);
    const auto field = [&](const char* key) {
        return c.req.has_param(key) ? c.req.get_param_value(key) : "";
    };
    if (c.req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
        oauthError(c, 400, "invalid_request", "The request must be a form");
        return;
    }
    if (field("grant_type") != "authorization_code") {
        oauthError(c, 400, "unsupported_grant_type", "Only authorization_code is supported");
        return;
    }
    // These checks come before redeem, so a form with a missing field does not use up the code.
    for (const char* key : {"code", "code_verifier", "client_id", "redirect_uri"}) {
        if (field(key).empty()) {
            oauthError(c, 400, "invalid_request", std::string(key) + " is required");
            return;
        }
    }
    // The code is spent by this request whatever else is wrong with it.
    const auto pending = p.redeem(field("code"), c.now);
    // The test for an empty result must stay first, because the others read pending. All
    // mismatches share one answer, so the reply does not tell which value was wrong.
    if (!pending || pending->clientId != field("client_id") ||
        pending->redirectUri != field("redirect_uri") ||
        pkceChallenge(field("code_verifier")) != pending->challenge) {
        oauthError(c, 400, "invalid_grant", "The code, its verifier, client or redirect do not match");
        return;
    }
    Json body = Json::object();
    // googleSignIn verifies against the same public origin and client id, so the two handlers must
    // keep using the same values.
    body["id_token"] =
        p.idToken(c.server.publicOrigin(), pending->clientId, pending->email, pending->name, c.now);
    body["token_type"] = "Bearer";
    body["expires_in"] = SocialSignIn::kIdTokenTtlSeconds;
    c.res.status = 200;
    c.res.set_header("Cache-Control", "no-store");
    c.res.set_content(body.dump(), "application/json; charset=utf-8");
}

// Verifies and spends the id token, then finds or creates the account by e-mail address and starts
// a session for it. A body that is no JSON object or lacks idToken ends in the same refusal as a
// token that fails verification.
void googleSignIn(Call& c) {
    SocialSignIn* p = c.server.socialSignIn();
    if (p == nullptr) {
        refuse(501, "socialSignInDisabled", "Social sign-in is not enabled on this server");
    }
    // Never 401: the client ends a session on it.
    const auto body = bodyJson(c.req);
    const auto token = body && body->is_object() ? stringField(*body, "idToken") : std::nullopt;
    const auto claims =
        token ? p->verify(*token, c.server.publicOrigin(), p->clientId(), c.now) : std::nullopt;
    if (!claims || !p->spend(*claims, c.now)) {
        refuse(400, "invalidIdToken", "The id token is not valid");
    }
    const std::string email = canonicalEmail(claims->email);
    if (!looksLikeEmail(email)) {
        refuse(400, "invalidIdToken", "The id token names no usable e-mail address");
    }
    purgeDueDeletions(c.store, c.now);
    const std::string id = c.store.transaction([&] {
        // Placeholder people do not count as accounts. An account that already has the address is
        // marked as linked and keeps its id and name; otherwise a new one is made from the claims.
        const auto rows =
            c.store.query("SELECT id FROM users WHERE email = ? AND is_placeholder = 0", {email});
        if (!rows.empty()) {
            const std::string known = text(rows[0][0]);
            c.store.exec("UPDATE users SET google_linked = 1, last_login_at = ? WHERE id = ?",
                         {c.now, known});
            return known;
        }
        const std::string made = core::toStdString(core::uuidV4());
        c.store.exec(
            "INSERT INTO users (id, email, name, google_linked, created_at, last_login_at, pdf_pad_top,"
            " pdf_pad_bottom) VALUES (?, ?, ?, 1, ?, ?, 22, 22)",
            {made, email, claims->name.empty() ? SqlValue(nullptr) : SqlValue(claims->name), c.now, c.now});
        return made;
    });
    c.reply(authResponse(c.store, id, startSession(c.store, id, c.now)));
}

}  // namespace tobrix::server
