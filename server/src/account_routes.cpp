/*
 * Answers the requests about a user's own account: registering, signing in and out, resetting a
 * password, changing sign-in details, deletion, settings and push tokens. A handler reads its
 * typed body from the Call, checks it, changes the Store and ends with a reply; refuse() leaves
 * the handler at once, and the lines after it count on that. Where a check and a write must agree,
 * both run in one transaction, which returns its outcome so that the refusal follows after it.
 * Deletion takes several steps: a mailed code is requested, its confirmation sets a date, and
 * purgeDueDeletions, run on registration and sign-in, removes accounts whose date has come.
 */
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <tuple>

#include "api/src/dto/requests_records.h"
#include "core/src/format/currency.h"
#include "core/src/util/uuid.h"
#include "server/src/handlers.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

constexpr std::size_t kMinPassword = 8;
// One hour, which the reset mail also states in words; change both together.
constexpr std::int64_t kResetTtlMs = 60LL * 60 * 1000;
// 15 minutes, likewise repeated in the text of the deletion mail.
constexpr std::int64_t kDeletionCodeTtlMs = 15LL * 60 * 1000;
// Wrong tries a deletion code survives; confirmDeletion compares it with the stored count.
constexpr std::int64_t kMaxCodeAttempts = 5;
// Both pads are in millimetres and inclusive. The refusal in updatePdfSettings spells the two
// numbers out.
constexpr std::int64_t kMinPdfPad = 6;
constexpr std::int64_t kMaxPdfPad = 80;

const Mismatch kPasswordTooShort{400, "passwordTooShort", "The password needs at least 8 characters"};
const Mismatch kInvalidSetting{400, "invalid"};

// A password is long enough at 8 characters, counted as the client counts them.
bool passwordTooShort(const std::string& password) {
    // Counts UTF-16 units, so a character outside the basic plane counts twice: four emoji of one
    // code point each make 8 and pass.
    return utf16Length(password) < kMinPassword;
}

// Checks the shape only, not whether the language exists: "de", "pt-BR" and "zh_Hant" pass, "EN"
// and "en-" do not. requestPasswordReset puts the value into a link, so the pattern must go on
// admitting nothing that has a meaning in a URL path.
bool validLocale(const std::string& locale) {
    static const std::regex pattern("^[a-z]{2,3}([-_][A-Za-z0-9]{2,8})?$");
    return std::regex_match(locale, pattern);
}

// Two letters, upper-cased; nothing for anything else.
std::optional<std::string> regionCode(const std::string& raw) {
    static const std::regex pattern("^[A-Za-z]{2}$");
    if (!std::regex_match(raw, pattern)) {
        return std::nullopt;
    }
    // The pattern has left two ASCII letters, so toupper gets no negative char. "de" becomes "DE".
    return std::string{static_cast<char>(std::toupper(raw[0])), static_cast<char>(std::toupper(raw[1]))};
}

