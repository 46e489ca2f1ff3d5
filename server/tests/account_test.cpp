/*
 * Drives a real server process over HTTP to check account handling: registration, sign-in, token
 * rotation, profile and settings edits, password reset, and account deletion. Each test gets its
 * own server and client from the fixture, so accounts and request limits do not carry over between
 * tests. State flows from replies into later requests: tokens come out of sign-in replies, reset
 * tokens and deletion codes out of mails the server writes to its data folder. Where a test needs
 * an expiry to have passed, it edits the server's SQLite file directly instead of waiting, and
 * then sends the next request to see the effect.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "server/src/store.h"
#include "server/tests/test_client.h"
#include "testing/server_process.h"

using namespace tobrix;
using server::testsupport::Json;
using server::testsupport::object;
using server::testsupport::Reply;
using server::testsupport::Session;
using server::testsupport::TestClient;

namespace {

// Gives the member names in the order the object iterates them, so one comparison with a vector
// catches a missing, an extra and a moved member. The expected lists below are not alphabetical,
// so the checks rely on Json keeping the order of the reply.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

// One running server per test, with a client and direct access to its SQLite file.
class AccountTest : public ::testing::Test {
  protected:
    // The client is built from the server, so it is created after start() and not in a member
    // initialiser; that is why it is held by pointer.
    void SetUp() override {
        server.start();
        client = std::make_unique<TestClient>(server);
    }
    // Opens the same database file that the running server uses, so an UPDATE made here shows up
    // in the server's next answer. In the form store().exec(...) the temporary lives until the end
    // of that statement.
    server::Store store() {
        return server::Store((server.dataDir() + "/tobrix-server.sqlite").toStdString());
    }

    // The newest mail of a kind in the data folder's mail/ directory.
    QString lastMail(const QString& kind) {
        // The entries are sorted by name and the last one is taken, so "newest" holds as long as
        // file names sort in the order the mails were written.
        QDir dir(server.dataDir() + "/mail");
        const auto files = dir.entryList({"*-" + kind + ".txt"}, QDir::Files, QDir::Name);
        // An empty string stands for "no such mail", which lets a test assert that nothing was
        // sent.
        if (files.isEmpty()) {
            return {};
        }
        QFile file(dir.filePath(files.last()));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    // How many mails of a kind were written.
    int mailCount(const QString& kind) {
        return static_cast<int>(
            QDir(server.dataDir() + "/mail").entryList({"*-" + kind + ".txt"}, QDir::Files).size());
    }

    // The usual probe for a token: 200 while it is accepted, 401 once it is not. Its data also
    // shows the stored user after an edit.
    Reply me(const std::string& access) { return client->get("/api/v1/auth/me", access); }

    // Declared before the client because members are destroyed in reverse order: the client goes
    // first, while the server object it was built from still exists.
    test::ServerProcess server;
    std::unique_ptr<TestClient> client;
};

}  // namespace

// Works with two sign-ins of one account, the first from registering and the second from logging
// in. Rotation and reuse happen on the second, so the first can show that ending one sign-in
// leaves the other alone.
TEST_F(AccountTest, RegisterSignInRefreshRotationAndSignOut) {
    // The spaces around name and address and the capital A are deliberate: the expectations below
    // want them trimmed, and the address in lower case.
    const Reply registered = client->send("POST", "/api/v1/auth/register",
                                          object({{"name", " Ana "},
                                                  {"email", " Ana@Example.test "},
                                                  {"password", "correct horse"},
                                                  {"locale", "de"},
                                                  {"region", "at"}}));
    ASSERT_EQ(registered.status, 201) << registered.body;
    const Json auth = registered.data();
    EXPECT_EQ(keysOf(auth),
              (std::vector<std::string>{"accessToken", "refreshToken", "expiresIn", "role", "user"}));
    EXPECT_EQ(keysOf(auth["user"]),
              (std::vector<std::string>{"id", "name", "email", "image", "role", "locale", "currencies",
                                        "theme", "hiddenNavItems", "pdfBgKey", "pdfPadTop", "pdfPadBottom",
                                        "hasPassword", "googleLinked", "appleLinked", "deletionScheduledAt",
                                        "aiConsentAt", "onboardedAt"}));
    EXPECT_EQ(auth["user"]["name"], "Ana");
    EXPECT_EQ(auth["user"]["email"], "ana@example.test");
    EXPECT_EQ(auth["user"]["locale"], "de");
    EXPECT_TRUE(auth["user"]["onboardedAt"].is_null());
    // 32 bytes in base64 without padding take 43 characters: 256 bits at 6 bits each is 42.67,
    // rounded up.
    EXPECT_GE(auth["accessToken"].get<std::string>().size(), 43u);  // 256 random bits
    EXPECT_NE(auth["accessToken"], auth["refreshToken"]);

    const Reply login = client->send("POST", "/api/v1/auth/login",
                                     object({{"email", "ANA@example.test"}, {"password", "correct horse"}}));
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string access = login.data()["accessToken"];
    const std::string refresh = login.data()["refreshToken"];
    // Logging in creates a further token and does not hand back the one from registration; the
    // next line shows that both belong to the same user.
    EXPECT_NE(access, auth["accessToken"].get<std::string>());
    EXPECT_EQ(me(access).data()["id"], auth["user"]["id"]);

    // Every refresh hands out a new pair and spends the old refresh token.
    const Reply rotated = client->send("POST", "/api/v1/auth/refresh", object({{"refreshToken", refresh}}));
    ASSERT_EQ(rotated.status, 200) << rotated.body;
    const std::string access2 = rotated.data()["accessToken"];
    const std::string refresh2 = rotated.data()["refreshToken"];
    EXPECT_NE(refresh2, refresh);
    EXPECT_EQ(me(access2).status, 200);
    EXPECT_EQ(me(access).status, 200) << "requests sent just before the refresh keep working";

    // Presenting the spent token again is refused and ends that sign-in; the other one stays.
    const Reply reused = client->send("POST", "/api/v1/auth/refresh", object({{"refreshToken", refresh}}));
    EXPECT_EQ(reused.status, 401);
    EXPECT_EQ(me(access2).status, 401);
    // This refresh token was not spent before, so its refusal shows that reuse of the older one
    // ended the whole sign-in and not just the token presented.
    EXPECT_EQ(client->send("POST", "/api/v1/auth/refresh", object({{"refreshToken", refresh2}})).status, 401);
    EXPECT_EQ(me(auth["accessToken"]).status, 200);

    // Sign-out ends the session of the token it is sent with.
    const std::string first = auth["accessToken"];
    const Reply out =
        client->send("POST", "/api/v1/auth/logout", object({{"refreshToken", auth["refreshToken"]}}), first);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(me(first).status, 401);
    // Sign-out has to cover the refresh token as well, otherwise the ended session could renew
    // itself with it.
    EXPECT_EQ(
        client->send("POST", "/api/v1/auth/refresh", object({{"refreshToken", auth["refreshToken"]}})).status,
        401);
}

// Runs a table of bad requests against one existing account. Both status and error code are
// compared, because several rows share status 400 and differ just in the code.
TEST_F(AccountTest, RegistrationAndSignInFailuresNameTheirCode) {
    server::testsupport::registerUser(*client, "taken@example.test");
    // One row of the table; "what" serves as the label in failure output. The loop uses EXPECT, so
    // a failing row does not hide the ones after it.
    struct Case {
        const char* what;
        const char* path;
        Json body;
        int status;
        const char* code;
    };
    // The rows about address or name carry eight-character passwords, so length is not what
    // refuses them, while the short one has seven. A wrong password and an unknown address expect
    // the same 400 and code, so the reply does not reveal whether an address is registered. A
    // refresh without a token counts as a bad token, 401, and not as a bad body.
    const Case cases[] = {
        {"address in use, any case", "/api/v1/auth/register",
         object({{"name", "B"}, {"email", "TAKEN@example.test"}, {"password", "12345678"}, {"locale", "en"}}),
         409, "emailInUse"},
        {"seven characters", "/api/v1/auth/register",
         object({{"name", "B"}, {"email", "b@example.test"}, {"password", "1234567"}, {"locale", "en"}}), 400,
         "passwordTooShort"},
        {"not an address", "/api/v1/auth/register",
         object({{"name", "B"}, {"email", "b-at-example"}, {"password", "12345678"}, {"locale", "en"}}), 400,
         "invalidEmail"},
        {"blank name", "/api/v1/auth/register",
         object({{"name", "  "}, {"email", "b@example.test"}, {"password", "12345678"}, {"locale", "en"}}),
         400, "invalidName"},
        {"missing member", "/api/v1/auth/register", object({{"email", "b@example.test"}}), 400,
         "invalidBody"},
        {"wrong password", "/api/v1/auth/login",
         object({{"email", "taken@example.test"}, {"password", "wrong one"}}), 400, "invalidCredentials"},
        {"unknown address", "/api/v1/auth/login",
         object({{"email", "nobody@example.test"}, {"password", "x"}}), 400, "invalidCredentials"},
        {"refresh without token", "/api/v1/auth/refresh", Json::object(), 401, "invalidToken"},
        {"google", "/api/v1/auth/google", object({{"idToken", "x"}}), 501, "socialSignInDisabled"},
        {"apple", "/api/v1/auth/apple", object({{"identityToken", "x"}, {"fullName", nullptr}}), 501,
         "socialSignInDisabled"},
    };
    for (const auto& c : cases) {
        const Reply reply = client->send("POST", c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_EQ(reply.errorCode(), c.code) << c.what;
    }
    // Sent raw because the normal call takes a Json value, which cannot hold malformed text.
    EXPECT_EQ(client->sendRaw("POST", "/api/v1/auth/login", "not json", "application/json").errorCode(),
              "invalidBody");
}

// Crosses four unusable tokens with eight routes, 32 requests in all, each of which must answer
// 401.
TEST_F(AccountTest, OnlyMissingBadOrExpiredTokensAnswer401) {
    const Session ana = server::testsupport::registerUser(*client, "ana@example.test");
    const Session signedOut = server::testsupport::registerUser(*client, "bo@example.test");
    // The refresh token is null here, so the access token in the header alone has to identify the
    // session to end.
    ASSERT_EQ(
        client->send("POST", "/api/v1/auth/logout", object({{"refreshToken", nullptr}}), signedOut.access)
            .status,
        200);
    const Session expiring = server::testsupport::registerUser(*client, "cy@example.test");
    // Moves just the access token's expiry into the past. The refresh token stays valid, which the
    // end of the test depends on.
    store().exec("UPDATE access_tokens SET expires_at = 0 WHERE user_id = ?", {expiring.userId});

    const std::pair<const char*, std::string> tokens[] = {
        {"no token", ""},
        {"made-up token", "not-a-token"},
        {"signed out", signedOut.access},
        {"expired", expiring.access},
    };
    // One of the routes lies outside /api/v1, and the file key is made up: the token must be
    // refused before the file is looked up, or the answer could be a different status.
    const std::pair<std::string, std::string> routes[] = {
        {"GET", "/api/v1/auth/me"},
        {"PATCH", "/api/v1/profile"},
        {"PATCH", "/api/v1/settings/preferences"},
        {"POST", "/api/v1/invites"},
        {"GET", "/api/v1/stream"},
        {"GET", "/api/files/0123"},
        {"POST", "/api/v1/push/unregister"},
        {"POST", "/api/v1/auth/logout"},
    };
    for (const auto& [what, token] : tokens) {
        for (const auto& [method, path] : routes) {
            // The non-GET routes all receive the same body whether or not it suits them, so a 401
            // also shows that the token is checked before the body.
            const Reply reply = method == "GET" ? client->get(path, token)
                                                : client->send(method, path, object({{"name", "x"}}), token);
            EXPECT_EQ(reply.status, 401) << what << " " << method << " " << path;
        }
    }
    // The counterpart to the loop: a valid token still works, so the 401s above do not come from a
    // server that refuses everyone.
    EXPECT_EQ(me(ana.access).status, 200);
    // The expired sign-in continues through its refresh token.
    const Reply renewed =
        client->send("POST", "/api/v1/auth/refresh", object({{"refreshToken", expiring.refresh}}));
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(me(renewed.data()["accessToken"]).status, 200);
}

// A mistyped current password answers 403, not 401. 401 is what a dead token gets, and here the
// session stays alive.
TEST_F(AccountTest, ProfileEditsCheckTheCurrentPasswordWithout401) {
    const Session ana = server::testsupport::registerUser(*client, "ana@example.test", "first password");
    // A second sign-in of the same account with its own token pair, standing for another device.
    // The lambda is called on the spot so that the result can be const.
    const Session otherDevice = [&] {
        const Reply r = client->send("POST", "/api/v1/auth/login",
                                     object({{"email", "ana@example.test"}, {"password", "first password"}}));
        return Session{ana.userId, ana.email, r.data()["accessToken"], r.data()["refreshToken"]};
    }();
    // Exists so that the "e-mail of someone else" row has an address to collide with.
    server::testsupport::registerUser(*client, "bo@example.test");

    struct Case {
        const char* what;
        const char* path;
        Json body;
        int status;
        const char* code;
    };
    // Each row has one thing wrong and is otherwise acceptable, so the code tells which check
    // refused it. The rows must run before the successful edits below, since they count on "first
    // password" still being the current one.
    const Case cases[] = {
        {"wrong current password", "/api/v1/profile/password",
         object({{"currentPassword", "nope"}, {"newPassword", "second password"}}), 403,
         "currentPasswordWrong"},
        {"new password too short", "/api/v1/profile/password",
         object({{"currentPassword", "first password"}, {"newPassword", "short"}}), 400, "passwordTooShort"},
        {"e-mail with wrong password", "/api/v1/profile/email",
         object({{"email", "new@example.test"}, {"password", "nope"}}), 403, "currentPasswordWrong"},
        {"e-mail of someone else", "/api/v1/profile/email",
         object({{"email", "BO@example.test"}, {"password", "first password"}}), 409, "emailInUse"},
        {"not an e-mail", "/api/v1/profile/email", object({{"email", "new"}, {"password", "first password"}}),
         400, "invalidEmail"},
        {"blank name", "/api/v1/profile", object({{"name", " "}}), 400, "invalidName"},
    };
    for (const auto& c : cases) {
        const Reply reply = client->send("PATCH", c.path, c.body, ana.access);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_EQ(reply.errorCode(), c.code) << c.what;
    }
    EXPECT_EQ(me(ana.access).status, 200) << "no failure above ended the session";

    EXPECT_EQ(client->send("PATCH", "/api/v1/profile", object({{"name", "  Ana Lima "}}), ana.access).status,
              200);
    // The address change is confirmed with "first password", so it has to come before the password
    // change that follows.
    EXPECT_EQ(
        client
            ->send("PATCH", "/api/v1/profile/email",
                   object({{"email", "Ana.Lima@example.test"}, {"password", "first password"}}), ana.access)
            .status,
        200);
    EXPECT_EQ(client
                  ->send("PATCH", "/api/v1/profile/password",
                         object({{"currentPassword", "first password"}, {"newPassword", "second password"}}),
                         ana.access)
                  .status,
              200);
    // The session that made the password change keeps working, unlike the other device's below.
    // Name and address come back trimmed and in lower case.
    const Json user = me(ana.access).data();
    EXPECT_EQ(user["name"], "Ana Lima");
    EXPECT_EQ(user["email"], "ana.lima@example.test");
    EXPECT_EQ(me(otherDevice.access).status, 401) << "a password change ends the other sign-ins";
    EXPECT_EQ(client
                  ->send("POST", "/api/v1/auth/login",
                         object({{"email", "ana.lima@example.test"}, {"password", "second password"}}))
                  .status,
              200);
}

// Applies valid edits first, then refused ones, and reads the user once afterwards, so one set of
// expectations covers both that the first were stored and that the second left no trace.
TEST_F(AccountTest, SettingsEditsShowInTheUser) {
    const Session ana = server::testsupport::registerUser(*client, "ana@example.test");
    const auto patch = [&](const char* path, const Json& body) {
        return client->send("PATCH", path, body, ana.access);
    };

    EXPECT_EQ(patch("/api/v1/settings/preferences", object({{"theme", "dark"}})).status, 200);
    EXPECT_EQ(patch("/api/v1/settings/preferences",
                    object({{"locale", "ckb"}, {"hiddenNavItems", "wallet,receipts"}}))
                  .status,
              200);
    // Just the status is checked here, because the user object has no country member to compare
    // with.
    EXPECT_EQ(patch("/api/v1/settings/preferences", object({{"country", "de"}})).status, 200);
    EXPECT_EQ(patch("/api/v1/settings/preferences", object({{"onboarded", true}})).status, 200);
    // The repeated USD is dropped and the order of first appearance is kept, so the three codes
    // are read back as "USD,EUR".
    EXPECT_EQ(patch("/api/v1/settings/currencies", object({{"codes", {"USD", "EUR", "USD"}}})).status, 200);
    // The fraction is cut off, not rounded: 12.7 is read back as 12, where rounding would give 13.
    EXPECT_EQ(patch("/api/v1/settings/pdf", object({{"padTop", 12.7}, {"padBottom", 30}})).status, 200);

    // A refused update changes nothing, not even its valid members.
    const Reply refused =
        patch("/api/v1/settings/preferences", object({{"locale", "en"}, {"theme", "purple"}}));
    EXPECT_EQ(refused.status, 400);
    // Currency codes must arrive in upper case; "eur" is refused and not converted.
    EXPECT_EQ(patch("/api/v1/settings/currencies", object({{"codes", {"eur"}}})).status, 400);
    EXPECT_EQ(patch("/api/v1/settings/pdf", object({{"padTop", 500}})).status, 400);

    Json user = me(ana.access).data();
    EXPECT_EQ(user["theme"], "dark");
    // Would be "en" if the refused update had stored its valid locale before rejecting the theme.
    EXPECT_EQ(user["locale"], "ckb");
    EXPECT_EQ(user["hiddenNavItems"], "wallet,receipts");
    EXPECT_EQ(user["currencies"], "USD,EUR");
    EXPECT_EQ(user["pdfPadTop"], 12);
    EXPECT_EQ(user["pdfPadBottom"], 30);
    // The request sent the flag "onboarded" as true, and the user reports it as a time in text
    // form; right after registration the same member is null.
    EXPECT_TRUE(user["onboardedAt"].is_string());
    EXPECT_TRUE(user["pdfBgKey"].is_null());

    // The letterhead background: stored, reported by key, read back and removed.
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    // A data URL of type text/html is refused, while the image/png one below is accepted.
    EXPECT_EQ(client
                  ->send("PUT", "/api/v1/settings/pdf/background",
                         object({{"background", "data:text/html,<b>"}}), ana.access)
                  .status,
              400);
    const Reply saved =
        client->send("PUT", "/api/v1/settings/pdf/background", object({{"background", png}}), ana.access);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.data()["ok"], true);
    // The user carries just the key of the background; the image itself comes from its own route.
    EXPECT_EQ(me(ana.access).data()["pdfBgKey"], saved.data()["key"]);
    EXPECT_EQ(client->get("/api/v1/settings/pdf/background", ana.access).data()["background"], png);
    EXPECT_EQ(client->send("DELETE", "/api/v1/settings/pdf/background", Json(), ana.access).status, 200);
    EXPECT_TRUE(client->get("/api/v1/settings/pdf/background", ana.access).data()["background"].is_null());
    EXPECT_TRUE(me(ana.access).data()["pdfBgKey"].is_null());

    EXPECT_EQ(
        client->send("POST", "/api/v1/push/register", object({{"token", "device-1"}}), ana.access).status,
        200);
    EXPECT_EQ(
        client->send("POST", "/api/v1/push/unregister", object({{"token", "device-1"}}), ana.access).status,
        200);
    // Unregistering removes the row outright and does not merely mark it, so the table ends up
    // empty.
    EXPECT_TRUE(store().query("SELECT * FROM push_tokens").empty());
}

TEST_F(AccountTest, PasswordResetGoesThroughTheMailedToken) {
    const Session ana = server::testsupport::registerUser(*client, "ana@example.test", "old password");
    // An unknown address gets the same 200 as a known one, so the caller cannot tell them apart.
    // The difference shows solely in the mail folder, checked next.
    EXPECT_EQ(client
                  ->send("POST", "/api/v1/auth/password/reset-request",
                         object({{"email", "nobody@example.test"}, {"locale", "en"}}))
                  .status,
              200);
    EXPECT_TRUE(lastMail("reset").isEmpty()) << "no mail for an unknown address";

    ASSERT_EQ(client
                  ->send("POST", "/api/v1/auth/password/reset-request",
                         object({{"email", "ANA@example.test"}, {"locale", "de"}}))
                  .status,
              200);
    const QString mail = lastMail("reset");
    // The request spelled the address in capitals, but the mail goes to the address as stored.
    ASSERT_TRUE(mail.contains("To: ana@example.test"));
    // The locale of the request appears in the link's path, hence /de/. The group captures the
    // token, made of letters, digits, underscore and hyphen.
    const auto match = QRegularExpression("/de/reset-password/([A-Za-z0-9_-]+)").match(mail);
    ASSERT_TRUE(match.hasMatch()) << mail.toStdString();
    const std::string token = match.captured(1).toStdString();

    const auto reset = [&](const std::string& t, const char* password) {
        return client->send("POST", "/api/v1/auth/password/reset",
                            object({{"token", t}, {"password", password}}));
    };
    // A password that is too short must not use up the token: the same token has to succeed two
    // lines further down, after a made-up one was refused.
    EXPECT_EQ(reset(token, "short").errorCode(), "passwordTooShort");
    EXPECT_EQ(reset("made-up", "new password").errorCode(), "invalidReset");
    EXPECT_EQ(reset(token, "new password").status, 200);
    EXPECT_EQ(reset(token, "other password").errorCode(), "invalidReset") << "a reset token works once";
    EXPECT_EQ(me(ana.access).status, 401) << "a reset signs out everywhere";
    EXPECT_EQ(client
                  ->send("POST", "/api/v1/auth/login",
                         object({{"email", "ana@example.test"}, {"password", "new password"}}))
                  .status,
              200);

    client->send("POST", "/api/v1/auth/password/reset-request",
                 object({{"email", "ana@example.test"}, {"locale", "en"}}));
    // This request used "en", so the pattern cannot match the earlier German mail by mistake.
    const auto again = QRegularExpression("/en/reset-password/([A-Za-z0-9_-]+)").match(lastMail("reset"));
    // The row stays in place with a past expiry, so the server can still find the token and answer
    // expiredReset; an unknown or used token answers invalidReset.
    store().exec("UPDATE password_resets SET expires_at = 0");
    EXPECT_EQ(reset(again.captured(1).toStdString(), "newest password").errorCode(), "expiredReset");
}

// Checks that differently encoded spellings of an address cannot become separate accounts.
// Spellings that reduce to a known address collide with it, and those with hidden characters or
// mixed alphabets are refused outright.
TEST_F(AccountTest, LookAlikeAddressesReachTheSameAccountOrAreRefused) {
    const auto registration = [&](const std::string& email) {
        return client->send(
            "POST", "/api/v1/auth/register",
            object({{"name", "X"}, {"email", email}, {"password", "long enough"}, {"locale", "en"}}));
    };
    ASSERT_EQ(registration("ana@example.test").status, 201);
    // Must succeed beside "ana": an umlaut makes a different address and is not stripped to its
    // base letter.
    ASSERT_EQ(registration("\u00E4na@example.test").status, 201);  // äna
    struct Case {
        const char* name;
        std::string email;
        const char* code;
    };
    const std::vector<Case> cases{
        {"non_ascii_upper_case", "\u00C4na@example.test", "emailInUse"},
        {"decomposed_umlaut", "a\u0308na@example.test", "emailInUse"},
        {"fullwidth_letters", "\uFF41\uFF4E\uFF41@example.test", "emailInUse"},
        {"trailing_dot", "ana@example.test.", "emailInUse"},
        {"upper_case_and_trailing_dot", "ANA@EXAMPLE.TEST.", "emailInUse"},
        {"zero_width_space", "an\u200Ba@example.test", "invalidEmail"},
        {"right_to_left_override", "\u202Eana@example.test", "invalidEmail"},
        {"control_character", "ana\u0001@example.test", "invalidEmail"},
        {"cyrillic_a_among_latin", "\u0430na@example.test", "invalidEmail"},
        {"cyrillic_a_in_the_domain", "ana@ex\u0430mple.test", "invalidEmail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registration(c.email).errorCode(), c.code);
    }
    // One script throughout is an address like any other.
    EXPECT_EQ(registration("\u0438\u0432\u0430\u043D@example.test").status, 201);
    // Signing in with a look-alike spelling reaches the account.
    EXPECT_EQ(client
                  ->send("POST", "/api/v1/auth/login",
                         object({{"email", "A\u0308NA@Example.test."}, {"password", "long enough"}}))
                  .status,
              200);
}

TEST_F(AccountTest, AResetEndsEveryResetLinkOfTheAccount) {
    server::testsupport::registerUser(*client, "ana@example.test", "old password");
    // Requests a reset and returns the token from the newest mail. It uses EXPECT because ASSERT
    // contains a bare return, which does not compile in a lambda that returns a value.
    const auto link = [&] {
        EXPECT_EQ(client
                      ->send("POST", "/api/v1/auth/password/reset-request",
                             object({{"email", "ana@example.test"}, {"locale", "en"}}))
                      .status,
                  200);
        return QRegularExpression("/en/reset-password/([A-Za-z0-9_-]+)")
            .match(lastMail("reset"))
            .captured(1)
            .toStdString();
    };
    const std::string older = link();
    const std::string newer = link();
    // Guards the rest of the test: with equal tokens, the refusal of the older one would merely
    // repeat that a token works once.
    ASSERT_NE(older, newer);
    const auto reset = [&](const std::string& token, const char* password) {
        return client->send("POST", "/api/v1/auth/password/reset",
                            object({{"token", token}, {"password", password}}));
    };
    // The newer link is used and the older one, itself unused, must then fail. The sign-in at the
    // end confirms that the refused attempt left the password alone.
    ASSERT_EQ(reset(newer, "new password").status, 200);
    EXPECT_EQ(reset(older, "stolen password").errorCode(), "invalidReset");
    EXPECT_EQ(client
                  ->send("POST", "/api/v1/auth/login",
                         object({{"email", "ana@example.test"}, {"password", "new password"}}))
                  .status,
              200);
}

TEST_F(AccountTest, ResetMailsAndDeletionCodesAreBounded) {
    const Session ana = server::testsupport::registerUser(*client, "ana@example.test");
    // One address asking for Ana's reset again and again: its requests are bounded, and Ana's
    // mails more tightly still, with an answer that does not tell.
    int answered = 0;
    // Each reply adds to at most one counter. Their sum reaches 20 just when no reply has another
    // status or code, so 10 and 10 account for the whole loop.
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        const Reply reply = client->send("POST", "/api/v1/auth/password/reset-request",
                                         object({{"email", "ana@example.test"}, {"locale", "en"}}));
        answered += reply.status == 200 ? 1 : 0;
        refused += reply.status == 429 && reply.errorCode() == "tooManyAttempts" ? 1 : 0;
    }
    EXPECT_EQ(answered, 10);
    EXPECT_EQ(refused, 10);
    // Ten requests were answered with 200 but three mails were written, so seven got the normal
    // answer without a mail being sent.
    EXPECT_EQ(mailCount("reset"), 3);

    // Five deletion codes a day, each with five tries.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(
            client->send("POST", "/api/v1/profile/delete/request", object({{"locale", "en"}}), ana.access)
                .status,
            200);
    }
    const Reply sixth =
        client->send("POST", "/api/v1/profile/delete/request", object({{"locale", "en"}}), ana.access);
    EXPECT_EQ(sixth.status, 429);
    EXPECT_EQ(sixth.errorCode(), "tooManyAttempts");
    // The sixth request was refused before a mail was written; the count stays at five.
    EXPECT_EQ(mailCount("deletion"), 5);
}

// Follows the whole course of a deletion: no code yet, wrong code, right code, cancel, expired
// code, and finally a deadline that has passed. The steps share one account, so each depends on
// the state left by the one before.
TEST_F(AccountTest, AccountDeletionIsConfirmedByTheMailedCodeAndCanBeCancelled) {
    const Session ana = server::testsupport::registerUser(*client, "ana@example.test");
    const auto post = [&](const char* path, const Json& body) {
        return client->send("POST", path, body, ana.access);
    };

    EXPECT_EQ(post("/api/v1/profile/delete/confirm", object({{"code", "123456"}})).errorCode(), "invalidCode")
        << "no code was requested";
    ASSERT_EQ(post("/api/v1/profile/delete/request", object({{"locale", "en"}})).status, 200);
    // Takes the six digits after "code: " in the mail text, so the request above has to ask for
    // the English mail.
    const auto match = QRegularExpression("code: (\\d{6})").match(lastMail("deletion"));
    ASSERT_TRUE(match.hasMatch());
    const std::string code = match.captured(1).toStdString();
    // Picks a wrong code that is certain to differ from the real one: 000000, or 111111 in the
    // rare case that the real code is 000000.
    const std::string wrong = code == "000000" ? "111111" : "000000";

    EXPECT_EQ(post("/api/v1/profile/delete/confirm", object({{"code", wrong}})).errorCode(), "invalidCode");
    EXPECT_TRUE(me(ana.access).data()["deletionScheduledAt"].is_null());
    // The failed attempt before this did not use up the code, so the right one still works.
    EXPECT_EQ(post("/api/v1/profile/delete/confirm", object({{"code", code}})).status, 200);
    EXPECT_TRUE(me(ana.access).data()["deletionScheduledAt"].is_string());
    EXPECT_EQ(client->send("POST", "/api/v1/profile/delete/cancel", Json(), ana.access).status, 200);
    EXPECT_TRUE(me(ana.access).data()["deletionScheduledAt"].is_null());

    // A fresh code is requested because the first was already confirmed. Its expiry is then moved
    // into the past, and the right digits must answer expiredCode, not invalidCode.
    ASSERT_EQ(post("/api/v1/profile/delete/request", object({{"locale", "en"}})).status, 200);
    const auto second = QRegularExpression("code: (\\d{6})").match(lastMail("deletion"));
    store().exec("UPDATE deletion_codes SET expires_at = 0");
    EXPECT_EQ(post("/api/v1/profile/delete/confirm", object({{"code", second.captured(1).toStdString()}}))
                  .errorCode(),
              "expiredCode");

    // An account whose grace period has passed is gone at the next sign-in.
    store().exec("UPDATE users SET deletion_scheduled_at = 1");
    // The stored time of 1 lies long in the past. The reply is the one for an unknown address, so
    // it does not say that an account was deleted.
    EXPECT_EQ(client
                  ->send("POST", "/api/v1/auth/login",
                         object({{"email", "ana@example.test"}, {"password", "correct horse"}}))
                  .errorCode(),
              "invalidCredentials");
    // A token issued before the deletion stops working together with the account.
    EXPECT_EQ(me(ana.access).status, 401);
}

TEST_F(AccountTest, SecretsAreStoredOnlyAsHashes) {
    const Session ana = server::testsupport::registerUser(*client, "ana@example.test", "correct horse");
    auto db = store();
    const auto hash = db.query("SELECT password_hash FROM users");
    ASSERT_EQ(hash.size(), 1u);
    // Argon2id at the interactive cost: 64 MiB, two passes (test runs elsewhere ask for light ones).
    EXPECT_EQ(std::get<std::string>(hash[0][0]).rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0), 0u)
        << std::get<std::string>(hash[0][0]);
    // Looks for the plain token in the hash column. A match would mean that the token was stored
    // as it was handed out.
    EXPECT_TRUE(db.query("SELECT 1 FROM access_tokens WHERE token_hash = ?", {ana.access}).empty());
    EXPECT_TRUE(db.query("SELECT 1 FROM refresh_tokens WHERE token_hash = ?", {ana.refresh}).empty());
    // Shows that a row for the sign-in does exist, so the empty result for the access token above
    // does not come from an empty table.
    EXPECT_EQ(db.query("SELECT 1 FROM access_tokens").size(), 1u);
}
