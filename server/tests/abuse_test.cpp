/*
 * Drives the server over HTTP with hostile, slow, concurrent or unauthorised requests and checks
 * what it answers, what it holds in memory and what one user can see of another. Tests built on
 * AbuseTest talk to a separate server process and, where no request will do, change its SQLite
 * file directly. Tests built on TurnsTest run the server in their own process, so they can stop
 * its clock, hold its store and take its turns by hand. Both fixtures start the server first and
 * then register Ana and Bo, whose tokens and ids the tests pass on. The slow-client and
 * quiet-stream tests set up a server of their own with special options.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/src/routes.h"
#include "server/src/stand_in_server.h"
#include "server/src/store.h"
#include "server/src/util.h"
#include "server/tests/raw_connection.h"
#include "server/tests/stream_reader.h"
#include "server/tests/test_client.h"
#include "testing/process_status.h"
#include "testing/server_process.h"
#include "testing/virtual_time.h"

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

// Without a line end, find gives npos and substr returns the whole text, so an empty answer yields
// an empty line and the comparison that follows fails in the ordinary way instead of throwing.
std::string firstLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// Anonymous and hostile clients against a server with two people.
class AbuseTest : public ::testing::Test {
  protected:
    // The order matters: the client is built for the server that has just started, and both
    // registrations go through that client. googletest makes a new fixture object for each test,
    // so each one begins with its own process and two newly issued sessions.
    void SetUp() override {
        server.start();
        client = std::make_unique<TestClient>(server);
        ana = server::testsupport::registerUser(*client, "ana@example.test", "correct horse", "Ana");
        bo = server::testsupport::registerUser(*client, "bo@example.test", "correct horse", "Bo");
    }

    test::ServerProcess server;
    std::unique_ptr<TestClient> client;
    Session ana;
    Session bo;
};

// The same, with the server in this process on a clock that stands still: what a case decides
// depends on the order of events and the server's own state, never on how fast the machine is.
class TurnsTest : public ::testing::Test {
  protected:
    // The routes are registered before the server starts to listen. Port 0 asks the system for a
    // free port, and the number needed by clients is the one startInBackground returns, not the
    // one in the options.
    void SetUp() override {
        server::ServerOptions options;
        options.port = 0;
        options.dataDir = dir.path().toStdString();
        server = std::make_unique<server::StandInServer>(options, clock);
        server::registerAllRoutes(*server);
        port = server->startInBackground();
        client = std::make_unique<TestClient>(port);
        client->raw().set_read_timeout(120, 0);
        ana = server::testsupport::registerUser(*client, "ana@example.test", "correct horse", "Ana");
        bo = server::testsupport::registerUser(*client, "bo@example.test", "correct horse", "Bo");
    }
    // Runs before the fixture's members are destroyed, so the server stops while its clock and
    // data directory still exist.
    void TearDown() override { server->stop(); }

    // Waits for a state of the server, for at most a minute however loaded the machine is.
    static bool eventually(const std::function<bool()>& condition) {
        // 6000 rounds of 10 ms make the minute. The sleep is real time, because the fixture's
        // clock does not move by itself. The check after the loop catches a condition that came
        // true during the last sleep.
        for (int i = 0; i < 6000; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return condition();
    }
    // The status of a request sent whole from a loopback address of its own.
    int statusFrom(const char* from, const std::string& request) {
        // Returns 0 when the request could not be sent or the answer does not begin as HTTP/1.1,
        // so 0 can't be mistaken for a real status. "HTTP/1.1 " is nine characters long, so in
        // "HTTP/1.1 200 OK" the three characters from index 9 are "200".
        RawConnection connection(port, from);
        if (!connection.send(request)) {
            return 0;
        }
        const std::string answer = connection.receive(120s);
        return answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.substr(9, 3).c_str()) : 0;
    }

    // Members are destroyed in reverse order, so the clock and the directory, declared before the
    // server that was given them, outlive it. Keep them above it.
    test::VirtualTime clock;
    QTemporaryDir dir;
    std::unique_ptr<server::StandInServer> server;
    int port = 0;
    std::unique_ptr<TestClient> client;
    Session ana;
    Session bo;
};

TEST_F(AbuseTest, RangesServeOnePartOfAFileAndNothingElse) {
    // Three bytes of a JPEG signature and 997 fillers give exactly 1000 bytes, the total that the
    // Content-Range values below rely on.
    const std::string picture = "\xFF\xD8\xFF" + std::string(997, 'r');
    const Reply uploaded =
        client->upload("/api/v1/receipts/upload", {{"file", picture, "r.jpg", "image/jpeg"}}, ana.access);
    ASSERT_EQ(uploaded.status, 201);
    ASSERT_EQ(client
                  ->send("POST", "/api/v1/receipts",
                         object({{"id", "r-1"},
                                 {"merchant", "Luna"},
                                 {"amountCents", nullptr},
                                 {"currency", "EUR"},
                                 {"receiptDate", "2026-03-01T00:00:00.000Z"},
                                 {"note", ""},
                                 {"fileKey", uploaded.data()["fileKey"]},
                                 {"fileMime", "image/jpeg"},
                                 {"fileName", "r.jpg"},
                                 {"thumbKey", nullptr}}),
                         ana.access)
                  .status,
              201);
    // The file is addressed by the id of the receipt, not by the key the upload returned, which is
    // why the receipt has to be created first.
    const std::string file = "/api/files/r-1";
    // Ends up with 1001 ranges, each asking for the whole resource. A server that honoured them
    // would answer with about a thousand copies of it.
    std::string manyRanges = "bytes=0-";
    for (int i = 0; i < 1000; ++i) {
        manyRanges += ",0-";
    }
    struct Case {
        const char* name;
        std::string path;
        std::string range;
        int status;
        std::string contentRange;  // empty: none
        std::string body;          // empty: the same as without a range
    };
    // Range ends are inclusive, so 0-9 is ten bytes, and a suffix of 4 on 1000 bytes starts at
    // 1000 - 4 = 996 and ends at 999. The JSON routes answer 200 as if no range had been sent. The
    // file route serves one range and answers 416 both to a start past the end and to more than
    // one range, even when the ranges are valid in themselves.
    const std::vector<Case> cases{
        {"json_route_ignores_a_range", "/api/v1/auth/me", "bytes=0-9", 200, "", ""},
        {"json_route_ignores_past_the_end", "/api/v1/auth/me", "bytes=999999-", 200, "", ""},
        {"json_route_ignores_many_ranges", "/api/v1/messages", manyRanges, 200, "", ""},
        {"file_first_bytes", file, "bytes=0-9", 206, "bytes 0-9/1000", picture.substr(0, 10)},
        {"file_last_bytes", file, "bytes=-4", 206, "bytes 996-999/1000", picture.substr(996)},
        {"file_past_the_end", file, "bytes=999999-", 416, "bytes */1000", ""},
        {"file_two_ranges", file, "bytes=0-1,2-3", 416, "bytes */1000", ""},
        {"file_many_ranges", file, manyRanges, 416, "bytes */1000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path without a range gives the baseline: a 200 must repeat it exactly, and no
        // ranged answer, the 416 ones included, may be larger than it.
        const Reply whole = client->get(c.path, ana.access);
        const Reply ranged = client->get(c.path, ana.access, {{"Range", c.range}});
        EXPECT_EQ(ranged.status, c.status);
        // A missing header is turned into an empty string, so the cases with an empty contentRange
        // also assert that the header is absent.
        const auto contentRange = ranged.headers.find("Content-Range");
        EXPECT_EQ(contentRange == ranged.headers.end() ? std::string() : contentRange->second,
                  c.contentRange);
        if (c.status == 200) {
            EXPECT_EQ(ranged.body, whole.body);
        } else if (c.status == 206) {
            EXPECT_EQ(ranged.body, c.body);
        }
        EXPECT_LE(ranged.body.size(), whole.body.size());
    }
}