// "data:image/png;base64," or the JPEG form, strict Base64 with padding and nothing else, whose
// bytes begin with the signature of the type named.
bool isPngOrJpegDataUri(const std::string& text) {
    // A view into text, so an image of several megabytes is not copied before it is decoded.
    std::string_view encoded;
    bool png = false;
    for (const std::string_view head :
         {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/jpg;base64,"}) {
        if (text.starts_with(head)) {
            encoded = std::string_view(text).substr(head.size());
            png = head == "data:image/png;base64,";
            break;
        }
    }
    // Also catches text with none of the three heads, as encoded is still empty then. Padded
    // Base64 comes in groups of four characters.
    if (encoded.empty() || encoded.size() % 4 != 0) {
        return false;
    }
    // Four characters give at most three bytes. Padding makes it fewer: "iVBORw==" reserves 6 and
    // decodes to 4, which is why length trims the buffer afterwards.
    std::string bytes(encoded.size() / 4 * 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // With no characters to ignore, a line break or space stops the decoder. As an end pointer is
    // passed, sodium reports success even when it stopped early, so only the comparison with the
    // end of the input refuses trailing text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), encoded.data(),
                          encoded.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != encoded.data() + encoded.size()) {
        return false;
    }
    bytes.resize(length);
    // An image shorter than the signature gives a shorter substr, which compares unequal rather
    // than reading past the end.
    const std::string_view signature =
        png ? std::string_view("\x89PNG\r\n\x1A\n", 8) : std::string_view("\xFF\xD8\xFF", 3);
    return std::string_view(bytes).substr(0, signature.size()) == signature;
}

// Registration, sign-in, password reset and e-mail change all pass addresses through here. The
// queries compare with plain equality, so a path that skipped it could miss an existing account.
std::string normalisedEmail(const std::string& email) {
    return canonicalEmail(email);
}

// The sign-in columns of a user row; an optional is empty where the column is NULL.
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

// An "open as" session acts as the user but never changes how anyone signs in as the user.
void refuseOpenedAs(const Call& c) {
    // Called before the body is read, so such a session learns nothing about whether a password
    // was right.
    if (c.caller->impersonatedBy) {
        refuse(403, "forbidden", "A session opened by an administrator cannot change sign-in details");
    }
}

// A wrong current password answers 403, never 401: the client drops its session on 401.
void requireCurrentPassword(Store& store, const std::string& userId, const std::string& password) {
    const auto account = accountById(store, userId);
    if (account && account->passwordHash &&
        !verifyPassword(*account->passwordHash, password, Work::signedIn)) {
        refuse(403, "currentPasswordWrong", "The current password is wrong");
    }
}

}  // namespace

// Carries out the deletions whose time has come. Wallets are handed over first, while the owner's
// row is still there to join on, and the users are deleted last. An heir must not be due too: at
// nowMs 1000 a member scheduled for 1000 is passed over, one scheduled for 5000 can still inherit.
// registerAccount and login call this before they look up an address, so a due account is gone by
// then.
void purgeDueDeletions(Store& store, std::int64_t nowMs) {
    // A wallet passes to its longest-standing active member, who sees everything as its owner:
    // no shared wallet is left that nobody may manage.
    const auto handed = store.query(
        "SELECT w.id, (SELECT m.user_id FROM wallet_members m JOIN users u ON u.id = m.user_id"
        "  WHERE m.wallet_id = w.id AND m.archived = 0 AND m.user_id <> w.owner_id"
        "  AND (u.deletion_scheduled_at IS NULL OR u.deletion_scheduled_at > ?1)"
        "  ORDER BY m.joined_at, m.user_id LIMIT 1)"
        " FROM wallets w JOIN users o ON o.id = w.owner_id"
        " WHERE o.deletion_scheduled_at IS NOT NULL AND o.deletion_scheduled_at <= ?1",
        {nowMs});
    for (const auto& row : handed) {
        // Without a suitable member the subquery gives NULL and the wallet is not handed on.
        if (const auto heir = optText(row[1])) {
            store.exec("UPDATE wallets SET owner_id = ? WHERE id = ?", {*heir, text(row[0])});
            store.exec(
                "UPDATE wallet_members SET granted_scope = 'all', view_scope = 'all' WHERE wallet_id = ? AND "
                "user_id = ?",
                {text(row[0]), *heir});
        }
    }
    store.exec("DELETE FROM users WHERE deletion_scheduled_at IS NOT NULL AND deletion_scheduled_at <= ?",
               {nowMs});
}

// ---- sign-in, registration, tokens -------------------------------------------------------------

