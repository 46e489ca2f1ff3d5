// The stand-in server under load on loopback: 200 open event streams (four per user) and 40 (or
// more) clients that read and record expenses as fast as they are answered, for a bounded time.
// Prints the requests per second and the latencies beside the figures they are measured against.
// Passes (exit 0) when no request failed, every stream is still open and received every expense of
// its group, and the latencies meet their goal: at 40 clients p99 within 200 ms and none over a
// second, at more clients p99 within a second.
//
// usage: tobrix_server_load [seconds] [clients]   (default 10 s, 40 clients)

#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/src/util/json.h"
#include "server/src/auth.h"
#include "server/src/routes.h"
#include "server/src/stand_in_server.h"
#include "server/src/util.h"

namespace {

using Clock = std::chrono::steady_clock;
using tobrix::core::Json;
using namespace tobrix::server;

// These sizes multiply to 10 groups x 5 users x 4 streams = 200 streams. The clients act as users
// 0 to 3 of a group and name user 4 as the other payer, so kUsersPerGroup must stay at 5 or more
// for those indexes to stay inside the group.
constexpr int kGroups = 10;
constexpr int kUsersPerGroup = 5;
constexpr int kStreamsPerUser = 4;
constexpr int kClients = 40;  // four per group
constexpr auto kSlow = std::chrono::seconds(1);
// Before the store kept statements prepared and shared read connections, and handler turns were
// served in order (same benchmark, same 8-core machine).
constexpr double kAnchorRate40 = 242;       // requests per second at 40 clients
constexpr double kAnchorP99Ms40 = 752;      // at 40 clients
constexpr double kAnchorP99Ms200 = 6750;    // at 200 clients
constexpr std::size_t kAnchorBusy200 = 40;  // 503 answers at 200 clients
constexpr double kGoalP99Ms40 = 200;
constexpr double kGoalP99MsMany = 1000;

// The index in `group` ties a user to "g" plus that number in the store and to the same slot of
// `posted`.
struct User {
    std::string id;
    std::string access;
    int group = 0;
};

// One stream holder: a plain socket whose received text is counted.
struct Stream {
    // There is no destructor, so moving a Stream into the vector closes nothing; main closes each
    // descriptor after the reader has stopped.
    int fd = -1;
    int group = 0;
    std::string text;
    bool closed = false;