TEST_F(AbuseTest, AWriteIgnoresRange) {
    // In turn: not a range at all, a unit other than bytes, bounds in reverse order, and two
    // ranges. Range has a meaning for reads only, so none of them may keep the POST from creating
    // its group.
    for (const char* range : {"bytes=oops", "items=0-9", "bytes=5-1", "bytes=0-1,2-3"}) {
        SCOPED_TRACE(range);
        // The id is derived from the range text so that each round creates a group of its own. The
        // GET below then shows that this very group was stored, which the 201 alone would not.
        const std::string id = "g-" + std::to_string(std::hash<std::string>{}(range));
        const auto res = client->raw().Post(
            "/api/v1/groups", {{"Authorization", "Bearer " + ana.access}, {"range", range}},
            R"({"id":")" + id + R"(","name":"Trip","type":"trip","currency":"EUR"})", "application/json");
        // A request that fails in transport leaves no response to dereference, so the test has to
        // stop here rather than carry on.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 201) << res->body;
        EXPECT_EQ(client->get("/api/v1/groups/" + id, ana.access).status, 200);
    }
}

TEST_F(AbuseTest, HeadersBeyondABoundedCountAndSizeAreRefusedWith431) {
    struct Case {
        const char* name;
        int lines;
        std::size_t lineBytes;
        const char* status;
    };
    // lineBytes counts only the value; name, separator and line end come on top. The last case
    // stays well under a hundred lines, 53 in all, but carries more than 50 * 4000 = 200,000
    // bytes, so it can only be refused for its size. The 500 short lines are refused although
    // their values add up to just 10,000 bytes.
    const std::vector<Case> cases{
        {"a_few_headers", 20, 100, "200"},
        // With Host, Authorization and Connection: 100 header lines, then 101.
        {"a_hundred_lines", 97, 20, "200"},
        {"a_hundred_and_one_lines", 98, 20, "431"},
        {"many_short_lines", 500, 20, "431"},
        {"fewer_long_lines", 50, 4000, "431"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string request = "GET /api/v1/auth/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                              ana.access + "\r\nConnection: close\r\n";
        for (int i = 0; i < c.lines; ++i) {
            request += "X-Filler-" + std::to_string(i) + ": " + std::string(c.lineBytes, 'f') + "\r\n";
        }
        RawConnection connection(server.port());
        // The extra line end closes the header block. Without it the server would see unfinished
        // headers, which is a different case from too many of them.
        ASSERT_TRUE(connection.send(request + "\r\n"));
        const std::string answer = connection.receive(60s);
        // Twelve characters cover "HTTP/1.1 " and the three digits of the status, so the reason
        // phrase after them may change freely.
        EXPECT_EQ(firstLine(answer).substr(0, 12), std::string("HTTP/1.1 ") + c.status) << firstLine(answer);
    }
}

TEST(SlowClientTest, HeadersAndBodiesThatTrickleAreCutLongBeforeTheRequestsDeadline) {
    // A request may take ten minutes in all: what ends these connections is how slowly they come.
    test::ServerProcess server;
    // Ten minutes is far beyond the two minutes the test waits for each connection, so a close
    // seen below can't come from the request deadline.
    server.start({"--request-deadline-ms", "600000"});
    struct Case {
        const char* name;
        std::string start;
    };
    // The first opening lacks the blank line that ends the headers. The second has complete
    // headers that promise 1,000,000 bytes, of which only ten follow. Nothing more is sent on
    // either connection.
    const std::vector<Case> cases{
        {"headers_without_an_end", "GET /api/v1/messages/manifest HTTP/1.1\r\nHost: x\r\nX-Slow: "},
        {"a_body_that_stops_coming",
         "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "Content-Length: 1000000\r\n\r\n{\"email\":\""},
    };
    // Both trickle at once: each cut-off is a wait of its own, and they need not follow each other.
    std::vector<std::unique_ptr<RawConnection>> connections;
    // The connections are kept in the vector because destroying one would end it from this side,
    // and the test is about the server ending it.
    for (const Case& c : cases) {
        connections.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(connections.back()->send(c.start)) << c.name;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // What the server says before it closes is left open, so the answer is dropped and only
        // the closing is checked.
        connections[i]->receive(120s);
        EXPECT_TRUE(connections[i]->closed()) << "the connection was still held after two minutes";
    }
}

TEST_F(AbuseTest, NamesWithControlCharactersAreRefused) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        std::function<Json(const std::string& name)> body;
        int status;
    };
    // The refusal has a different status from route to route: registration and profile answer 400,
    // while groups, friends and wallets answer 422. Each body is a function of the name, so that
    // every name can be tried on every route.
    const std::vector<Case> cases{
        {"registration", "POST", "/api/v1/auth/register",
         [](const std::string& name) {
             return object({{"name", name},
                            {"email", "x" + std::to_string(name.size()) + "@example.test"},
                            {"password", "long enough"},
                            {"locale", "en"}});
         },
         400},
        {"profile", "PATCH", "/api/v1/profile",
         [](const std::string& name) {
             return object({{"name", name}});
         },
         400},
        {"group", "POST", "/api/v1/groups",
         [](const std::string& name) {
             return object({{"id", "g-" + std::to_string(name.size())},
                            {"name", name},
                            {"type", "trip"},
                            {"currency", "EUR"}});
         },
         422},
        {"person_by_name", "POST", "/api/v1/friends",
         [](const std::string& name) {
             return object({{"name", name}, {"email", nullptr}});
         },
         422},
        {"wallet", "POST", "/api/v1/wallets",
         [](const std::string& name) {
             return object({{"id", "w-" + std::to_string(name.size())},
                            {"name", name},
                            {"kind", "personal"},
                            {"currency", "EUR"},
                            {"targetAmountCents", nullptr},
                            {"startingAmountCents", nullptr}});
         },
         422},
    };
    // The first name needs its explicit length of 4, since a string built from the bare literal
    // would stop at the zero byte and become a harmless "Bo". The others hold the control
    // characters U+0001, U+007F and U+0085, the last of which takes two bytes in UTF-8. It would
    // slip past a check that looks only at bytes below 0x20 and at 0x7F.
    const std::vector<std::string> names{std::string("Bo\0b", 4), "Bo\x01", "Bo\x7F", "Bo\xC2\x85"};
    for (const Case& c : cases) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(name.size()));
            const Reply reply = client->send(c.method, c.path, c.body(name), ana.access);
            EXPECT_EQ(reply.status, c.status) << reply.body;
        }
    }
    // The profile case tried to rename Ana herself four times, so her unchanged name shows that
    // the refused requests left nothing behind.
    EXPECT_EQ(client->get("/api/v1/auth/me", ana.access).data()["name"], "Ana");
}

