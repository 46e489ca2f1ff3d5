/*
 * Runs a real server process and checks over HTTP that it holds its limits: amounts, access to
 * groups and wallets, event streams, connections, memory, link origins and body sizes. Each test
 * begins with start(), which launches the server with the flags that test needs, then registers
 * three people; makeGroup() can follow to give two of them a shared group. GoogleTest builds a new
 * fixture for each test, so ids such as "g" and "w" are used again from test to test. Plain
 * requests go one after another through the fixture's client, while tests of races and load give
 * each thread a client of its own, and tests of stalled or counted connections work on raw
 * sockets.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "server/tests/raw_connection.h"
#include "server/tests/stream_reader.h"
#include "server/tests/test_client.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace std::chrono_literals;
using server::testsupport::Json;
using server::testsupport::object;
using server::testsupport::RawConnection;
using server::testsupport::Reply;
using server::testsupport::Session;
using server::testsupport::StreamReader;
using server::testsupport::TestClient;

namespace {

// The largest amount accepted for a single entry. Every whole number up to it has an exact double,
// so a JSON reader that keeps numbers as doubles loses no cent.
constexpr std::int64_t kMaxCents = 9007199254740991;  // 2^53 - 1
// Adding even one cent to this overflows a signed 64-bit sum, which makes it the harshest input
// for code that totals before it checks.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
const char* const kWhen = "2026-03-01T19:00:00.000Z";

// Names the person by account id and leaves the e-mail null. The amount is passed on unchecked, so
// tests can build shares that must be refused.
Json share(const std::string& userId, std::int64_t cents) {
    return object({{"userId", userId}, {"inviteEmail", nullptr}, {"amountCents", cents}});
}

// Builds a body that is valid when the splits add up to the amount. Nothing is checked here: the
// "exact" mode sends each share as given, which lets a test hand over sums that do not match.
Json expense(const std::string& id, const std::string& groupId, std::int64_t amount,
             const std::string& paidBy, const std::vector<Json>& splits,
             const std::string& currency = "EUR") {
    return object({{"id", id},
                   {"groupId", groupId},
                   {"friendId", nullptr},
                   {"description", "Dinner"},
                   {"amountCents", amount},
                   {"currency", currency},
                   {"category", "food"},
                   {"paidById", paidBy},
                   {"splitMode", "exact"},
                   {"occurredAt", kWhen},
                   {"splits", splits}});
}

Json walletTx(const std::string& id, const std::string& walletId, std::int64_t amount,
              const std::string& occurredAt = kWhen) {
    return object({{"id", id},
                   {"walletId", walletId},
                   {"direction", "expense"},
                   {"amountCents", amount},
                   {"currency", "EUR"},
                   {"category", "food"},
                   {"occurredAt", occurredAt}});
}

// The peak resident memory of a process, in MiB.
long peakMemoryMiB(qint64 pid) {
    // Linux keeps these figures as text, one "Name: value" pair per line, and the file can be read
    // while the process runs.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Skips the six characters of "VmHWM:"; stol then passes over the blanks and stops
            // before the unit. The value is in kB, so "VmHWM:   204800 kB" gives 200.
            return std::stol(line.substr(6)) / 1024;
        }
    }
    return -1;
}

// A server with three people; ana and bo are friends and share the group "g".
class HardeningTest : public ::testing::Test {
  protected:
    // Has to come first in a test: until then the client is null and the sessions are empty. The
    // flags go to the server as they are, which is why the launch sits here and not in a SetUp()
    // that takes no arguments.
    void start(const QStringList& arguments = {}) {
        server.start(arguments);
        client = std::make_unique<TestClient>(server);
        ana = server::testsupport::registerUser(*client, "ana@example.test", "correct horse", "Ana");
        bo = server::testsupport::registerUser(*client, "bo@example.test", "correct horse", "Bo");
        zed = server::testsupport::registerUser(*client, "zed@example.test", "correct horse", "Zed");
    }
    // Sends as the given person, by their access token. The path leaves out "/api/v1", which is
    // put in front here and in the two helpers below.
    Reply post(const Session& who, const std::string& path, const Json& body) {
        return client->send("POST", "/api/v1" + path, body, who.access);
    }
    Reply patch(const Session& who, const std::string& path, const Json& body) {
        return client->send("PATCH", "/api/v1" + path, body, who.access);
    }
    Reply get(const Session& who, const std::string& path) {
        return client->get("/api/v1" + path, who.access);
    }
    // The order matters: a member can be added by user id only once they are a friend, as a
    // stranger's id is answered with 404. An ASSERT that fails in here leaves this function, not
    // the test that called it.
    void makeGroup() {
        ASSERT_EQ(post(ana, "/friends", object({{"name", "Bo"}, {"email", bo.email}})).status, 201);
        ASSERT_EQ(post(ana, "/groups",
                       object({{"id", "g"}, {"name", "Trip"}, {"type", "trip"}, {"currency", "EUR"}}))
                      .status,
                  201);
        ASSERT_EQ(post(ana, "/groups/g/members", object({{"memberUserId", bo.userId}})).status, 201);
    }

    // Declared before the client so that it outlives it: members are destroyed in reverse order.
    test::ServerProcess server;
    std::unique_ptr<TestClient> client;
    Session ana;
    Session bo;
    Session zed;
};

// Sends amounts beyond the cap through each way of entering one, then fills a group and a wallet
// to exactly the cap and checks that the totals can still be read.
TEST_F(HardeningTest, AmountsAboveTheAppsCapAreRefusedAndBalancesStayReadable) {
    start();
    makeGroup();
    // The wallet must exist before the cases run, so that the transaction and the later PATCH are
    // refused for their amount and not for a missing wallet.
    ASSERT_EQ(post(ana, "/wallets",
                   object({{"id", "w"},
                           {"name", "Cash"},
                           {"kind", "personal"},
                           {"currency", "EUR"},
                           {"targetAmountCents", nullptr},
                           {"startingAmountCents", nullptr}}))
                  .status,
              201);
    struct Case {
        const char* what;
        const char* path;
        Json body;
    };
    // The third case aims at a sum that overflows: 2 * (2^63 - 1) + 4 is 2^64 + 2, which wraps to
    // 2 in 64 bits and so equals the stated amount. Only a check of each share, or a sum that
    // notices overflow, refuses it.
    const Case cases[] = {
        {"expense of 2^63-1", "/expenses",
         expense("e1", "g", kInt64Max, ana.userId, {share(ana.userId, kInt64Max)})},
        {"expense one above the cap", "/expenses",
         expense("e2", "g", kMaxCents + 1, ana.userId, {share(ana.userId, kMaxCents + 1)})},
        {"shares that wrap around to the amount", "/expenses",
         expense("e3", "g", 2, ana.userId,
                 {share(ana.userId, kInt64Max), share(bo.userId, kInt64Max), share(ana.userId, 4)})},
        {"payment above the cap", "/settlements",
         object({{"id", "s1"},
                 {"groupId", "g"},
                 {"fromUserId", bo.userId},
                 {"toUserId", ana.userId},
                 {"amountCents", kMaxCents + 1},
                 {"currency", "EUR"},
                 {"note", nullptr},
                 {"occurredAt", kWhen}})},
        {"wallet transaction above the cap", "/wallets/w/transactions", walletTx("t1", "w", kInt64Max)},
        {"wallet target above the cap", "/wallets",
         object({{"id", "w2"},
                 {"name", "Jar"},
                 {"kind", "savings_group"},
                 {"currency", "EUR"},
                 {"targetAmountCents", kMaxCents + 1},
                 {"startingAmountCents", nullptr}})},
        {"starting amount above the cap", "/wallets",
         object({{"id", "w3"},
                 {"name", "Jar"},
                 {"kind", "personal"},
                 {"currency", "EUR"},
                 {"targetAmountCents", nullptr},
                 {"startingAmountCents", kInt64Max}})},
    };
    // None of these may leave anything behind, since the expense at exactly the cap further down
    // needs the group's whole range.
    for (const auto& c : cases) {
        const Reply reply = post(ana, c.path, c.body);
        EXPECT_EQ(reply.status, 422) << c.what << ": " << reply.body;
    }
    // Changing a wallet has to respect the same cap as creating one; otherwise a small target
    // could be raised past it afterwards.
    EXPECT_EQ(patch(ana, "/wallets/w", object({{"targetAmountCents", kInt64Max}})).status, 422);

    // The largest amount itself is fine, but a group's amounts may not add up beyond it.
    ASSERT_EQ(post(ana, "/expenses",
                   expense("e4", "g", kMaxCents, ana.userId,
                           {share(ana.userId, kMaxCents - 1), share(bo.userId, 1)}))
                  .status,
              201);
    // Valid by itself, but the group already holds the cap in EUR, so the total would come to 2 *
    // (2^53 - 1).
    EXPECT_EQ(post(bo, "/expenses", expense("e5", "g", kMaxCents, bo.userId, {share(ana.userId, kMaxCents)}))
                  .status,
              422);
    // Totals are kept per currency: the EUR side is full, yet 10 cents in CHF still go in.
    EXPECT_EQ(post(bo, "/expenses", expense("e6", "g", 10, bo.userId, {share(ana.userId, 10)}, "CHF")).status,
              201);
    ASSERT_EQ(post(ana, "/wallets/w/transactions", walletTx("t2", "w", kMaxCents)).status, 201);
    // The transaction before filled the wallet to the cap, so a single cent more is already too
    // much.
    EXPECT_EQ(post(ana, "/wallets/w/transactions", walletTx("t3", "w", 1)).status, 422);

    // These pages are read by both people, because the same expense stands as a claim for one and
    // as a debt for the other.
    for (const char* path : {"/groups/g", "/groups", "/dashboard", "/friends", "/wallets"}) {
        EXPECT_EQ(get(bo, path).status, 200) << path;
        EXPECT_EQ(get(ana, path).status, 200) << path;
    }
    EXPECT_EQ(get(ana, "/wallets/w").status, 200);
    const Json members = get(ana, "/groups/g").data()["members"];
    // In EUR only e4 was stored: ana paid 2^53 - 1 and her own share is one cent less, so she is
    // one cent up and bo one cent down. The nets must cancel out. CHF is left out because cents of
    // different currencies cannot be added.
    std::int64_t sum = 0;
    for (const auto& m : members) {
        for (const auto& b : m["balances"]) {
            if (b["currency"] == "EUR") {
                sum += b["net"].get<std::int64_t>();
            }
        }
    }
    EXPECT_EQ(sum, 0);
}

TEST_F(HardeningTest, AStrangerJoinsAGroupOnlyAsAnInviteeWhateverTheBodyCarries) {
    start();
    makeGroup();
    struct Case {
        const char* what;
        Json body;
    };
    // Zed has an account but is no friend of ana. Adding an e-mail to the id must not open a way
    // around that, not even when it is the address zed registered with.
    const Case byId[] = {
        {"id alone", object({{"memberUserId", zed.userId}})},
        {"id with a made-up e-mail", object({{"memberUserId", zed.userId}, {"email", "made@up.test"}})},
        {"id with the stranger's own e-mail", object({{"memberUserId", zed.userId}, {"email", zed.email}})},
    };
    for (const auto& c : byId) {
        EXPECT_EQ(post(ana, "/groups/g/members", c.body).status, 404) << c.what;
    }
    // By e-mail the stranger is invited, not added: no account, no friendship, no debts.
    ASSERT_EQ(post(ana, "/groups/g/members", object({{"name", "Zed"}, {"email", zed.email}})).status, 201);
    // Set once a member is listed under "e:" and the address, the form an invited person has in
    // place of an account.
    bool invitee = false;
    const Json members = get(ana, "/groups/g").data()["members"];
    for (const auto& m : members) {
        // An invitee may come without a userId, in which case value() supplies an empty string
        // that differs from zed's id.
        EXPECT_NE(m.value("userId", ""), zed.userId);
        invitee = invitee || m["ref"] == "e:" + zed.email;
    }
    EXPECT_TRUE(invitee);
    const Json friends = get(ana, "/friends").data()["friends"];
    for (const auto& f : friends) {
        EXPECT_NE(f["id"], zed.userId);
    }
    // The invitation alone opens nothing: zed has not accepted it and so cannot read the group.
    EXPECT_EQ(get(zed, "/groups/g").status, 403);
    // Zed's account id is still no valid participant, so ana cannot book a debt on it.
    EXPECT_EQ(post(ana, "/expenses", expense("e1", "g", 10, ana.userId, {share(zed.userId, 10)})).status,
              422);
}

TEST_F(HardeningTest, AWalletInvitationGrantsExactlyItsOwnScope) {
    start();
    ASSERT_EQ(post(ana, "/wallets",
                   object({{"id", "w"},
                           {"name", "Home"},
                           {"kind", "personal"},
                           {"currency", "EUR"},
                           {"targetAmountCents", nullptr},
                           {"startingAmountCents", nullptr}}))
                  .status,
              201);
    // Ana's own entry is what tells the scopes apart: hidden under "mine", visible under "all".
    ASSERT_EQ(post(ana, "/wallets/w/transactions", walletTx("t-own", "w", 500)).status, 201);
    // Creates an invitation to the wallet with the given scope and returns its token. It uses
    // EXPECT because ASSERT needs a function that returns void, and this one returns the token.
    const auto invite = [&](const char* scope) {
        const Reply reply = post(ana, "/invites",
                                 object({{"groupId", nullptr},
                                         {"walletId", "w"},
                                         {"placeholderUserId", nullptr},
                                         {"email", nullptr},
                                         {"locale", "en"},
                                         {"viewScope", scope}}));
        EXPECT_EQ(reply.status, 201);
        return reply.data()["token"].get<std::string>();
    };
    const std::string mine = invite("mine");
    const std::string all = invite("all");  // the newer one must not decide for the older

    // Bo accepts the older token after the newer one was issued. If the server looked up the
    // wallet's latest invitation and not the token's own, he would get "all".
    ASSERT_EQ(post(bo, "/invites/accept", object({{"token", mine}})).status, 200);
    const Json seenByBo = get(bo, "/wallets/w").data();
    EXPECT_EQ(seenByBo["viewScope"], "mine");
    EXPECT_TRUE(seenByBo["transactions"].empty()) << "the owner's private entry leaked";
    // Someone let in with a narrow scope must not be able to widen it.
    EXPECT_EQ(patch(bo, "/wallets/w", object({{"viewScope", "all"}})).status, 403);

    // The counterpart: the same wallet through the other token shows the entry, so the empty list
    // above comes from the scope and not from a missing transaction.
    ASSERT_EQ(post(zed, "/invites/accept", object({{"token", all}})).status, 200);
    const Json seenByZed = get(zed, "/wallets/w").data();
    EXPECT_EQ(seenByZed["viewScope"], "all");
    EXPECT_EQ(seenByZed["transactions"].size(), 1u);
}

TEST_F(HardeningTest, AUsersOldestStreamClosesWhenAFifthOpens) {
    start();
    std::vector<std::unique_ptr<StreamReader>> streams;
    for (int i = 0; i < 5; ++i) {
        streams.push_back(std::make_unique<StreamReader>(server.port(), ana.access));
        // Waiting for the greeting before opening the next stream fixes their order, so that
        // streams[0] is certainly the oldest.
        ASSERT_NE(streams.back()->waitFor(": connected").find(": connected"), std::string::npos);
    }
    EXPECT_TRUE(streams[0]->waitEnded(30s)) << "five streams of one user stayed open";
    // The four newest still hear about changes.
    ASSERT_EQ(
        post(ana, "/groups", object({{"id", "g"}, {"name", "Trip"}, {"type", "trip"}, {"currency", "EUR"}}))
            .status,
        201);
    // Starts at 1 because stream 0 is the one that was closed. Each remaining stream must deliver
    // the event itself.
    for (int i = 1; i < 5; ++i) {
        EXPECT_NE(streams[static_cast<size_t>(i)]->waitFor("group.created").find("group.created"),
                  std::string::npos)
            << "stream " << i;
    }
}

TEST_F(HardeningTest, OpenStreamsLeaveEveryRequestWorkerFree) {
    start();
    // More streams than there are request workers, four per user.
    std::vector<Session> people(18);
    std::vector<std::thread> registrations;
    std::atomic<int> failed = 0;
    for (size_t i = 0; i < people.size(); ++i) {
        // The index is copied because the loop changes it while the threads run. Each thread
        // writes only its own element of a vector that no longer grows, so no lock is needed.
        registrations.emplace_back([&, i] {
            // Password hashes are made two at a time: the last registrations wait for a while.
            TestClient own(server);
            own.raw().set_read_timeout(120, 0);
            try {
                people[i] = server::testsupport::registerUser(own, "p" + std::to_string(i) + "@example.test");
            } catch (const std::exception&) {
                // An exception that left the thread function would end the whole test program, so
                // failures are counted and checked after the join.
                ++failed;
            }
        });
    }
    for (auto& r : registrations) {
        r.join();
    }
    ASSERT_EQ(failed, 0);
    std::vector<std::unique_ptr<StreamReader>> streams;
    for (const Session& person : people) {
        for (int i = 0; i < 4; ++i) {
            streams.push_back(std::make_unique<StreamReader>(server.port(), person.access));
        }
    }
    // All streams are opened first and awaited here, so that the requests below start only when
    // the full load is in place.
    for (auto& stream : streams) {
        ASSERT_NE(stream->waitFor(": connected").find(": connected"), std::string::npos);
    }
    // Were the workers held by the streams, which never end by themselves, these would wait
    // until the client gives up.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(get(ana, "/groups").status, 200) << "request " << i;
    }
    for (auto& stream : streams) {
        // A wait of zero only looks at the present state. Without this check the requests could
        // also have passed because the server dropped streams.
        EXPECT_FALSE(stream->waitEnded(0s)) << "a stream was closed to make room";
    }
}

// Clients that send a request a byte at a time hold a connection each.
class Drippers {
  public:
    // Sends complete headers and the first byte of the body on each connection, which leaves the
    // server waiting for the rest. The thread starts only once the list is complete, so the list
    // does not change while the thread walks through it.
    Drippers(int port, int count) {
        for (int i = 0; i < count; ++i) {
            connections_.push_back(std::make_unique<RawConnection>(port));
            connections_.back()->send(
                "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                "Content-Length: 100\r\n\r\n{");
        }
        // A byte every 300 ms: the 99 bytes the body still needs take half a minute.
        thread_ = std::thread([this] {
            while (dripping_) {
                for (auto& connection : connections_) {
                    connection->send(" ");
                }
                std::this_thread::sleep_for(300ms);
            }
        });
    }
    // Clears the flag before joining, or the loop would never end. The join takes up to one pause
    // of 300 ms plus the sends under way, and it must happen because destroying a thread that is
    // still joinable terminates the program.
    ~Drippers() {
        dripping_ = false;
        thread_.join();
    }
    // Needs a count of at least one, since front() of an empty vector is undefined.
    RawConnection& first() { return *connections_.front(); }

  private:
    std::vector<std::unique_ptr<RawConnection>> connections_;
    // Atomic because the destructor clears it on one thread while the dripping thread reads it.
    std::atomic<bool> dripping_ = true;
    std::thread thread_;
};

TEST_F(HardeningTest, SlowClientsBlockNobody) {
    // A deadline far beyond the test: what answers the requests below is a free worker, not a
    // dripper cut off.
    start({"--request-deadline-ms", "600000"});
    Drippers drippers(server.port(), 70);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(client->get("/").status, 200) << "request " << i;
    }
    // The dripper has neither an answer nor a closed connection, which shows that the requests
    // above were served while it was still pending.
    EXPECT_EQ(drippers.first().receive(0ms), "");
    EXPECT_FALSE(drippers.first().closed());
}

// The deadline of 1.5 s lies far below the 30 s or so that the body takes. The wait of 20 s also
// ends before the body could be complete, so whatever comes back stems from the deadline.
TEST_F(HardeningTest, SlowClientsAreCutOffAtTheDeadline) {
    start({"--request-deadline-ms", "1500"});
    Drippers drippers(server.port(), 3);
    // Still dripping after the deadline: the server gives up on them before the body is complete.
    const std::string answer = drippers.first().receive(20s);
    // Both ways of giving up count: a closed connection or an answer with a 4xx status.
    EXPECT_TRUE(drippers.first().closed() || answer.rfind("HTTP/1.1 4", 0) == 0) << answer;
}

TEST_F(HardeningTest, OneAddressHoldsOnlyItsShareOfConnections) {
    start({"--max-connections-per-address", "8"});
    // Event streams from an address of their own hold their connections until they are closed;
    // each counts once it has been answered.
    const char* const from = "127.0.0.9";
    // Opens a stream by hand on a raw connection, because the source address must be chosen. The
    // caller has to keep the result: destroying it gives up the connection.
    const auto openStream = [&](const Session& who) {
        auto stream = std::make_unique<RawConnection>(server.port(), from);
        stream->send(
            "GET /api/v1/stream HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n"
            "Authorization: Bearer " +
            who.access + "\r\n\r\n");
        return stream;
    };
    std::vector<std::unique_ptr<RawConnection>> held;
    // Eight streams fill the address's share exactly. They are split four and four because a fifth
    // stream of one person would close that person's oldest and free a place.
    for (const Session* who : {&ana, &ana, &ana, &ana, &bo, &bo, &bo, &bo}) {
        held.push_back(openStream(*who));
        const std::string answer = held.back()->receiveUntil(": connected", 60s);
        ASSERT_NE(answer.find(": connected"), std::string::npos)
            << "stream " << held.size() << ": " << answer;
    }
    // Sends no request at all: the refusal comes for the connection itself.
    RawConnection ninth(server.port(), from);
    const std::string refused = ninth.receive(60s);
    // rfind with position 0 matches only at the very start, so this tests for a prefix.
    EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
    EXPECT_NE(refused.find("\"busy\""), std::string::npos);
    // Another address is not held to this one's share.
    EXPECT_EQ(client->get("/").status, 200);

    // The last stream held is one of bo's, which is why the event that follows has to be his.
    held.pop_back();
    // The server notices the closed stream when it next writes to it, here at Bo's next event:
    // until then a newcomer is still refused, after that it is served.
    ASSERT_EQ(
        post(bo, "/groups", object({{"id", "g"}, {"name", "Trip"}, {"type", "trip"}, {"currency", "EUR"}}))
            .status,
        201);
    std::string served;
    // Tries up to 600 times with a pause of 100 ms after each refusal, so the pauses alone allow a
    // minute. Each attempt uses a new connection, as a refused one cannot be used again.
    for (int attempt = 0; attempt < 600 && served.rfind("HTTP/1.1 200", 0) != 0; ++attempt) {
        RawConnection again(server.port(), from);
        again.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        served = again.receive(60s);
        if (served.rfind("HTTP/1.1 200", 0) != 0) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_EQ(served.rfind("HTTP/1.1 200", 0), 0u) << served;
}

// Sixteen clients send the same creation at once. Exactly one may create the entry, and the others
// must be told that it exists rather than get an error.
TEST_F(HardeningTest, CreationsRacingWithOneClientIdCreateOnceAndNeverFail) {
    start();
    makeGroup();
    // The comments in the third kind are attached to this expense, so it must exist before the
    // races.
    ASSERT_EQ(post(ana, "/expenses", expense("e-talk", "g", 10, ana.userId, {share(bo.userId, 10)})).status,
              201);
    struct Kind {
        const char* what;
        std::string path;
        // Gets the round number and builds the id from it: all racers of a round share one id, and
        // the next round uses a new one.
        std::function<Json(int)> body;
    };
    const std::vector<Kind> kinds = {
        {"expense", "/expenses",
         [&](int n) {
             return expense("e" + std::to_string(n), "g", 10, ana.userId, {share(bo.userId, 10)});
         }},
        {"payment", "/settlements",
         [&](int n) {
             return object({{"id", "s" + std::to_string(n)},
                            {"groupId", "g"},
                            {"fromUserId", bo.userId},
                            {"toUserId", ana.userId},
                            {"amountCents", 5},
                            {"currency", "EUR"},
                            {"note", nullptr},
                            {"occurredAt", kWhen}});
         }},
        {"comment", "/expenses/e-talk/comments",
         [](int n) {
             return object({{"body", "Hi"}, {"id", "c" + std::to_string(n)}});
         }},
        {"person by name", "/friends",
         [](int n) {
             return object({{"name", "Dee"}, {"placeholderUserId", "p" + std::to_string(n)}});
         }},
    };
    for (const Kind& kind : kinds) {
        for (int round = 0; round < 6; ++round) {
            std::vector<int> statuses(16, 0);
            std::vector<std::thread> racers;
            for (size_t i = 0; i < statuses.size(); ++i) {
                racers.emplace_back([&, i] {
                    // A client for each thread lets the requests overlap; through a shared one
                    // they could queue up and never race.
                    TestClient own(server);
                    statuses[i] =
                        own.send("POST", "/api/v1" + kind.path, kind.body(round), ana.access).status;
                });
            }
            for (auto& racer : racers) {
                racer.join();
            }
            EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1)
                << kind.what << " round " << round;
            // One 201 and fifteen 200 account for all sixteen, so no racer can have met a conflict
            // or a server error.
            EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 15)
                << kind.what << " round " << round;
        }
    }
}

// Twelve logins with a wrong password arrive together, spread over two accounts, and the server's
// peak memory shows how many were hashed at the same time.
TEST_F(HardeningTest, ConcurrentPasswordChecksStayWithinBoundedMemory) {
    start();
    std::vector<std::thread> guesses;
    std::atomic<int> answered = 0;
    for (int i = 0; i < 12; ++i) {
        guesses.emplace_back([&, i] {
            httplib::Client own("127.0.0.1", server.port());
            own.set_read_timeout(300, 0);
            const std::string body =
                R"({"email":")" + (i % 2 == 0 ? ana.email : bo.email) + R"(","password":"x"})";
            // Counts any answer, whatever its status: the result is false only when no response
            // arrived. The long read timeout leaves room for checks that wait their turn.
            answered += own.Post("/api/v1/auth/login", body, "application/json") ? 1 : 0;
        });
    }
    for (auto& g : guesses) {
        g.join();
    }
    EXPECT_EQ(answered, 12);
    // Each check takes 64 MiB; two at a time stay far below what twelve at once would take.
    EXPECT_LT(peakMemoryMiB(server.pid()), 512);
}

TEST_F(HardeningTest, MailedLinksUseTheConfiguredOriginNeverTheHostHeader) {
    // The origin is given with a trailing slash, yet the links expected below have a single slash
    // before the language.
    start({"--public-origin", "https://wallet.example/"});
    const httplib::Headers evil{{"Host", "evil.test"}};
    auto& raw = client->raw();
    ASSERT_EQ(raw.Post("/api/v1/auth/password/reset-request", evil,
                       R"({"email":"ana@example.test","locale":"de"})", "application/json")
                  ->status,
              200);
    // Reads the folder right after the response, so the mail has to be on disk by the time the
    // request is answered. The pattern leaves out other kinds of mail.
    const auto mails = QDir(server.dataDir() + "/mail").entryList({"*-reset.txt"}, QDir::Files);
    ASSERT_EQ(mails.size(), 1);
    QFile mail(server.dataDir() + "/mail/" + mails.first());
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(mail.readAll());
    EXPECT_TRUE(text.contains("https://wallet.example/de/reset-password/")) << text.toStdString();
    EXPECT_FALSE(text.contains("evil.test"));

    // Invitation links are built on another route, so the forged Host is tried there too, this
    // time signed in.
    httplib::Headers bearer = evil;
    bearer.emplace("Authorization", "Bearer " + ana.access);
    const auto invite = raw.Post("/api/v1/invites", bearer, R"({"locale":"en"})", "application/json");
    ASSERT_EQ(invite->status, 201);
    // Wraps the plain response in a Reply to read the JSON with the same data() as elsewhere.
    const Json url = server::testsupport::Reply{invite->status, invite->body, {}}.data()["url"];
    EXPECT_EQ(url.get<std::string>().rfind("https://wallet.example/en/invite/", 0), 0u) << url;
}

TEST_F(HardeningTest, LooseInputsAreRefused) {
    start();
    makeGroup();
    // Takes a valid expense and replaces one field, so a refusal can only be due to that field.
    // The id is built from the field's name.
    const auto withField = [&](const char* key, Json value) {
        Json body = expense("e-" + std::string(key), "g", 10, ana.userId, {share(bo.userId, 10)});
        body[key] = std::move(value);
        return body;
    };
    struct Case {
        const char* what;
        Json body;
        int status;
    };
    // Cases for the same field share an id, so the accepted one comes after the refused ones: had
    // one of those been stored, the valid body would meet an existing id and not get its 201.
    const Case cases[] = {
        {"three capital letters that are no currency", withField("currency", "ABC"), 422},
        {"a month that does not exist", withField("occurredAt", "2026-13-01T10:00:00.000Z"), 422},
        {"a date in no notation", withField("occurredAt", "next tuesday, 5 pm"), 422},
        {"a description longer than the app allows", withField("description", std::string(121, 'x')), 422},
        {"a description at the app's limit", withField("description", std::string(120, 'x')), 201},
        {"a date without time", withField("occurredAt", "2026-03-01"), 201},
        {"one person twice in a split",
         expense("e-twice", "g", 10, ana.userId, {share(bo.userId, 5), share(bo.userId, 5)}), 422},
    };
    for (const auto& c : cases) {
        const Reply reply = post(ana, "/expenses", c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    }
    // One unknown code spoils the whole list, although EUR is fine. This route answers 400, where
    // the others here answer 422.
    EXPECT_EQ(patch(ana, "/settings/currencies", object({{"codes", Json::array({"EUR", "ABC"})}})).status,
              400);
    EXPECT_EQ(post(ana, "/wallets",
                   object({{"id", "w"},
                           {"name", "Cash"},
                           {"kind", "personal"},
                           {"currency", "XYZ"},
                           {"targetAmountCents", nullptr},
                           {"startingAmountCents", nullptr}}))
                  .status,
              422);
}

// Ordinary routes read JSON of a few kilobytes and refuse a body over a megabyte before parsing
// it; routes that take a file accept bodies up to that file's limit.
TEST_F(HardeningTest, EachRouteTakesABodyOnlyUpToItsOwnLimit) {
    start();
    constexpr std::size_t kJsonLimit = 1024 * 1024;
    // Builds a JSON object of exactly the given size with one long string. For "name" and 1048577
    // bytes the head takes 9 and the end 2, which leaves 1048566 letters. The size must be at
    // least head plus 2, or the unsigned subtraction wraps around.
    const auto withString = [](const char* key, std::size_t bodyBytes) {
        const std::string head = std::string("{\"") + key + "\":\"";
        return head + std::string(bodyBytes - head.size() - 2, 'a') + "\"}";
    };
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        bool signedIn;
        int status;  // 0: anything but 413
    };
    // The first two cases pin the ordinary limit to the byte: 1048576 passes, one more does not.
    // The background route takes 3 MiB, which the expense route refuses, but not 5 MiB.
    const Case cases[] = {
        {"POST", "/api/v1/auth/refresh", withString("refreshToken", kJsonLimit + 1), false, 413},
        {"POST", "/api/v1/auth/refresh", withString("refreshToken", kJsonLimit), false, 0},
        {"PATCH", "/api/v1/profile", withString("name", kJsonLimit + 1), true, 413},
        {"POST", "/api/v1/expenses", withString("id", 3 * kJsonLimit), true, 413},
        {"PUT", "/api/v1/settings/pdf/background", withString("background", 3 * kJsonLimit), true, 0},
        {"PUT", "/api/v1/settings/pdf/background", withString("background", 5 * kJsonLimit), true, 413},
    };
    for (const Case& c : cases) {
        const Reply reply =
            client->sendRaw(c.method, c.path, c.body, "application/json", c.signedIn ? ana.access : "");
        // Only the size is judged here. A body that gets past the limit may still be refused for
        // its content, since a long run of one letter is neither a real token nor a real file.
        if (c.status == 0) {
            EXPECT_NE(reply.status, 413) << c.method << " " << c.path << " " << c.body.size();
        } else {
            EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << " " << c.body.size();
        }
    }
}

}  // namespace