void registerAccount(Call& c) {
    const auto in =
        c.body<api::RegisterInput>({400, "invalidBody", "name, email, password and locale are required"});
    const std::string name = trimmed(utf8(in.name()));
    const std::string email = normalisedEmail(utf8(in.email()));
    const std::string password = utf8(in.password());
    const std::string locale = utf8(in.locale());
    // Counted in UTF-16 units after trimming, so a name of spaces alone is empty here.
    if (name.empty() || utf16Length(name) > 80 || hasControlCharacter(name)) {
        refuse(400, "invalidName", "The name must have 1 to 80 characters");
    }
    if (!looksLikeEmail(email)) {
        refuse(400, "invalidEmail", "This is not an e-mail address");
    }
    if (passwordTooShort(password)) {
        refuse(kPasswordTooShort.status, kPasswordTooShort.code, kPasswordTooShort.message);
    }
    // An unusable region is stored as NULL and an unusable locale as "en": neither stops a
    // registration, whereas updatePreferences refuses both.
    const auto region = in.region() ? regionCode(utf8(*in.region())) : std::nullopt;
    purgeDueDeletions(c.store, c.now);
    // Cheap refusals come before the 64 MiB hash; the insert checks again.
    if (!c.store.query("SELECT 1 FROM users WHERE email = ?", {email}).empty()) {
        refuse(409, "emailInUse", "An account with this e-mail already exists");
    }
    // Hashed before the transaction opens, so the slow work does not hold it.
    const std::string hash = hashPassword(password, Work::anonymous);
    const std::string id = core::toStdString(core::uuidV4());
    // Another registration may have taken the address during the hashing, hence the second look.
    // An empty result means taken. User and first session are written together, so a failure in
    // between leaves no account without its session.
    const auto created = c.store.transaction([&]() -> std::optional<TokenPair> {
        if (!c.store.query("SELECT 1 FROM users WHERE email = ?", {email}).empty()) {
            return std::nullopt;
        }
        c.store.exec(
            "INSERT INTO users (id, email, name, password_hash, locale, country, created_at, last_login_at,"
            " pdf_pad_top, pdf_pad_bottom) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 22, 22)",
            {id, email, name, hash, validLocale(locale) ? locale : std::string("en"), orNull(region), c.now,
             c.now});
        return startSession(c.store, id, c.now);
    });
    if (!created) {
        refuse(409, "emailInUse", "An account with this e-mail already exists");
    }
    c.reply(authResponse(c.store, id, *created), 201);
}

void login(Call& c) {
    // The same answer for an unknown address and a wrong password; 400, since 401 is kept for
    // tokens that are not valid.
    const Mismatch wrong{400, "invalidCredentials", "E-mail or password is wrong"};
    const auto in = c.body<api::LoginInput>(wrong);
    const std::string email = normalisedEmail(utf8(in.email()));
    SignInThrottle& throttle = c.server.signIns();
    // Asked before any password work, so a throttled attempt costs no hash.
    if (const std::int64_t waitMs = throttle.reserve(email, c.req.remote_addr, c.now); waitMs > 0) {
        // Rounds up to whole seconds: 1 ms gives 1 and 1500 ms gives 2, so the client is never
        // told to retry too early or after 0 s.
        const std::string seconds = std::to_string((waitMs + 999) / 1000);
        c.res.set_header("Retry-After", seconds);
        refuse(429, "tooManyAttempts", "Too many failed sign-ins; try again in " + seconds + " s");
    }
    // Before the lookup, so that an account whose deletion is due can no longer sign in.
    purgeDueDeletions(c.store, c.now);
    const auto rows =
        c.store.query("SELECT id, password_hash FROM users WHERE email = ? AND is_placeholder = 0", {email});
    // An unknown address is checked against a stand-in hash, so the answer takes as long as for a
    // wrong password and does not tell which addresses have accounts.
    const bool matches =
        verifyPassword(rows.empty() ? std::string() : text(rows[0][1]), utf8(in.password()), Work::anonymous);
    // The test for an empty result is needed beside matches, as no row may be read below when the
    // address is unknown.
    if (rows.empty() || !matches) {
        // The wait counts from the answer, not from the request: a check that had to queue for
        // its turn must not use up the wait.
        throttle.failed(email, c.req.remote_addr, c.server.clock().nowMs());
        refuse(wrong.status, wrong.code, wrong.message);
    }
    throttle.succeeded(email, c.req.remote_addr);
    const std::string id = text(rows[0][0]);
    c.store.exec("UPDATE users SET last_login_at = ? WHERE id = ?", {c.now, id});
    c.reply(authResponse(c.store, id, startSession(c.store, id, c.now)));
}