TEST_F(AbuseTest, BodiesAreRefusedOnTheirHeadersBeforeAByteIsRead) {
    struct Case {
        const char* name;
        std::string headers;
        const char* status;
    };
    // Each entry ends with a line end, as the loop appends the remaining headers to it. The cases
    // also fix which check wins: an anonymous login of 210,000,000 bytes gets 413, an anonymous
    // upload of 20,000,000 gets 401, and an unknown path gets 404 without its body being awaited.
    // A chunked body announces no length to judge beforehand, hence 411.
    const std::vector<Case> cases{
        {"anonymous_upload", "POST /api/v1/receipts/upload HTTP/1.1\r\nContent-Length: 20000000\r\n", "401"},
        {"bad_token_upload",
         "POST /api/v1/receipts/upload HTTP/1.1\r\nAuthorization: Bearer nope\r\nContent-Length: "
         "20000000\r\n",
         "401"},
        {"over_the_limit",
         "POST /api/v1/groups HTTP/1.1\r\nAuthorization: Bearer " + ana.access +
             "\r\nContent-Length: 210000000\r\n",
         "413"},
        {"anonymous_over_the_limit", "POST /api/v1/auth/login HTTP/1.1\r\nContent-Length: 210000000\r\n",
         "413"},
        {"unknown_path", "POST /api/v1/nowhere HTTP/1.1\r\nContent-Length: 5000000\r\n", "404"},
        {"no_length", "POST /api/v1/auth/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", "411"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(server.port());
        // Just one byte of the body is sent, the opening brace, whatever length the headers
        // announced.
        ASSERT_TRUE(connection.send(c.headers + "Host: x\r\nContent-Type: application/json\r\n\r\n{"));
        // The body never comes: a server that waited for it would answer nothing before the
        // request's deadline closes the connection.
        const std::string answer = connection.receive(120s);
        EXPECT_EQ(firstLine(answer).substr(0, 12), std::string("HTTP/1.1 ") + c.status) << answer;
        EXPECT_TRUE(connection.closed()) << "the unread body would be read as the next request";
    }
    // A client that waits for "100 Continue" hears the refusal instead.
    RawConnection waiting(server.port());
    // With this header a client holds its body back until it is told to go on. The first status
    // line must therefore be the final 401; an interim 100 would invite twenty megabytes that are
    // refused anyway.
    ASSERT_TRUE(
        waiting.send("POST /api/v1/receipts/upload HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                     "Content-Length: 20000000\r\n\r\n"));
    EXPECT_EQ(firstLine(waiting.receive(120s)).substr(0, 12), "HTTP/1.1 401");
}

TEST_F(AbuseTest, BodiesInFlightHoldBoundedMemory) {
    // Forty signed-in uploads of 20 MB at once, each sent halfway before any finishes.
    const std::string head =
        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"r.jpg\"\r\n"
        "Content-Type: image/jpeg\r\n\r\n\xFF\xD8\xFF";
    const std::string tail = "\r\n--b--\r\n";
    // The filler makes up for the multipart framing, so the whole body is exactly 20,000,000 bytes
    // and matches the Content-Length sent. All threads share this one string by reference.
    const std::string body = head + std::string(20'000'000 - head.size() - tail.size(), 'x') + tail;
    constexpr int kClients = 40;
    // Expects all forty threads. Each must arrive exactly once, or the others would wait for ever;
    // that is why a thread whose first half could not be sent still goes to the barrier and skips
    // only its second half.
    std::barrier halfway(kClients);
    std::atomic<int> stored = 0;
    std::atomic<int> busy = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            RawConnection connection(server.port());
            connection.send("POST /api/v1/receipts/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                            bo.access +
                            "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n");
            const std::size_t half = body.size() / 2;
            // Sending may fail here without failing the test, because the server is free to refuse
            // an upload and close before the half is through. The answer read below decides how
            // the upload is counted.
            const bool sent = connection.send(body.substr(0, half));
            halfway.arrive_and_wait();
            if (sent) {
                connection.send(body.substr(half));
            }
            const std::string status = firstLine(connection.receive(300s));
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            stored += status.rfind("HTTP/1.1 201", 0) == 0 ? 1 : 0;
            busy += status.rfind("HTTP/1.1 503", 0) == 0 ? 1 : 0;
        });
    }
    for (auto& c : clients) {
        c.join();
    }
    // At least one upload must succeed, so a server that turned all of them away would fail. The
    // sum then requires each client to have got either a 201 or a 503: a dropped connection or any
    // other status counts in neither number. The memory figure below is the highest resident size
    // the server process has reached, converted from KiB to MiB, so a short peak counts as well.
    EXPECT_GE(stored, 1);
    EXPECT_EQ(stored + busy, kClients);
    // 40 bodies of 20 MB would take 800 MB and more.
    EXPECT_LT(test::processStatusKiB(server.pid(), "VmHWM") / 1024, 450);
    // Shows that the server still serves ordinary requests once the burst is over.
    EXPECT_EQ(client->get("/api/v1/auth/me", ana.access).status, 200);
}

}  // namespace

