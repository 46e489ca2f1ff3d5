/*
 * Runs the server as a process of its own and checks its message catalogs, invitations, receipt
 * files and event streams from outside, through HTTP requests made by two registered users. The
 * fixture tests call start() themselves, which leaves room to put files into the data directory
 * before the server is up. Where requests alone cannot set up a case, such as an invitation that
 * has run out, the test writes rows straight into the database file the running server uses. The
 * last test needs no process: it calls the event hub directly.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/src/events.h"
#include "server/src/store.h"
#include "server/tests/stream_reader.h"
#include "server/tests/test_client.h"
#include "testing/server_process.h"

using namespace tobrix;
using server::testsupport::Json;
using server::testsupport::object;
using server::testsupport::Reply;
using server::testsupport::Session;
using server::testsupport::TestClient;

namespace {

// Creates the parent folders first, so a test can name a path such as catalogs/en.json in an empty
// data directory. An existing file is truncated, which is how a test replaces a catalog. The file
// is flushed and closed when the helper returns, so the server can read it from then on. A failed
// ASSERT leaves only this helper; the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// GoogleTest builds a new fixture for each test, so every test has its own server process and its
// own two users. In the tests below ana mostly owns things and bo is the other party who accepts,
// is refused or listens.
class ServerFeatureTest : public ::testing::Test {
  protected:
    // The order matters: the client is built from the running server, and both registrations go
    // through that client. Files that must be there at startup have to be written before this
    // call.
    void start() {
        server.start();
        client = std::make_unique<TestClient>(server);
        ana = server::testsupport::registerUser(*client, "ana@example.test", "correct horse", "Ana");
        bo = server::testsupport::registerUser(*client, "bo@example.test", "correct horse", "Bo");
    }
    // Opens a second connection to the database file of the running server, from the test's own
    // process. Rows written here reach the server through the file, so they must be committed
    // before the request that depends on them.
    server::Store store() {
        return server::Store((server.dataDir() + "/tobrix-server.sqlite").toStdString());
    }

    // Declared before the client, and members are destroyed in reverse order, so the client goes
    // first while the server object it was built from still exists.
    test::ServerProcess server;
    // Null until start() has run.
    std::unique_ptr<TestClient> client;
    Session ana;
    Session bo;
};

}  // namespace

TEST_F(ServerFeatureTest, CatalogsCarryAnEntityTagThatAnswers304) {
    // Three catalogs plus one file that is not JSON; the manifest below must list the three
    // languages and leave out notes.txt.
    writeFile(server.dataDir() + "/catalogs/en.json", R"({"auth":{"login":"Sign in"}})");
    writeFile(server.dataDir() + "/catalogs/de.json", R"({"auth":{"login":"Anmelden"}})");
    writeFile(server.dataDir() + "/catalogs/fr.json", R"({"auth":{"login":"Connexion"}})");
    writeFile(server.dataDir() + "/catalogs/notes.txt", "not a catalog");
    start();

    const Reply manifest = client->get("/api/v1/messages/manifest");
    ASSERT_EQ(manifest.status, 200);
    const Json locales = manifest.data()["locales"];
    std::vector<std::string> codes;
    for (auto it = locales.begin(); it != locales.end(); ++it) {
        codes.push_back(it.key());
    }
    // Sorted codes would read de, en, fr, so this also pins the order in which the manifest lists
    // the languages.
    EXPECT_EQ(codes, (std::vector<std::string>{"en", "de", "fr"}));
    EXPECT_EQ(locales["de"]["label"], "Deutsch");
    EXPECT_EQ(locales["fr"]["rtl"], false);

    const Reply messages = client->get("/api/v1/messages");
    ASSERT_EQ(messages.status, 200);
    const std::string version = messages.data()["version"];
    EXPECT_EQ(version, manifest.data()["version"]);
    EXPECT_EQ(messages.data()["messages"]["de"]["auth"]["login"], "Anmelden");
    const std::string etag = httplib::detail::get_header_value(messages.headers, "ETag", 0, "");
    // An entity tag is the version inside double quotes; the quotes are part of the tag, which
    // matters for the last of the cases below.
    EXPECT_EQ(etag, "\"" + version + "\"");

    // With version abc the tag is "abc". The weak form W/"abc" matches too, and so does a list in
    // which one tag fits. A list with only an older tag gets the full answer, and so does a bare
    // abc, because without its quotes it is no entity tag.
    const std::pair<std::string, int> cases[] = {
        {etag, 304}, {"W/" + etag, 304}, {"\"older\", " + etag, 304}, {"\"older\"", 200}, {version, 200},
    };
    for (const auto& [header, status] : cases) {
        const Reply reply = client->get("/api/v1/messages", "", {{"If-None-Match", header}});
        EXPECT_EQ(reply.status, status) << header;
        if (status == 304) {
            EXPECT_TRUE(reply.body.empty());
        }
    }

    // A changed text changes the version, so the old tag no longer matches.
    writeFile(server.dataDir() + "/catalogs/de.json", R"({"auth":{"login":"Einloggen"}})");
    // The server is not restarted after the file was replaced, so it has to notice the new text
    // while running. A version worked out once at startup would still match the old tag and answer
    // 304.
    const Reply changed = client->get("/api/v1/messages", "", {{"If-None-Match", etag}});
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.data()["version"], version);
}

// Follows one invitation from its creation through the mail and the public preview to its
// acceptance and a second try. The token and the short code lead to the same invitation: bo
// accepts with the code, and the token then counts as used.
TEST_F(ServerFeatureTest, FriendInvitationRoundTripWithMailAndCode) {
    start();
    const Reply created = client->send("POST", "/api/v1/invites",
                                       object({{"groupId", nullptr},
                                               {"walletId", nullptr},
                                               {"placeholderUserId", nullptr},
                                               {"email", " Cy@Example.test "},
                                               {"locale", "de"}}),
                                       ana.access);
    ASSERT_EQ(created.status, 201) << created.body;
    const Json invite = created.data();
    const std::string token = invite["token"];
    const std::string code = invite["code"];
    EXPECT_EQ(invite["emailSent"], true);
    EXPECT_EQ(invite["url"], server.origin().toStdString() + "/de/invite/" + token);
    // Seven characters from A to Z and 2 to 9, so the digits 0 and 1 never occur in a code.
    EXPECT_TRUE(QRegularExpression("^[A-Z2-9]{7}$").match(QString::fromStdString(code)).hasMatch()) << code;

    // The mail is looked for as a file in the data directory. The check on the count has to stop
    // the test, because first() on an empty list is not allowed.
    const auto mails = QDir(server.dataDir() + "/mail").entryList({"*-invite.txt"}, QDir::Files);
    ASSERT_EQ(mails.size(), 1);
    QFile mail(server.dataDir() + "/mail/" + mails.first());
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
    const QString mailText = QString::fromUtf8(mail.readAll());
    EXPECT_TRUE(mailText.contains("To: cy@example.test"));
    EXPECT_TRUE(mailText.contains(QString::fromStdString(code)));

    // The preview needs no sign-in.
    const Reply preview = client->get("/api/v1/invites/" + token);
    ASSERT_EQ(preview.status, 200);
    // Comparing the whole object, not single fields, also catches anything extra that the preview
    // would show to someone who is not signed in.
    EXPECT_EQ(preview.data(), object({{"status", "valid"},
                                      {"inviterName", "Ana"},
                                      {"groupId", nullptr},
                                      {"groupName", nullptr},
                                      {"walletId", nullptr},
                                      {"walletName", nullptr}}));

    // The refused attempt must not use up the invitation, since bo accepts the same one just
    // below.
    EXPECT_EQ(
        client->send("POST", "/api/v1/invites/accept", object({{"token", token}}), ana.access).errorCode(),
        "ownInvite");
    // A typed code: any case, blanks around it.
    std::string typed = code;
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    const Reply accepted =
        client->send("POST", "/api/v1/invites/accept", object({{"token", "  " + typed + " "}}), bo.access);
    ASSERT_EQ(accepted.status, 200) << accepted.body;
    EXPECT_EQ(accepted.data(), object({{"ok", true}, {"groupId", nullptr}, {"walletId", nullptr}}));

    EXPECT_EQ(client->get("/api/v1/invites/" + token).data()["status"], "used");
    EXPECT_EQ(
        client->send("POST", "/api/v1/invites/accept", object({{"token", token}}), bo.access).errorCode(),
        "inviteUsed");
}

// The table covers refusals at creation; the rest covers accepting an invitation that is unknown
// or has run out.
TEST_F(ServerFeatureTest, InvitationRefusals) {
    start();
    auto db = store();
    // The placeholder belongs to ana. The same request from bo must therefore give 403, and from
    // ana 201.
    db.exec(
        "INSERT INTO users (id, name, is_placeholder, created_by, created_at) VALUES ('p-ana', 'Cy', 1, ?, "
        "0)",
        {ana.userId});
    // Starts from a complete, valid request and lays the given fields over it, so a case names
    // just what it changes. With {"email": "nobody"} the three ids stay null and the locale stays
    // en, so the address is the only thing that can be refused. Fields without a default, such as
    // viewScope, are added.
    const auto create = [&](const Json& body, const std::string& access) {
        Json full = object({{"groupId", nullptr},
                            {"walletId", nullptr},
                            {"placeholderUserId", nullptr},
                            {"email", nullptr},
                            {"locale", "en"}});
        for (auto it = body.begin(); it != body.end(); ++it) {
            full[it.key()] = it.value();
        }
        return client->send("POST", "/api/v1/invites", full, access);
    };

    struct Case {
        const char* what;
        Json body;
        int status;
        const char* code;
    };
    // The group g-1 does not exist, which alone gives 404. Together with a wallet the answer is
    // 400, so the check for two targets has to come before the lookup.
    const Case cases[] = {
        {"someone else's placeholder", object({{"placeholderUserId", "p-ana"}}), 403, "notOwn"},
        {"unknown placeholder", object({{"placeholderUserId", "p-none"}}), 404, "notFound"},
        {"unknown group", object({{"groupId", "g-1"}}), 404, "notFound"},
        {"two targets", object({{"groupId", "g-1"}, {"walletId", "w-1"}}), 400, "invalid"},
        {"bad view scope", object({{"viewScope", "everything"}}), 400, "invalid"},
        {"bad e-mail", object({{"email", "nobody"}}), 400, "invalidEmail"},
    };
    for (const auto& c : cases) {
        const Reply reply = create(c.body, bo.access);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_EQ(reply.errorCode(), c.code) << c.what;
    }
    // The body that was refused for bo is accepted for the placeholder's owner, which shows that
    // the 403 came from ownership and not from the request itself.
    EXPECT_EQ(create(object({{"placeholderUserId", "p-ana"}}), ana.access).status, 201);

    // Unknown and expired invitations.
    EXPECT_EQ(client->get("/api/v1/invites/nothing-here").data()["status"], "invalid");
    EXPECT_EQ(
        client->send("POST", "/api/v1/invites/accept", object({{"token", "nothing-here"}}), bo.access).status,
        404);
    const std::string token = create(Json::object(), ana.access).data()["token"];
    // Moving the expiry to 0 makes the invitation run out at once, without any waiting in the
    // test.
    db.exec("UPDATE invites SET expires_at = 0 WHERE token = ?", {token});
    EXPECT_EQ(client->get("/api/v1/invites/" + token).data()["status"], "expired");
    const Reply expired =
        client->send("POST", "/api/v1/invites/accept", object({{"token", token}}), bo.access);
    EXPECT_EQ(expired.status, 410);
    EXPECT_EQ(expired.errorCode(), "expiredReset");
}

TEST_F(ServerFeatureTest, UploadThenDownloadWithThumbnailFallback) {
    start();
    // The length is given because the bytes contain a zero: 4 bytes up to and including it, 7 for
    // the word and 2 at the end make 13. Built without a length, the string would end after the
    // first three bytes.
    const std::string bytes("\xFF\xD8\xFF\x00receipt\x01\x02", 13);
    // The file name carries a path that climbs out of its folder. The answer must keep just
    // receipt.jpg, and the content must lie in the files folder under the key the server returned.
    const Reply uploaded = client->upload(
        "/api/v1/receipts/upload", {{"file", bytes, "../../etc/receipt.jpg", "image/jpeg"}}, ana.access);
    ASSERT_EQ(uploaded.status, 201) << uploaded.body;
    const Json file = uploaded.data();
    const std::string key = file["fileKey"];
    EXPECT_EQ(file, object({{"fileKey", key}, {"fileMime", "image/jpeg"}, {"fileName", "receipt.jpg"}}));
    EXPECT_TRUE(QFile::exists(server.dataDir() + "/files/" + QString::fromStdString(key)));

    // Files are read through the receipt that holds them.
    const auto receipt = [&](const std::string& id, const Json& fileKey, const Json& thumbKey) {
        // Saves a receipt as ana. Both keys are passed as Json so that nullptr can say that there
        // is no such file.
        return client->send("POST", "/api/v1/receipts",
                            object({{"id", id},
                                    {"merchant", "Shop"},
                                    {"amountCents", nullptr},
                                    {"currency", "EUR"},
                                    {"receiptDate", "2026-03-01T10:00:00.000Z"},
                                    {"note", ""},
                                    {"fileKey", fileKey},
                                    {"fileMime", "image/jpeg"},
                                    {"fileName", "receipt.jpg"},
                                    {"thumbKey", thumbKey}}),
                            ana.access);
    };
    ASSERT_EQ(receipt("r-1", key, nullptr).status, 201);
    const Reply full = client->get("/api/files/r-1", ana.access);
    ASSERT_EQ(full.status, 200);
    EXPECT_EQ(full.body, bytes);
    EXPECT_EQ(std::string(httplib::detail::get_header_value(full.headers, "Content-Type", 0, "")),
              "image/jpeg");
    EXPECT_EQ(client->get("/api/files/r-1?thumb=1", ana.access).body, bytes) << "no thumbnail: the full file";

    const std::string small("\xFF\xD8\xFF small", 9);
    const Reply thumb = client->upload(
        "/api/v1/receipts/upload", {{"file", small, "thumb.jpg", "image/jpeg"}, {"purpose", "thumb", "", ""}},
        ana.access);
    ASSERT_EQ(thumb.status, 201);
    // This receipt points at the same uploaded file as r-1 but has a thumbnail of its own, so the
    // two reads below must return different bytes for the same receipt.
    ASSERT_EQ(receipt("r-2", key, thumb.data()["fileKey"]).status, 201);
    EXPECT_EQ(client->get("/api/files/r-2?thumb=1", ana.access).body, small);
    EXPECT_EQ(client->get("/api/files/r-2", ana.access).body, bytes);

    // All of these are requested as bo. A receipt that exists but belongs to ana answers 404 like
    // one that does not exist, so the status does not give away that it is there.
    const std::pair<std::string, int> refusals[] = {
        {"/api/files/r-1", 404},                             // someone else's receipt
        {"/api/files/" + key, 404},                          // a file key is not a receipt
        {"/api/files/..%2F..%2Ftobrix-server.sqlite", 404},  // never a path
        {"/api/files/expense/e-1?thumb=1&v=3", 404},         // no such entry
    };
    for (const auto& [path, status] : refusals) {
        EXPECT_EQ(client->get(path, bo.access).status, status) << path;
    }
    // The form has a part named other but none named file, so there is nothing to store and the
    // request is refused.
    EXPECT_EQ(
        client->upload("/api/v1/receipts/upload", {{"other", "x", "x.txt", "text/plain"}}, ana.access).status,
        400);
}

TEST_F(ServerFeatureTest, EventStreamDeliversPublishedEventsToTheUsersConcerned) {
    start();
    server::testsupport::StreamReader anaStream(server.port(), ana.access);
    server::testsupport::StreamReader boStream(server.port(), bo.access);
    // Both streams must be listening before the invitation is accepted, or the event could be
    // published before they are there to get it. A line that starts with a colon is a comment in
    // the event stream format, so ordinary clients skip this greeting.
    ASSERT_NE(anaStream.waitFor(": connected").find(": connected"), std::string::npos);
    ASSERT_NE(boStream.waitFor(": connected").find(": connected"), std::string::npos);
    EXPECT_EQ(anaStream.status(), 200);
    // Compares just the beginning, so a charset after the type is allowed.
    EXPECT_EQ(anaStream.contentType().rfind("text/event-stream", 0), 0u);

    const std::string token = client
                                  ->send("POST", "/api/v1/invites",
                                         object({{"groupId", nullptr},
                                                 {"walletId", nullptr},
                                                 {"placeholderUserId", nullptr},
                                                 {"email", nullptr},
                                                 {"locale", "en"}}),
                                         ana.access)
                                  .data()["token"];
    ASSERT_EQ(client->send("POST", "/api/v1/invites/accept", object({{"token", token}}), bo.access).status,
              200);

    // The empty line at the end closes one event in the stream format. The invitation has no
    // group, so the event carries no groupId, and the actor is bo, who accepted it.
    const std::string expected = "data: {\"type\":\"invite.accepted\",\"actorId\":\"" + bo.userId + "\"}\n\n";
    EXPECT_NE(anaStream.waitFor(expected).find(expected), std::string::npos)
        << anaStream.waitFor(expected, {});
    EXPECT_NE(boStream.waitFor(expected).find(expected), std::string::npos) << "the actor hears it too";
}

TEST_F(ServerFeatureTest, StoppingTheServerEndsOpenStreams) {
    start();
    server::testsupport::StreamReader stream(server.port(), ana.access);
    // Without this wait the server could be stopped before the stream is open, and the test would
    // pass without testing anything.
    ASSERT_NE(stream.waitFor(": connected").find(": connected"), std::string::npos);
    // A server held up by the stream would wait for it for ever and be killed after the grace.
    EXPECT_TRUE(server.stop(std::chrono::seconds(60))) << "an open stream must not hold up the shutdown";
    EXPECT_TRUE(stream.waitEnded(std::chrono::seconds(30)));
}

TEST(EventHubTest, PublishesToEachUserOnceAndDropsClosedStreams) {
    server::EventHub hub;
    auto a1 = hub.subscribe("a");
    auto a2 = hub.subscribe("a");
    auto b = hub.subscribe("b");
    // User a is listed twice and has two streams, c has none, and b is the actor but not a
    // recipient. So each stream of a gets the event once, c is passed over, and b gets nothing.
    // The field given as nullopt leaves no key in the text.
    hub.publish({"a", "a", "c"},
                server::ChangeEvent{"expense.created", std::string("g1"), std::nullopt, std::string("b"),
                                    std::string("expense"), std::string("")});
    const std::string expected =
        R"(data: {"type":"expense.created","groupId":"g1","actorId":"b","entityKind":"expense"})"
        "\n\n";
    EXPECT_EQ(a1->next(0), expected);
    EXPECT_EQ(a1->next(0), std::nullopt) << "sent once although listed twice";
    EXPECT_EQ(a2->next(0), expected);
    EXPECT_EQ(b->next(0), std::nullopt);

    // Ends both streams of a and leaves the one of b open. The count for a is checked after both
    // have also been unsubscribed.
    hub.closeUser("a");
    EXPECT_TRUE(a1->closed());
    EXPECT_FALSE(b->closed());
    hub.unsubscribe(a1);
    hub.unsubscribe(a2);
    EXPECT_EQ(hub.openStreams("a"), 0u);
    hub.shutdown();
    EXPECT_TRUE(b->closed());
    // After a shutdown a new subscriber still gets a stream, but one that is already closed, so a
    // late caller can see the end instead of waiting for events.
    EXPECT_TRUE(hub.subscribe("late")->closed());
}