void refresh(Call& c) {
    const Mismatch notValid{401, "invalidToken", "The refresh token is not valid"};
    // An unreadable body is given the same 401 as a token that rotate() turns down.
    const auto in = c.body<api::RefreshInput>(notValid);
    const auto pair = rotate(c.store, utf8(in.refreshToken()), c.now);
    if (!pair) {
        refuse(notValid.status, notValid.code, notValid.message);
    }
    Json data = Json::object();
    data["accessToken"] = pair->accessToken;
    data["refreshToken"] = pair->refreshToken;
    // In seconds, while the constant is in milliseconds.
    data["expiresIn"] = kAccessTtlMs / 1000;
    c.reply(data);
}

void logout(Call& c) {
    // Comes first, so the caller's own sign-in has ended whatever the body turns out to hold.
    revokeFamily(c.store, c.caller->family);
    // A refresh token of another sign-in of the same user ends that one too; others' are ignored.
    // Signing out never fails over its body.
    std::optional<api::LogoutInput> in;
    // A refused body leaves the optional empty, and the handler goes on as if none had been sent.
    try {
        in = c.bodyIfAny<api::LogoutInput>();
    } catch (const Refused&) {
    }
    if (in && in->refreshToken()) {
        // Looked up by hash, the form in which the table keeps refresh tokens.
        const auto rows =
            c.store.query("SELECT family FROM refresh_tokens WHERE token_hash = ? AND user_id = ?",
                          {secretHash(utf8(*in->refreshToken())), c.me});
        if (!rows.empty()) {
            revokeFamily(c.store, text(rows[0][0]));
        }
    }
    c.ok();
}

void currentUser(Call& c) {
    const auto user = userJson(c.store, c.me);
    // The token was accepted but its user can no longer be read. 401 makes the client drop the
    // session.
    if (!user) {
        refuse(401, "unauthorized", "Sign-in required");
    }
    c.reply(*user);
}

// Social sign-in is switched off in this build on both sides.
void socialSignIn(Call&) {
    refuse(501, "socialSignInDisabled", "Social sign-in is not enabled on this server");
}

void requestPasswordReset(Call& c) {
    const auto in = c.body<api::PasswordResetRequest>({400, "invalidBody"});
    const std::string locale = utf8(in.locale());
    // Counted per remote address and before the lookup, so known and unknown addresses use up the
    // allowance alike.
    if (const std::int64_t waitMs = c.server.resetRequests().take(c.req.remote_addr, c.now); waitMs > 0) {
        const std::string seconds = std::to_string((waitMs + 999) / 1000);
        c.res.set_header("Retry-After", seconds);
        refuse(429, "tooManyAttempts", "Too many reset requests; try again in " + seconds + " s");
    }
    const auto rows = c.store.query("SELECT id, email FROM users WHERE email = ? AND is_placeholder = 0",
                                    {normalisedEmail(utf8(in.email()))});
    // Whether the address is known is not told to the caller, nor whether its mails are spaced.
    if (!rows.empty() && c.server.resetMails().take(text(rows[0][0]), c.now) == 0) {
        // The token itself goes out in the mail only; the table gets its hash, which resetPassword
        // computes again to find the row.
        const std::string token = randomToken(32);
        c.store.exec("INSERT INTO password_resets (token_hash, user_id, expires_at) VALUES (?, ?, ?)",
                     {secretHash(token), text(rows[0][0]), c.now + kResetTtlMs});
        // The locale comes from the request, so it enters the path only if it passes validLocale:
        // "de" gives "/de/reset-password/" and the token, anything malformed gives "/en/".
        const std::string link = c.server.publicOrigin() + "/" + (validLocale(locale) ? locale : "en") +
                                 "/reset-password/" + token;
        c.server.mailer().send("reset", text(rows[0][1]), "Reset your Tobrix Wallet password",
                               "Open this link within one hour to choose a new password:\n" + link +
                                   "\n\nReset token: " + token + "\n");
    }
    c.ok();
}