TEST_F(TurnsTest, SimultaneousGuessesAtOneAccountAreCheckedOnlyAsOftenAsSequentialOnes) {
    constexpr int kGuesses = 100;
    std::atomic<int> checked = 0;
    std::atomic<int> slowed = 0;
    std::vector<std::thread> guesses;
    for (int i = 0; i < kGuesses; ++i) {
        // The number is captured by value because the loop goes on changing it while the threads
        // run. Each thread also has a client of its own, so the requests really overlap instead of
        // queueing on one connection.
        guesses.emplace_back([&, i] {
            httplib::Client own("127.0.0.1", port);
            own.set_read_timeout(300, 0);
            const std::string body =
                R"({"email":")" + ana.email + R"(","password":"guess )" + std::to_string(i) + R"("})";
            const auto res = own.Post("/api/v1/auth/login", body, "application/json");
            // A 400 means the password was compared and found wrong. 429 and 503 both mean the
            // guess was turned away without that answer.
            checked += res && res->status == 400 ? 1 : 0;
            slowed += res && (res->status == 429 || res->status == 503) ? 1 : 0;
        });
    }
    for (auto& g : guesses) {
        g.join();
    }
    // Five failures are free; the sixth waits a second after the last one, and the clock stands.
    EXPECT_EQ(checked, 5);
    // Accounts for every guess: one that got no response, or some other status, would make the sum
    // fall short of a hundred.
    EXPECT_EQ(checked + slowed, kGuesses);
}

TEST_F(TurnsTest, SignInsTakeAsLongForUnknownAddressesAndSlowDownAfterFailures) {
    // A sign-in's time is its password check: an unknown address must cost one as well, or the
    // quicker answer tells which addresses have accounts.
    const auto checksFor = [&](const std::string& email) {
        // The counter can be read directly because the server runs in this process. The difference
        // belongs to this one sign-in only as long as nothing else hashes a password meanwhile, so
        // keep these calls sequential.
        const std::uint64_t before = server::passwordHashesDone();
        const Reply reply =
            client->send("POST", "/api/v1/auth/login", object({{"email", email}, {"password", "wrong one"}}));
        EXPECT_EQ(reply.errorCode(), "invalidCredentials") << email;
        return server::passwordHashesDone() - before;
    };
    // Each round adds one failure for Ana and one for the unknown address. With the two further
    // failures below, eight come from this client's address, well under the twenty that are free
    // per address, so the refusal that follows is due to Ana's account alone.
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t known = checksFor(ana.email);
        EXPECT_EQ(known, 1u);
        EXPECT_GE(checksFor("nobody@example.test"), known)
            << "an unknown address is answered without a check";
    }

    // Ana has failed three times; two more are free, then she must wait a second after the last.
    checksFor(ana.email);
    checksFor(ana.email);
    const auto signIn = [&](const Session& who) {
        return client->send("POST", "/api/v1/auth/login",
                            object({{"email", who.email}, {"password", "correct horse"}}));
    };
    // The password is right this time and the answer is still 429: the wait applies to the attempt
    // itself, whatever it carries.
    const Reply slowed = signIn(ana);
    EXPECT_EQ(slowed.status, 429);
    EXPECT_EQ(slowed.errorCode(), "tooManyAttempts");
    EXPECT_FALSE(slowed.headers.find("Retry-After") == slowed.headers.end());
    // Checks the edge of the one-second wait: 999 ms is too early and 1000 ms is enough. Two
    // refused attempts lie in between, at 0 and at 999 ms, so the last success also shows that a
    // refused attempt does not start the wait again.
    clock.advance(999);
    EXPECT_EQ(signIn(ana).status, 429);
    clock.advance(1);
    EXPECT_EQ(signIn(ana).status, 200);
    // Bo is not slowed down by Ana's failures.
    EXPECT_EQ(signIn(bo).status, 200);
}

TEST_F(TurnsTest, OneAddressGuessingManyAccountsIsSlowedDown) {
    int slowed = 0;
    // Each guess names a different account, so no account collects more than one failure and only
    // the count per client address can slow the last two down.
    for (int i = 0; i < 22; ++i) {
        const Reply reply = client->send(
            "POST", "/api/v1/auth/login",
            object({{"email", "guess" + std::to_string(i) + "@example.test"}, {"password", "wrong one"}}));
        slowed += reply.status == 429 ? 1 : 0;
    }
    // Twenty failures from one address are free; the clock stands, so the last two wait.
    EXPECT_EQ(slowed, 2);
}

TEST_F(TurnsTest, AnonymousFloodsLeaveSignedInUsersAndRefreshesTheirTurn) {
    // A flood holds every turn of the routes open to anyone, from addresses of its own.
    constexpr std::size_t kAnonymousSlots = 16;
    // The keys differ because one address may hold only a share of these turns; taking all sixteen
    // under a single name would not work.
    for (std::size_t i = 0; i < kAnonymousSlots; ++i) {
        ASSERT_TRUE(server->takeHandlerSlot(server::TurnKind::anonymous, "flood-" + std::to_string(i)));
    }
    // With the anonymous turns used up, these requests can succeed only if signed-in users draw on
    // a different supply.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(client->get("/api/v1/auth/me", ana.access).status, 200) << "probe " << i;
    }
    // A refresh carries a credential: it has turns of its own.
    const Reply refreshed =
        client->send("POST", "/api/v1/auth/refresh", object({{"refreshToken", bo.refresh}}));
    EXPECT_EQ(refreshed.status, 200) << refreshed.body;
    // Turns are given back under the same kind and key they were taken with.
    for (std::size_t i = 0; i < kAnonymousSlots; ++i) {
        server->returnHandlerSlot(server::TurnKind::anonymous, "flood-" + std::to_string(i));
    }
}