    // Searches the whole text received so far, so an event name split between two reads is still
    // found once both halves are appended.
    std::size_t count(const std::string& needle) const {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }
};

// Returns a connected loopback socket that the caller must close, or -1 when the connection fails,
// in which case the descriptor is already closed here.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The exact split has to add up to the amount: 600 for the payer and 400 for the other make the
// 1000 cents.
Json expense(const std::string& id, const std::string& group, const User& payer, const User& other) {
    Json split = Json::array();
    split.push_back(Json{{"userId", payer.id}, {"inviteEmail", nullptr}, {"amountCents", 600}});
    split.push_back(Json{{"userId", other.id}, {"inviteEmail", nullptr}, {"amountCents", 400}});
    return Json{{"id", id},
                {"groupId", group},
                {"friendId", nullptr},
                {"description", "Lunch"},
                {"amountCents", 1000},
                {"currency", "EUR"},
                {"category", "food"},
                {"paidById", payer.id},
                {"splitMode", "exact"},
                {"occurredAt", "2026-03-01T12:00:00.000Z"},
                {"splits", split}};
}

// Shared by all client threads and guarded by `mutex`. Failures are added as they happen, while
// latencies and slowest times are merged once, when a client finishes.
struct Tally {
    std::mutex mutex;
    std::vector<double> latenciesMs;
    std::array<double, 5> slowestMs{};  // per kind of request
    std::size_t failures = 0;
    std::size_t busy = 0;  // 503 answers
    std::string firstFailure;
};

}  // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for text that is not a number, and max lifts that to 1, so a bad argument
    // gives a one-second run instead of an empty one.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int clientCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : kClients;
    // The malloc arenas the shipped server uses (see main.cpp).
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
        // Done before the server and the clients start their threads, because the limit governs
        // arenas made from then on. A value set in the environment takes precedence.
        mallopt(M_ARENA_MAX, 2);
    }
    // Declared before the server, so it is destroyed after it and the directory outlives the
    // server's use of the database.
    QTemporaryDir dir;
    ServerOptions options;
    // Port 0 lets the system pick a free port; startInBackground returns the one to connect to.
    options.port = 0;
    // Every client of this run comes from one address, where people would come from many.
    options.connections.maxConnectionsPerAddress = options.connections.maxConnections;
    options.dataDir = dir.path().toStdString();
    StandInServer server(options);
    registerAllRoutes(server);
    const int port = server.startInBackground();

    // Users, sessions and groups go straight into the store: 50 password hashes would take longer
    // than the run.
    Store& store = server.store();
    const std::int64_t now = server.clock().nowMs();
    // One hash serves all 50 users. No client signs in with the password, since startSession below
    // hands out the access tokens directly.
    const std::string hash = hashPassword("correct horse", Work::signedIn);
    std::vector<User> users;
    for (int g = 0; g < kGroups; ++g) {
        const std::string group = "g" + std::to_string(g);
        store.exec(
            "INSERT INTO ledger_groups (id, name, type, currency, owner_id, created_at) VALUES (?, ?, "
            "'trip', 'EUR', ?, ?)",
            {group, "Trip " + std::to_string(g), "u" + std::to_string(g) + "-0", now});
        for (int u = 0; u < kUsersPerGroup; ++u) {
            const std::string id = "u" + std::to_string(g) + "-" + std::to_string(u);
            store.exec(
                "INSERT INTO users (id, email, name, password_hash, created_at) VALUES (?, ?, ?, ?, ?)",
                {id, id + "@example.test", "User " + id, hash, now});
            store.exec("INSERT INTO group_members (group_id, ref, user_id, position) VALUES (?, ?, ?, ?)",
                       {group, id, id, std::int64_t(u)});
            // The order of insertion matters: user u of group g ends up at index g * 5 + u, which
            // the clients compute later. User 2 of group 3, for example, is users[17].
            users.push_back({id, startSession(store, id, now).accessToken, g});
        }
    }

    // 200 streams, read by one thread.
    std::vector<Stream> streams;
    for (const User& user : users) {
        for (int s = 0; s < kStreamsPerUser; ++s) {
            Stream stream;
            stream.fd = connectTo(port);
            stream.group = user.group;
            const std::string request =
                "GET /api/v1/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
                "Authorization: Bearer " +
                user.access + "\r\n\r\n";
            // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
            // SIGPIPE that would end the process.
            if (stream.fd < 0 || ::send(stream.fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
                std::fprintf(stderr, "could not open stream %zu\n", streams.size());
                return 1;
            }
            streams.push_back(std::move(stream));
        }
    }
    std::atomic<bool> reading = true;
    std::mutex streamsMutex;
    // From here until the join, `streams` must not grow or be reordered: polls[i] and streams[i]
    // describe the same connection, and the thread holds references into the vector's owner.
    std::thread reader([&] {
        std::vector<pollfd> polls;
        for (const Stream& s : streams) {
            polls.push_back({s.fd, POLLIN, 0});
        }
        char buffer[8192];
        while (reading) {
            // The 100 ms timeout bounds how long the thread needs to notice that `reading` has
            // become false when no stream has data.
            if (::poll(polls.data(), polls.size(), 100) <= 0) {
                continue;
            }
            for (std::size_t i = 0; i < polls.size(); ++i) {
                // Hang-ups and errors also go on to recv, whose result of 0 or less is what marks
                // the stream closed.
                if ((polls[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || streams[i].closed) {
                    continue;
                }
                // One read of at most 8 KiB per ready stream; whatever is left makes the next poll
                // report the socket again.
                const ssize_t got = ::recv(polls[i].fd, buffer, sizeof buffer, 0);
                // Taken after recv, so the main thread, which scans the texts while waiting for
                // the subscriptions, never waits on the network.
                std::lock_guard lock(streamsMutex);
                if (got <= 0) {
                    streams[i].closed = true;
                    // poll skips negative descriptors, so a closed stream no longer wakes the
                    // loop. The real descriptor stays in streams[i].fd for the final close.
                    polls[i].fd = -1;
                } else {
                    streams[i].text.append(buffer, static_cast<std::size_t>(got));
                }
            }
        }
    });
    // Requests start once every stream is subscribed, so each hears every expense.
    const auto connectedBy = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::size_t connected = 0;
        {
            // Held for one scan only and released before the sleep, so the reader can append in
            // between.
            std::lock_guard lock(streamsMutex);
            for (const Stream& s : streams) {
                connected += s.text.find(": connected") != std::string::npos ? 1 : 0;
            }
        }
        if (connected == streams.size()) {
            break;
        }
        if (Clock::now() > connectedBy) {
            std::fprintf(stderr, "only %zu of %zu streams connected\n", connected, streams.size());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // The request clients on keep-alive connections, the same number on each group.
    Tally tally;
    std::vector<std::size_t> posted(kGroups, 0);
    std::mutex postedMutex;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> clients;
    for (int c = 0; c < clientCount; ++c) {
        clients.emplace_back([&, c] {
            const int group = c % kGroups;
            // Client 23 gets group 3 and, as 23 / 10 = 2, users[17]. Above 40 clients the users
            // repeat: client 43 acts as the same user as client 3.
            const User& me = users[static_cast<std::size_t>(group * kUsersPerGroup + (c / kGroups) % 4)];
            const User& other = users[static_cast<std::size_t>(group * kUsersPerGroup + 4)];
            const std::string groupId = "g" + std::to_string(group);
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_read_timeout(10, 0);
            const httplib::Headers auth{{"Authorization", "Bearer " + me.access}};
            std::vector<double> mine;
            std::array<double, 5> slowest{};
            // The time is checked only between requests, so the last one may finish after `end`;
            // the rate therefore divides by the measured time, not by `seconds`.
            for (int n = 0; Clock::now() < end; ++n) {
                const auto begin = Clock::now();
                const auto send = [&]() -> httplib::Result {
                    // One request in five writes. The expense id joins client and turn, such as
                    // "e-12-35", so no two requests of a run share one.
                    switch (n % 5) {
                        case 0:
                            return client.Post("/api/v1/expenses", auth,
                                               expense("e-" + std::to_string(c) + "-" + std::to_string(n),
                                                       groupId, me, other)
                                                   .dump(),
                                               "application/json");
                        case 1:
                            return client.Get(("/api/v1/groups/" + groupId).c_str(), auth);
                        case 2:
                            return client.Get("/api/v1/groups", auth);
                        case 3:
                            return client.Get("/api/v1/dashboard", auth);
                        default:
                            return client.Get("/api/v1/friends", auth);
                    }
                };
                const httplib::Result result = send();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                // Failed requests are recorded too, so they count in the percentiles and in the
                // rate.
                mine.push_back(ms);
                slowest[static_cast<std::size_t>(n % 5)] =
                    std::max(slowest[static_cast<std::size_t>(n % 5)], ms);
                // `result` is false when no answer came at all, for instance after the 10 s read
                // timeout.
                const bool ok = result && result->status >= 200 && result->status < 300;
                if (ok && n % 5 == 0) {
                    // Only confirmed expenses are counted, as these are the ones each stream of
                    // the group must have received.
                    std::lock_guard lock(postedMutex);
                    ++posted[static_cast<std::size_t>(group)];
                }
                if (!ok) {
                    std::lock_guard lock(tally.mutex);
                    // A 503 is counted here and in `failures`, so busy answers are a subset of the
                    // failed ones.
                    tally.busy += result && result->status == 503 ? 1 : 0;
                    if (tally.failures++ == 0) {
                        tally.firstFailure = result ? "status " + std::to_string(result->status)
                                                    : httplib::to_string(result.error());
                    }
                }
            }
            std::lock_guard lock(tally.mutex);
            tally.latenciesMs.insert(tally.latenciesMs.end(), mine.begin(), mine.end());
            for (std::size_t k = 0; k < slowest.size(); ++k) {
                tally.slowestMs[k] = std::max(tally.slowestMs[k], slowest[k]);
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    // Taken before the pause below, which would otherwise lower the rate.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Let the last events arrive.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    reading = false;
    // After the join no other thread touches `streams`, so the checks below read it without the
    // lock.
    reader.join();

    std::sort(tally.latenciesMs.begin(), tally.latenciesMs.end());
    // Needs the sorted list. The index is rounded down: for 1,000 latencies, q = 0.5 gives 499.5
    // and so element 499, and q = 1.0 the largest. An empty list gives 0.
    const auto at = [&](double q) {
        return tally.latenciesMs.empty() ? 0.0
                                         : tally.latenciesMs[static_cast<std::size_t>(
                                               q * static_cast<double>(tally.latenciesMs.size() - 1))];
    };
    std::size_t closedStreams = 0;
    std::size_t shortStreams = 0;
    for (const Stream& s : streams) {
        closedStreams += s.closed ? 1 : 0;
        // Tests for fewer, not for a different number: an expense may be stored and announced
        // although its answer never reached the client, which leaves `posted` lower than the
        // events.
        shortStreams += s.count("expense.created") < posted[static_cast<std::size_t>(s.group)] ? 1 : 0;
        ::close(s.fd);
    }
    const std::size_t slow = static_cast<std::size_t>(std::count_if(
        tally.latenciesMs.begin(), tally.latenciesMs.end(),
        [](double ms) { return ms > std::chrono::duration<double, std::milli>(kSlow).count(); }));
    std::size_t expenses = 0;
    for (const std::size_t p : posted) {
        expenses += p;
    }
    const double rate = static_cast<double>(tally.latenciesMs.size()) / elapsed;
    const double p99 = at(0.99);
    std::printf("%d s, %d clients, %zu streams: %zu requests (%zu expenses), %zu failed (%zu busy)%s%s\n",
                seconds, clientCount, streams.size(), tally.latenciesMs.size(), expenses, tally.failures,
                tally.busy, tally.failures ? " (first: " : "",
                tally.failures ? (tally.firstFailure + ")").c_str() : "");
    std::printf("latency ms: p50 %.1f, p99 %.1f, max %.1f; over 1 s: %zu\n", at(0.5), p99, at(1.0), slow);
    std::printf(
        "slowest ms: POST /expenses %.1f, GET /groups/{g} %.1f, GET /groups %.1f, GET /dashboard %.1f,"
        " GET /friends %.1f\n",
        tally.slowestMs[0], tally.slowestMs[1], tally.slowestMs[2], tally.slowestMs[3], tally.slowestMs[4]);
    std::printf("streams closed early: %zu; streams missing expense events: %zu\n", closedStreams,
                shortStreams);
    // Runs of up to 40 clients are held to the 40-client goal, and from 41 on the looser one
    // applies.
    const bool many = clientCount > kClients;
    if (many) {
        std::printf(
            "throughput: %.0f requests/s; anchor at 200 clients: p99 %.0f ms, %zu busy; goal p99 <= %.0f ms, "
            "none busy\n",
            rate, kAnchorP99Ms200, kAnchorBusy200, kGoalP99MsMany);
    } else {
        // At 968 requests/s this prints 4.00x (968 / 242). The rate is only reported; the verdict
        // below does not use it.
        std::printf(
            "throughput: %.0f requests/s = %.2fx the anchor of %.0f (goal >= 4x); "
            "p99 %.1f ms (anchor %.0f, goal <= %.0f)\n",
            rate, rate / kAnchorRate40, kAnchorRate40, p99, kAnchorP99Ms40, kGoalP99Ms40);
    }
    server.stop();
    // With 40 clients a single answer of 1,200 ms fails the run even if p99 is 120 ms; with more
    // clients only p99 decides.
    const bool fast = many ? p99 <= kGoalP99MsMany : p99 <= kGoalP99Ms40 && slow == 0;
    const bool passed = tally.failures == 0 && fast && closedStreams == 0 && shortStreams == 0;
    std::printf("%s\n", passed ? "PASS" : "FAIL");
    return passed ? 0 : 1;
}