void resetPassword(Call& c) {
    const auto in = c.body<api::PasswordReset>(kPasswordTooShort);
    const std::string password = utf8(in.password());
    if (passwordTooShort(password)) {
        refuse(kPasswordTooShort.status, kPasswordTooShort.code, kPasswordTooShort.message);
    }
    const std::string tokenHash = secretHash(utf8(in.token()));
    // An empty string means the token can be used. Unknown and used tokens get the same answer,
    // and a token whose expiry equals the current time has expired already.
    const auto check = [&]() -> std::string {
        const auto rows = c.store.query(
            "SELECT expires_at, used_at FROM password_resets WHERE token_hash = ?", {tokenHash});
        if (rows.empty() || optText(rows[0][1])) {
            return "invalidReset";
        }
        return integer(rows[0][0]) <= c.now ? "expiredReset" : "";
    };
    // A made-up token is refused before the 64 MiB hash; the transaction checks again.
    std::string outcome = check();
    // Not computed when the first check failed; the empty string is then never stored, since the
    // transaction is skipped as well.
    const std::string hash = outcome.empty() ? hashPassword(password, Work::anonymous) : std::string();
    // The token may have been used or replaced while the hash was made, so the check runs again
    // here, together with the writes that use the token up.
    outcome = outcome.empty() ? c.store.transaction([&]() -> std::string {
        if (std::string early = check(); !early.empty()) {
            return early;
        }
        const auto rows =
            c.store.query("SELECT user_id FROM password_resets WHERE token_hash = ?", {tokenHash});
        // The row is there: check() has just found it in this same transaction.
        const std::string userId = text(rows[0][0]);
        // Every link of the account ends with the one used, older and newer alike.
        c.store.exec("UPDATE password_resets SET used_at = ? WHERE user_id = ? AND used_at IS NULL",
                     {c.now, userId});
        c.store.exec("UPDATE users SET password_hash = ? WHERE id = ?", {hash, userId});
        // Whoever knew the old password is signed out everywhere.
        revokeUserSessions(c.store, userId);
        return {};
    })
                              : outcome;
    if (!outcome.empty()) {
        refuse(400, outcome,
               outcome == "expiredReset" ? "The reset link has expired" : "The reset link is not valid");
    }
    c.ok();
}

// ---- profile -----------------------------------------------------------------------------------

void updateProfileName(Call& c) {
    // One refusal serves both an unreadable body and a name that breaks the rules.
    const Mismatch badName{400, "invalidName", "The name must have 1 to 80 characters"};
    const std::string name = trimmed(utf8(c.body<api::ProfileUpdate>(badName).name()));
    if (name.empty() || utf16Length(name) > 80 || hasControlCharacter(name)) {
        refuse(badName.status, badName.code, badName.message);
    }
    c.store.exec("UPDATE users SET name = ? WHERE id = ?", {name, c.me});
    c.ok();
}

void changePassword(Call& c) {
    refuseOpenedAs(c);
    const auto in = c.body<api::PasswordChange>(kPasswordTooShort);
    // Checked before the new password is looked at, so a wrong current password is reported first.
    requireCurrentPassword(c.store, c.me, utf8(in.currentPassword()));
    const std::string next = utf8(in.newPassword());
    if (passwordTooShort(next)) {
        refuse(kPasswordTooShort.status, kPasswordTooShort.code, kPasswordTooShort.message);
    }
    c.store.exec("UPDATE users SET password_hash = ? WHERE id = ?",
                 {hashPassword(next, Work::signedIn), c.me});
    // Other sign-ins end; this one goes on.
    revokeUserSessions(c.store, c.me, c.caller->family);
    c.ok();
}