TEST_F(TurnsTest, OneAddressHoldsAShareOfTheAnonymousTurns) {
    // Registrations from one address, each held at the store (which this test holds) once it has
    // its turn.
    constexpr int kFlood = 24;
    // Declared outside the transaction because the threads have to be joined after it. The
    // registrations can't finish until the store is released, so joining them inside would wait
    // for something only this thread can bring about.
    std::vector<std::thread> flood;
    int other = 0;
    // Everything in this block runs while the test holds the store. The ASSERT inside leaves only
    // the lambda when it fails, so the joins below are still reached; destroying a thread that was
    // not joined would end the whole test program.
    server->store().transaction([&] {
        for (int i = 0; i < kFlood; ++i) {
            flood.emplace_back([&, i] {
                const std::string body = R"({"name":"X","email":"x)" + std::to_string(i) +
                                         R"(@example.test","password":"long enough","locale":"en"})";
                statusFrom("127.0.0.1",
                           "POST /api/v1/auth/register HTTP/1.1\r\nHost: x\r\n"
                           "Content-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
            });
        }
        // A registration waits for a turn: the address holds all it may.
        ASSERT_TRUE(
            eventually([&] { return server->waitingForHandlerSlot(server::TurnKind::anonymous) > 0; }));
        // Sent from a second loopback address while the first one's registrations are still stuck.
        // The route needs no sign-in, so it draws on the same anonymous turns, and a 200 shows
        // that some were left for others.
        other = statusFrom("127.0.0.2", "GET /api/v1/messages/manifest HTTP/1.1\r\nHost: x\r\n\r\n");
    });
    for (auto& f : flood) {
        f.join();
    }
    EXPECT_EQ(other, 200) << "another address found no free turn";
}