void changeEmail(Call& c) {
    const Mismatch badEmail{400, "invalidEmail", "This is not an e-mail address"};
    refuseOpenedAs(c);
    const auto in = c.body<api::EmailChange>(badEmail);
    requireCurrentPassword(c.store, c.me, utf8(in.password()));
    const std::string email = normalisedEmail(utf8(in.email()));
    if (!looksLikeEmail(email)) {
        refuse(badEmail.status, badEmail.code, badEmail.message);
    }
    // The look and the update share a transaction, so no other account can take the address in
    // between. The caller's own row is left out of the look, which lets a user send the present
    // address again without a 409.
    const bool taken = c.store.transaction([&] {
        if (!c.store.query("SELECT 1 FROM users WHERE email = ? AND id <> ?", {email, c.me}).empty()) {
            return true;
        }
        c.store.exec("UPDATE users SET email = ? WHERE id = ?", {email, c.me});
        return false;
    });
    if (taken) {
        refuse(409, "emailInUse", "An account with this e-mail already exists");
    }
    c.ok();
}

void requestDeletion(Call& c) {
    // Parsed for its refusal alone; none of its values are used.
    c.body<api::DeletionRequest>({400, "invalidBody"});
    // Tested before the throttle, so an account without an address does not use up one of the
    // day's codes.
    const auto account = accountById(c.store, c.me);
    if (!account || !account->email || account->email->empty()) {
        refuse(400, "noEmail", "The account has no e-mail address");
    }
    // Five tries per code and five codes a day: guessing a code takes years.
    if (const std::int64_t waitMs = c.server.deletionCodes().take(c.me, c.now); waitMs > 0) {
        const std::string seconds = std::to_string((waitMs + 999) / 1000);
        c.res.set_header("Retry-After", seconds);
        refuse(429, "tooManyAttempts", "Too many deletion codes today; try again in " + seconds + " s");
    }
    const std::string code = randomDigits(6);
    // There is one row per user. A new code replaces the earlier one, which stops working, and
    // starts again with no attempts and a full 15 minutes.
    c.store.exec(
        "INSERT INTO deletion_codes (user_id, code_hash, expires_at, attempts) VALUES (?, ?, ?, 0)"
        " ON CONFLICT(user_id) DO UPDATE SET code_hash = excluded.code_hash, expires_at = "
        "excluded.expires_at,"
        " attempts = 0",
        {c.me, secretHash(code), c.now + kDeletionCodeTtlMs});
    c.server.mailer().send("deletion", *account->email, "Confirm the deletion of your Tobrix Wallet account",
                           "Your confirmation code: " + code + "\nIt is valid for 15 minutes.\n");
    c.ok();
}

void confirmDeletion(Call& c) {
    const std::string code =
        utf8(c.body<api::DeletionConfirm>({400, "invalidCode", "The code is wrong"}).code());
    // Returns the outcome as text and refuses only afterwards, so that the raised count or the
    // removed code is kept when the answer is a refusal.
    const std::string outcome = c.store.transaction([&]() -> std::string {
        const auto rows = c.store.query(
            "SELECT code_hash, expires_at, attempts FROM deletion_codes WHERE user_id = ?", {c.me});
        if (rows.empty()) {
            return "invalidCode";
        }
        // Five wrong codes raise attempts from 0 to 5. A sixth try finds 5 here and gets
        // "expiredCode" even with the right digits, and the row goes; a seventh finds no row and
        // gets "invalidCode".
        if (integer(rows[0][1]) <= c.now || integer(rows[0][2]) >= kMaxCodeAttempts) {
            c.store.exec("DELETE FROM deletion_codes WHERE user_id = ?", {c.me});
            return "expiredCode";
        }
        if (!sameSecret(text(rows[0][0]), secretHash(code))) {
            c.store.exec("UPDATE deletion_codes SET attempts = attempts + 1 WHERE user_id = ?", {c.me});
            return "invalidCode";
        }
        // A code works once. The account is only given a date here and lives on through the grace
        // period, during which cancelDeletion can clear the date.
        c.store.exec("DELETE FROM deletion_codes WHERE user_id = ?", {c.me});
        c.store.exec("UPDATE users SET deletion_scheduled_at = ? WHERE id = ?",
                     {c.now + kDeletionGraceMs, c.me});
        return {};
    });
    if (!outcome.empty()) {
        refuse(400, outcome, outcome == "expiredCode" ? "The code has expired" : "The code is wrong");
    }
    c.ok();
}

void cancelDeletion(Call& c) {
    // Also succeeds when nothing was scheduled, so a repeated call does no harm.
    c.store.exec("UPDATE users SET deletion_scheduled_at = NULL WHERE id = ?", {c.me});
    c.ok();
}

// ---- settings ----------------------------------------------------------------------------------

void updatePreferences(Call& c) {
    // A partial update: members left out of the body keep their stored values.
    const auto in = c.body<api::PreferencesUpdate>(kInvalidSetting);
    // Check every given member first, so a refused update changes nothing.
    std::vector<std::pair<std::string, SqlValue>> sets;
    if (in.locale()) {
        const std::string locale = utf8(*in.locale());
        if (!validLocale(locale)) {
            refuse(400, "invalid", "Unknown locale");
        }
        sets.emplace_back("locale", locale);
    }
    if (in.theme()) {
        const std::string theme = utf8(*in.theme());
        if (theme != "system" && theme != "light" && theme != "dark") {
            refuse(400, "invalid", "Unknown theme");
        }
        sets.emplace_back("theme", theme);
    }
    if (in.hiddenNavItems()) {
        const std::string items = utf8(*in.hiddenNavItems());
        // The empty string matches too, which is how a client shows all items again.
        if (!std::regex_match(items, std::regex("^[A-Za-z0-9_,-]{0,200}$"))) {
            refuse(400, "invalid", "hiddenNavItems must be comma-separated ids");
        }
        sets.emplace_back("hidden_nav_items", items);
    }
    if (in.country()) {
        const auto country = regionCode(utf8(*in.country()));
        if (!country) {
            refuse(400, "invalid", "Unknown country");
        }
        sets.emplace_back("country", *country);
    }
    // Has three states. Absent matches neither comparison below, so onboarded_at stays as it is.
    const std::optional<bool> onboarded = in.onboarded();
    // All columns change together or not at all.
    c.store.transaction([&] {
        for (const auto& [column, value] : sets) {
            // Column names come from the fixed list above, never from the request.
            c.store.exec("UPDATE users SET " + column + " = ? WHERE id = ?", {value, c.me});
        }
        if (onboarded == true) {
            // The NULL condition keeps the first time: sending true again does not move it.
            // Sending false clears it, and the next true sets a new one.
            c.store.exec("UPDATE users SET onboarded_at = ? WHERE id = ? AND onboarded_at IS NULL",
                         {c.now, c.me});
        } else if (onboarded == false) {
            c.store.exec("UPDATE users SET onboarded_at = NULL WHERE id = ?", {c.me});
        }
    });
    c.ok();
}

// Replaces the whole list. Every code is checked before the single write, so one unknown code
// leaves the stored list alone.
void updateCurrencies(Call& c) {
    const auto codes = c.body<api::CurrenciesUpdate>(kInvalidSetting).codes();
    if (codes.isEmpty()) {
        refuse(400, "invalid", "codes must be a non-empty list");
    }
    std::string joined;
    std::vector<std::string> seen;
    for (const QString& raw : codes) {
        const std::string code = utf8(raw);
        if (core::findCurrency(raw) == nullptr) {
            refuse(400, "invalid", "Every code must be a currency of the table");
        }
        // Repeats are dropped and the first place counts: EUR, USD, EUR is stored as "EUR,USD".
        if (std::find(seen.begin(), seen.end(), code) != seen.end()) {
            continue;
        }
        seen.push_back(code);
        joined += (joined.empty() ? "" : ",") + code;
    }
    c.store.exec("UPDATE users SET currencies = ? WHERE id = ?", {joined, c.me});
    c.ok();
}