TEST_F(TurnsTest, MadeUpResetTokensAndTakenAddressesAreRefusedWithoutAPasswordHash) {
    struct Case {
        const char* name;
        const char* path;
        std::string body;
        const char* code;
    };
    const std::vector<Case> cases{
        {"made_up_reset_token", "/api/v1/auth/password/reset",
         R"({"token":"made-up","password":"long enough"})", "invalidReset"},
        {"taken_address", "/api/v1/auth/register",
         R"({"name":"X","email":")" + ana.email + R"(","password":"long enough","locale":"en"})",
         "emailInUse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kAtOnce = 60;
        std::atomic<int> refused = 0;
        std::vector<std::thread> senders;
        // Taken anew for each case and after Ana and Bo were registered, so the hashes of the
        // setup don't count. The comparison at the end asks for no increase at all across sixty
        // simultaneous requests.
        const std::uint64_t hashesBefore = server::passwordHashesDone();
        for (int i = 0; i < kAtOnce; ++i) {
            senders.emplace_back([&] {
                TestClient own(port);
                own.raw().set_read_timeout(300, 0);
                // Compares the error code rather than the status, so a request refused for another
                // reason, such as too many attempts, does not count as the expected refusal.
                refused +=
                    own.sendRaw("POST", c.path, c.body, "application/json").errorCode() == c.code ? 1 : 0;
            });
        }
        for (auto& s : senders) {
            s.join();
        }
        EXPECT_EQ(refused, kAtOnce);
        EXPECT_EQ(server::passwordHashesDone(), hashesBefore) << "a refusal waited for a 64 MiB hash";
    }
}

TEST_F(TurnsTest, AddressSearchesAreSpacedPerAddressWhateverTheClientCallsItself) {
    const Reply first = client->get("/geo/search?q=Berlin&format=jsonv2", {}, {{"User-Agent", "one/1.0"}});
    EXPECT_EQ(first.status, 200);
    // Leaves enough time since the first search for the next one to be let through. The clock does
    // not move again, so the last search comes at the same moment as the one with the bad format.
    // Had that 400 not counted, the last one would lie 1100 ms after the first and be answered.
    clock.advance(1100);
    // A start counts even when the request is then refused on its format.
    const Reply quick = client->get("/geo/search?q=Berlin&format=xml", {}, {{"User-Agent", "two/1.0"}});
    EXPECT_EQ(quick.status, 400);
    const Reply second = client->get("/geo/search?q=Berlin&format=jsonv2", {}, {{"User-Agent", "three/1.0"}});
    EXPECT_EQ(second.status, 429);
}

TEST_F(TurnsTest, AUserHasOneStatementDrawnAtATimeAndOthersAreServed) {
    for (const auto& [who, group] : {std::pair{&ana, "g-ana"}, std::pair{&bo, "g-bo"}}) {
        ASSERT_EQ(client
                      ->send("POST", "/api/v1/groups",
                             object({{"id", group}, {"name", "Trip"}, {"type", "trip"}, {"currency", "EUR"}}),
                             who->access)
                      .status,
                  201);
    }
    const auto statement = [&](const Session& who, const std::string& group) {
        return client->get("/api/groups/" + group + "/pdf?locale=en", who.access);
    };
    // Ana's statement is being drawn.
    ASSERT_TRUE(server->statementTurns().take(ana.userId));
    // The turn is taken directly in place of a real drawing, whose length the test could not
    // control. It stays taken until the matching give below.
    const Reply second = statement(ana, "g-ana");
    EXPECT_EQ(second.status, 429);
    EXPECT_EQ(second.errorCode(), "tooManyRequests");
    const Reply others = statement(bo, "g-bo");
    EXPECT_EQ(others.status, 200) << others.body;
    server->statementTurns().give(ana.userId);
    EXPECT_EQ(statement(ana, "g-ana").status, 200);
    EXPECT_EQ(statement(ana, "g-ana").status, 200) << "a statement drawn gives its turn back";
    // Bo is no member of Ana's group, so he is refused after asking for a statement. The request
    // for his own group that follows would get 429 if the refused one had kept his turn.
    EXPECT_EQ(statement(bo, "g-ana").status, 403) << "a refusal gives its turn back too";
    EXPECT_EQ(statement(bo, "g-bo").status, 200);
}

namespace {

// A clock the test moves, read by the server's threads.
class SteppedClock final : public core::Clock {
  public:
    qint64 nowMs() const override { return now_.load(); }
    void advance(qint64 ms) { now_ += ms; }

  private:
    // Atomic because the test advances it while server threads read it.
    std::atomic<qint64> now_ = 1'700'000'000'000;
};

// Counts without overlap: "aa" occurs twice in "aaaa". The part must not be empty, since the
// search would then find the same place again and the loop would not end.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(QuietStreamTest, AStreamEndsAfterItsIdleTimeWithoutEvents) {
    // The idle time runs on the server's clock, which the test moves; keep-alives come often, so
    // the stream looks at the clock often.
    SteppedClock clock;
    QTemporaryDir dir;
    server::ServerOptions options;
    options.port = 0;
    options.dataDir = dir.path().toStdString();
    // The idle time follows SteppedClock, while keep-alives go on arriving with that clock at
    // rest. That lets the test see the stream at work without any idle time passing.
    options.streamIdleMs = 60'000;
    options.streamKeepAliveMs = 20;
    server::StandInServer server(options, clock);
    server::registerAllRoutes(server);
    const int port = server.startInBackground();
    TestClient client(port);
    const Session ana = server::testsupport::registerUser(client, "ana@example.test", "correct horse", "Ana");
    StreamReader stream(port, ana.access);
    // The stream must be open before the clock moves, or the first advance would not count towards
    // its idle time. Lines that begin with a colon are comments in an event stream, so neither
    // this greeting nor the keep-alives are events.
    ASSERT_NE(stream.waitFor(": connected").find(": connected"), std::string::npos);
    // Two more keep-alives: the stream has looked at the clock at least once since it moved.
    const auto looksAgain = [&] {
        const std::size_t before = occurrences(stream.waitFor({}, 0ms), ": keep-alive");
        // A single further keep-alive might already have been on its way when the clock moved. By
        // the second, the stream has gone round once more with the new time.
        stream.waitUntil(
            [&](const std::string& text) { return occurrences(text, ": keep-alive") >= before + 2; });
        return !stream.waitEnded(0ms);
    };

    // One millisecond short of the 60,000 allowed.
    clock.advance(59'999);
    EXPECT_TRUE(looksAgain()) << "ended before its idle time";
    ASSERT_EQ(
        client
            .send("POST", "/api/v1/groups",
                  object({{"id", "g"}, {"name", "Trip"}, {"type", "trip"}, {"currency", "EUR"}}), ana.access)
            .status,
        201);
    ASSERT_NE(stream.waitFor("group.created").find("group.created"), std::string::npos);
    // By now 119,998 ms have passed since the stream opened, but only 59,999 since the group
    // event. The stream may still be open only if that event restarted the count; the single
    // millisecond added next completes the 60,000.
    clock.advance(59'999);
    EXPECT_TRUE(looksAgain()) << "an event did not start the idle time anew";
    clock.advance(1);
    EXPECT_TRUE(stream.waitEnded(60s)) << "a stream without events stayed open";
    // The client can see the end of the stream before the server has dropped its subscription, so
    // this polls in real time for up to a minute before the count is checked.
    for (int i = 0; i < 6000 && server.events().openStreams(ana.userId) > 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server.events().openStreams(ana.userId), 0u) << "the ended stream still hears events";
    server.stop();
}

// Ana is a superadmin; Bo is the user she opens.
class OpenAsTest : public AbuseTest {
  protected:
    // The base setup has to come first, as it starts the server and registers Ana. The role is
    // then written through a second connection to the running server's database file.
    void SetUp() override {
        AbuseTest::SetUp();
        server::Store db((server.dataDir() + "/tobrix-server.sqlite").toStdString());
        db.exec("UPDATE users SET role = 'superadmin' WHERE id = ?", {ana.userId});
    }
    // The user id is left empty because the reply is read only for its tokens. Such a session can
    // be the admin passed to openAs but not the user, whose id becomes part of the path. The check
    // is an EXPECT because googletest's fatal assertions work only in functions that return void.
    Session signIn(const std::string& email, const std::string& password) {
        const Reply reply =
            client->send("POST", "/api/v1/auth/login", object({{"email", email}, {"password", password}}));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return Session{"", email, reply.data()["accessToken"].get<std::string>(),
                       reply.data()["refreshToken"].get<std::string>()};
    }
    // The session returned carries the user's id and email, but its tokens are the ones handed to
    // the admin. Requests made with it act as that user.
    Session openAs(const Session& admin, const Session& user) {
        const Reply reply = client->send("POST", "/api/v1/admin/users/" + user.userId + "/impersonate",
                                         Json::object(), admin.access);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return Session{user.userId, user.email, reply.data()["accessToken"].get<std::string>(),
                       reply.data()["refreshToken"].get<std::string>()};
    }
    int refreshStatus(const Session& session) {
        return client->send("POST", "/api/v1/auth/refresh", object({{"refreshToken", session.refresh}}))
            .status;
    }
};

TEST_F(OpenAsTest, AnOpenedSessionEndsWithTheAdminsOwnSession) {
    // Shared by the loop and the cases: once the second case has changed Ana's password, the third
    // round signs in with the new one.
    std::string password = "correct horse";
    struct Case {
        const char* name;
        std::function<void(const Session& admin)> end;
    };
    // The order counts. Each round signs in and opens Bo's session afresh, which needs Ana to be a
    // superadmin, so the case that takes the role away has to stay last.
    const std::vector<Case> cases{
        {"admin_signs_out",
         [&](const Session& admin) {
             EXPECT_EQ(client->send("POST", "/api/v1/auth/logout", Json::object(), admin.access).status, 200);
         }},
        {"admin_changes_password",
         [&](const Session& admin) {
             EXPECT_EQ(client
                           ->send("PATCH", "/api/v1/profile/password",
                                  object({{"currentPassword", password}, {"newPassword", "another horse"}}),
                                  admin.access)
                           .status,
                       200);
             password = "another horse";
         }},
        {"admin_is_no_longer_an_admin",
         [&](const Session&) {
             server::Store db((server.dataDir() + "/tobrix-server.sqlite").toStdString());
             db.exec("UPDATE users SET role = 'user' WHERE id = ?", {ana.userId});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Session admin = signIn(ana.email, password);
        const Session opened = openAs(admin, bo);
        // Shows that the opened session worked beforehand; otherwise the 401s below could have
        // some other cause. Both tokens are then checked, since a refresh token that still worked
        // could bring the session back.
        ASSERT_EQ(client->get("/api/v1/auth/me", opened.access).status, 200);
        c.end(admin);
        EXPECT_EQ(client->get("/api/v1/auth/me", opened.access).status, 401);
        EXPECT_EQ(refreshStatus(opened), 401);
    }
}

TEST_F(OpenAsTest, AnOpenedSessionChangesNoCredential) {
    // Bo signs in only with a provider: no password for the open session to ask for.
    {
        // The inner block closes this database connection before the requests that follow.
        server::Store db((server.dataDir() + "/tobrix-server.sqlite").toStdString());
        db.exec("UPDATE users SET password_hash = NULL WHERE id = ?", {bo.userId});
    }
    const Session opened = openAs(signIn(ana.email, "correct horse"), bo);
    struct Case {
        const char* name;
        const char* path;
        Json body;
    };
    // The first body has no current password to offer, as Bo has none. Being signed in as him must
    // therefore not be enough to set one.
    const std::vector<Case> cases{
        {"first_password", "/api/v1/profile/password", object({{"newPassword", "chosen by admin"}})},
        {"email", "/api/v1/profile/email", object({{"email", "admin-owned@example.test"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = client->send("PATCH", c.path, c.body, opened.access);
        EXPECT_EQ(reply.status, 403) << reply.body;
        EXPECT_EQ(reply.errorCode(), "forbidden");
    }
    // The 403s alone would not prove that nothing was written, so Bo's email is read back and a
    // sign-in with the refused password is tried.
    EXPECT_EQ(client->get("/api/v1/auth/me", opened.access).data()["email"], bo.email);
    EXPECT_EQ(client
                  ->send("POST", "/api/v1/auth/login",
                         object({{"email", bo.email}, {"password", "chosen by admin"}}))
                  .status,
              400);
}

TEST_F(AbuseTest, TheServersFilesAreItsUsersAlone) {
    // A mail with a reset link and an upload join the database.
    ASSERT_EQ(client
                  ->send("POST", "/api/v1/auth/password/reset-request",
                         object({{"email", ana.email}, {"locale", "en"}}))
                  .status,
              200);
    ASSERT_EQ(
        client
            ->upload("/api/v1/receipts/upload",
                     {{"file", std::string("\xFF\xD8\xFF") + "bytes", "r.jpg", "image/jpeg"}}, ana.access)
            .status,
        201);
    int files = 0;
    // Visits everything below the data directory, folders included, but not the directory itself.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server.dataDir().toStdString())) {
        // Keeps only the permission bits for group and others, and none may be set. Mode 0600
        // leaves nothing, while 0640 leaves 0040 and fails.
        const auto others = entry.status().permissions() &
                            (std::filesystem::perms::group_all | std::filesystem::perms::others_all);
        EXPECT_EQ(others, std::filesystem::perms::none) << entry.path();
        files += entry.is_regular_file() ? 1 : 0;
    }
    // Makes sure the loop had something to look at: with an empty directory each check above would
    // pass unseen.
    EXPECT_GE(files, 3);
}

// Ana's wallet, where Bo sees only her own entries.
class WalletScopeTest : public AbuseTest {
  protected:
    // Ana's entry is in the wallet before Bo joins with the view "mine", so the tests start with
    // one entry Bo may not see. When an ASSERT fails here, googletest skips the test body.
    void SetUp() override {
        AbuseTest::SetUp();
        ASSERT_EQ(post(ana, "/wallets",
                       object({{"id", "w"},
                               {"name", "Home"},
                               {"kind", "personal"},
                               {"currency", "EUR"},
                               {"targetAmountCents", nullptr},
                               {"startingAmountCents", nullptr}}))
                      .status,
                  201);
        ASSERT_EQ(post(ana, "/wallets/w/transactions", tx("t-ana")).status, 201);
        ASSERT_EQ(post(bo, "/invites/accept", object({{"token", invite(ana, "mine")}})).status, 200);
    }
    Reply post(const Session& who, const std::string& path, const Json& body) {
        return client->send("POST", "/api/v1" + path, body, who.access);
    }
    // Entries differ only in their id, which the tests then search for in answers and streams.
    static Json tx(const std::string& id) {
        return object({{"id", id},
                       {"walletId", "w"},
                       {"direction", "expense"},
                       {"amountCents", 500},
                       {"currency", "EUR"},
                       {"category", "food"},
                       {"occurredAt", "2026-03-01T19:00:00.000Z"}});
    }
    // Returns the token that another session posts to /invites/accept to join wallet "w" with the
    // given view.
    std::string invite(const Session& who, const char* scope) {
        const Reply reply = post(who, "/invites",
                                 object({{"groupId", nullptr},
                                         {"walletId", "w"},
                                         {"placeholderUserId", nullptr},
                                         {"email", nullptr},
                                         {"locale", "en"},
                                         {"viewScope", scope}}));
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.data()["token"].get<std::string>();
    }
};

TEST_F(WalletScopeTest, AMemberInvitesAtMostWithHerOwnView) {
    const Session second = server::testsupport::registerUser(*client, "bo.second@example.test");
    // Bo asks for the view "all" while holding only "mine". Both the invitation and its acceptance
    // succeed: the view is narrowed rather than the request refused.
    ASSERT_EQ(post(second, "/invites/accept", object({{"token", invite(bo, "all")}})).status, 200);
    const Json seen = client->get("/api/v1/wallets/w", second.access).data();
    EXPECT_EQ(seen["viewScope"], "mine");
    EXPECT_TRUE(seen["transactions"].empty()) << "Ana's entry reached Bo's second account";
    // The list in the wallet and the entry's own route are checked separately, because hiding an
    // entry in one does not hide it in the other.
    EXPECT_EQ(client->get("/api/v1/wallet-transactions/t-ana", second.access).status, 403);
}

TEST_F(WalletScopeTest, HerEventStreamTellsNothingOfEntriesSheMayNotRead) {
    StreamReader stream(server.port(), bo.access);
    ASSERT_NE(stream.waitFor(": connected").find(": connected"), std::string::npos);
    ASSERT_EQ(post(ana, "/wallets/w/transactions", tx("t-ana-secret")).status, 201);
    ASSERT_EQ(
        post(ana, "/wallet-transactions/t-ana-secret/comments", object({{"body", "private"}, {"id", "c-1"}}))
            .status,
        201);
    // Bo's own entry comes last on purpose and serves as a marker. Once it is heard, anything the
    // stream was going to say about Ana's earlier entry and comment should be in the text too, so
    // its absence can be checked without waiting a fixed time.
    ASSERT_EQ(post(bo, "/wallets/w/transactions", tx("t-bo")).status, 201);
    const std::string heard = stream.waitFor("t-bo");
    EXPECT_NE(heard.find("t-bo"), std::string::npos) << "her own entry is announced";
    EXPECT_EQ(heard.find("t-ana-secret"), std::string::npos) << heard;
}

TEST_F(AbuseTest, ARemovedAccountsReceiptStaysOnSharedEntriesAndStrayBytesAreSwept) {
    const auto post = [&](const Session& who, const std::string& path, const Json& body) {
        return client->send("POST", "/api/v1" + path, body, who.access).status;
    };
    ASSERT_EQ(post(ana, "/friends", object({{"name", "Bo"}, {"email", bo.email}})), 201);
    ASSERT_EQ(
        post(ana, "/groups", object({{"id", "g"}, {"name", "Trip"}, {"type", "trip"}, {"currency", "EUR"}})),
        201);
    ASSERT_EQ(post(ana, "/groups/g/members", object({{"memberUserId", bo.userId}})), 201);
    const auto share = [](const std::string& userId, std::int64_t cents) {
        return object({{"userId", userId}, {"inviteEmail", nullptr}, {"amountCents", cents}});
    };
    // The mode is "exact", so the shares are given in cents and add up to the total: 500 + 500 =
    // 1000. Bo's share in the expense is what lets him open its receipt later.
    ASSERT_EQ(post(ana, "/expenses",
                   object({{"id", "e-1"},
                           {"groupId", "g"},
                           {"friendId", nullptr},
                           {"description", "Dinner"},
                           {"amountCents", 1000},
                           {"currency", "EUR"},
                           {"category", "food"},
                           {"paidById", bo.userId},
                           {"splitMode", "exact"},
                           {"occurredAt", "2026-03-01T19:00:00.000Z"},
                           {"splits", Json::array({share(ana.userId, 500), share(bo.userId, 500)})}})),
              201);
    // The signature and the word are separate literals because a hex escape takes in every hex
    // digit that follows, and the "d" of "dinner" would become part of the last byte.
    const std::string picture = std::string("\xFF\xD8\xFF") + "dinner";
    const Reply uploaded =
        client->upload("/api/v1/receipts/upload", {{"file", picture, "r.jpg", "image/jpeg"}}, ana.access);
    ASSERT_EQ(uploaded.status, 201);
    Json attach = Json::object();
    attach["attachment"] =
        object({{"fileKey", uploaded.data()["fileKey"]}, {"fileMime", "image/jpeg"}, {"thumbKey", nullptr}});
    ASSERT_EQ(client->send("PATCH", "/api/v1/expenses/e-1", attach, ana.access).status, 200);

    // Ana's account goes as a due deletion does.
    {
        server::Store db((server.dataDir() + "/tobrix-server.sqlite").toStdString());
        db.exec("DELETE FROM users WHERE id = ?", {ana.userId});
    }
    // Ana uploaded the picture, but Bo reaches it through the expense, which is still there after
    // her row is gone.
    const Reply seen = client->get("/api/files/expense/e-1", bo.access);
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.body, picture);

    // Bytes without a row, two days old, go at the next start; the shared receipt stays.
    const std::filesystem::path files = server.dataDir().toStdString() + "/files";
    const std::filesystem::path stray = files / std::string(32, 'a');
    // The temporary stream is closed at the end of this statement. The file has to be fully
    // written before its time is set back, as a later write would make it new again.
    std::ofstream(stray) << "left behind";
    std::filesystem::last_write_time(stray,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    // The restart brings on the sweep and keeps the data directory. The last request uses a client
    // built for the restarted server, while Bo's token from before is still accepted.
    server.stop();
    server.start();
    EXPECT_FALSE(std::filesystem::exists(stray));
    EXPECT_EQ(TestClient(server).get("/api/files/expense/e-1", bo.access).body, picture);
}

TEST_F(WalletScopeTest, AnArchivedMemberNoLongerComments) {
    // The first comment succeeds, so the 403 at the end can only come from Ana's archiving of Bo
    // in between, not from the entry or the shape of the request.
    ASSERT_EQ(post(bo, "/wallets/w/transactions", tx("t-bo")).status, 201);
    ASSERT_EQ(
        post(bo, "/wallet-transactions/t-bo/comments", object({{"body", "mine"}, {"id", "c-1"}})).status,
        201);
    ASSERT_EQ(client
                  ->send("PATCH", "/api/v1/wallets/w/members/" + bo.userId, object({{"archived", true}}),
                         ana.access)
                  .status,
              200);
    const Reply reply =
        post(bo, "/wallet-transactions/t-bo/comments", object({{"body", "still?"}, {"id", "c-2"}}));
    EXPECT_EQ(reply.status, 403) << reply.body;
}

TEST_F(WalletScopeTest, AWalletPassesToAMemberWhenItsOwnerIsRemoved) {
    {
        // A time of 1 lies far in the past, so the deletion is due as soon as the server next
        // looks for one.
        server::Store db((server.dataDir() + "/tobrix-server.sqlite").toStdString());
        db.exec("UPDATE users SET deletion_scheduled_at = 1 WHERE id = ?", {ana.userId});
    }
    // Due deletions are carried out when anyone signs in.
    ASSERT_EQ(
        client
            ->send("POST", "/api/v1/auth/login", object({{"email", bo.email}, {"password", "correct horse"}}))
            .status,
        200);
    // Renaming the wallet and seeing all of it go beyond the view "mine" that Bo joined with, so
    // together they show that the wallet is now in Bo's hands.
    EXPECT_EQ(client->send("PATCH", "/api/v1/wallets/w", object({{"name", "Ours"}}), bo.access).status, 200);
    const Json wallet = client->get("/api/v1/wallets/w", bo.access).data();
    EXPECT_EQ(wallet["viewScope"], "all");
}

TEST_F(TurnsTest, OneUserWaitsForHerOwnAssistantAnswersNotOthers) {
    // Consent is given before the store hook below is set, so these requests can't be the write
    // that sets it off.
    for (const Session* who : {&ana, &bo}) {
        ASSERT_EQ(client->send("POST", "/api/v1/assistant/consent", object({{"accepted", true}}), who->access)
                      .status,
                  200);
    }
    // Called from many threads at once, so each call has a client of its own. The numbers used are
    // 0, 1 to 19 and 100, which keeps every request id distinct.
    const auto message = [&](int i, const Session& who) {
        TestClient own(port);
        own.raw().set_read_timeout(300, 0);
        return own
            .send(
                "POST", "/api/v1/assistant/interpret",
                object({{"requestId", "r-" + std::to_string(i)}, {"text", "Dinner 12 euros"}, {"tz", "UTC"}}),
                who.access)
            .status;
    };
    // Ana's nineteen more messages arrive while her first is being worked on.
    std::vector<int> more(19);
    // The hook runs inside the handling of Ana's first message, at its next write to the store. It
    // sends the other nineteen and joins them before that write goes on, so the first is certainly
    // unfinished when they arrive. A message that queued behind the first would be waiting for a
    // request that is itself waiting here, so they have to be refused at once.
    server->store().beforeNextWrite([&] {
        std::vector<std::thread> burst;
        for (int i = 0; i < 19; ++i) {
            burst.emplace_back([&, i] { more[static_cast<std::size_t>(i)] = message(i + 1, ana); });
        }
        for (auto& b : burst) {
            b.join();
        }
    });
    EXPECT_EQ(message(0, ana), 200);
    // The vector has its full size from the start, and each thread writes only its own element, so
    // no lock is needed. It is read after message(0, ana) has returned, by which time the hook has
    // joined all the threads.
    EXPECT_EQ(more, std::vector<int>(19, 429)) << "twenty messages of one user were queued";
    // Bo's own message is answered once Ana's is.
    EXPECT_EQ(message(100, bo), 200);
}