void updatePdfSettings(Call& c) {
    const auto in = c.body<api::PdfSettingsUpdate>(kInvalidSetting);
    std::vector<std::pair<std::string, std::int64_t>> sets;
    // Each tuple holds the request's member name for the message, the column to write and the
    // optional value. Columns come from this list alone, as they are put straight into the SQL
    // text below.
    for (const auto& [key, column, value] : {std::tuple{"padTop", "pdf_pad_top", in.padTop()},
                                             std::tuple{"padBottom", "pdf_pad_bottom", in.padBottom()}}) {
        if (!value) {
            continue;
        }
        // 6 and 80 pass, 5 and 81 do not. Nothing has been written yet, so a good padTop beside a
        // bad padBottom is not stored.
        if (*value < kMinPdfPad || *value > kMaxPdfPad) {
            refuse(400, "invalid", std::string(key) + " must be between 6 and 80 mm");
        }
        sets.emplace_back(column, *value);
    }
    c.store.transaction([&] {
        for (const auto& [column, value] : sets) {
            c.store.exec("UPDATE users SET " + column + " = ? WHERE id = ?", {value, c.me});
        }
    });
    c.ok();
}

void pdfBackground(Call& c) {
    const auto rows = c.store.query("SELECT data_uri FROM pdf_backgrounds WHERE user_id = ?", {c.me});
    Json data = Json::object();
    // Having no background is a normal answer with a JSON null, not an error.
    data["background"] = rows.empty() ? Json(nullptr) : Json(text(rows[0][0]));
    c.reply(data);
}

void setPdfBackground(Call& c) {
    const Mismatch badImage{400, "invalidImage", "The background must be a PNG or JPEG data URI"};
    const std::string background = utf8(c.body<api::PdfBackgroundUpdate>(badImage).background());
    // Tested before decoding, so an oversized body is not unpacked first.
    if (background.size() > kMaxBackgroundChars) {
        refuse(413, "tooLarge", "The background may have at most 4,194,304 characters");
    }
    if (!isPngOrJpegDataUri(background)) {
        refuse(badImage.status, badImage.code, badImage.message);
    }
    // Drawn anew for each upload, even of the same image, so a changed key tells that the
    // background was set again.
    const std::string key = randomHex(16);
    // The key stands in two tables. Writing both in one transaction keeps the user's row from
    // naming a key that the stored image does not have.
    c.store.transaction([&] {
        c.store.exec(
            "INSERT INTO pdf_backgrounds (user_id, key, data_uri) VALUES (?, ?, ?)"
            " ON CONFLICT(user_id) DO UPDATE SET key = excluded.key, data_uri = excluded.data_uri",
            {c.me, key, background});
        c.store.exec("UPDATE users SET pdf_bg_key = ? WHERE id = ?", {key, c.me});
    });
    Json data = Json::object();
    data["ok"] = true;
    data["key"] = key;
    c.reply(data);
}

void removePdfBackground(Call& c) {
    // Clears both places together for the same reason; without a background it changes nothing and
    // still answers ok.
    c.store.transaction([&] {
        c.store.exec("DELETE FROM pdf_backgrounds WHERE user_id = ?", {c.me});
        c.store.exec("UPDATE users SET pdf_bg_key = NULL WHERE id = ?", {c.me});
    });
    c.ok();
}

// ---- push --------------------------------------------------------------------------------------

void registerPush(Call& c) {
    const Mismatch noToken{400, "invalid", "token is required"};
    const auto in = c.body<api::PushRegistration>(noToken);
    const std::string token = utf8(in.token());
    // The limit is in bytes of UTF-8, not in characters.
    if (token.empty() || token.size() > 4096) {
        refuse(noToken.status, noToken.code, noToken.message);
    }
    // A device token moves to whoever registered it last.
    c.store.exec(
        "INSERT INTO push_tokens (token, user_id, platform, created_at) VALUES (?, ?, ?, ?)"
        " ON CONFLICT(token) DO UPDATE SET user_id = excluded.user_id, platform = excluded.platform",
        {token, c.me, orNull(utf8(in.platform())), c.now});
    c.ok();
}

void unregisterPush(Call& c) {
    const auto in = c.body<api::PushUnregistration>({400, "invalid", "token is required"});
    // The user condition matters once a token has moved: the former user's late request must not
    // remove the new user's registration. The answer is ok whether or not a row was deleted.
    c.store.exec("DELETE FROM push_tokens WHERE token = ? AND user_id = ?", {utf8(in.token()), c.me});
    c.ok();
}

}  // namespace tobrix::server
