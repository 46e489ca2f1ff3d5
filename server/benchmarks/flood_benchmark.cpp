// A signed-in user's requests while anonymous clients flood the real tobrix-server.
//
// mixed (the default): 200 clients send password resets with made-up tokens, registrations,
// address searches and bodies over the limit (announced in full, refused on their headers); the
// user reads her groups.
// one-address: every flooding client comes from 127.0.0.2 and holds the server as long as it can:
// bodies of 1 MiB that trickle, headers that never end, registrations, and requests of endless
// header lines; the user (from 127.0.0.1) adds groups and refreshes her sign-in in turn.
//
// https: the server also listens for HTTPS (a certificate made for the run); every flooding client
// comes from 127.0.0.2 to the HTTPS port: half connect and never speak (the handshake waits), half
// send 1 MiB bodies over TLS that trickle; the user adds groups and refreshes over HTTPS in turn.
//
// Prints the user's latency (p50, p99, max) per kind of request, what the flood was answered, and
// the server's resident and peak memory; exits 1 when a p99 reaches one second or a request of
// the user fails.
//
// usage: tobrix_server_flood [seconds] [anonymous clients] [mixed|one-address|https]   (20, 200, mixed)

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/src/util/json.h"
#include "testing/process_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using tobrix::core::Json;

// Announces a 200 MB body and sends its start, then waits for the answer.
int oversizedBody(int port) {
    // Gives the status answered, or 0 when there was none.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Only 65536 of the announced 200000000 bytes are ever sent. An answer can therefore come
        // only from a server that decides before it has the whole body.
        const std::string head =
            "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Content-Length: 200000000\r\n\r\n" +
            std::string(65536, ' ');
        (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        // Bounds the wait at five seconds, so a server that keeps waiting for the rest cannot hold
        // this thread for good.
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // The buffer is zeroed and one byte is kept back, so atoi always finds an end.
        char answer[64] = {};
        // In "HTTP/1.1 413 ..." the status starts at offset 9 and takes three digits, so more than
        // 12 bytes must have arrived before it is read.
        if (::recv(fd, answer, sizeof answer - 1, 0) > 12) {
            status = std::atoi(answer + 9);
        }
    }
    ::close(fd);
    return status;
}

// A connection from a loopback address of its own; -1 when it cannot be made.
int connectFrom(const char* from, int port) {
    // The caller owns the returned descriptor and must close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The source port stays 0, so the system picks one; only the address is fixed. The bind has to
    // come before the connect to take effect.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    // One second to wait for data. trickle relies on this time-out as its pace, so changing it
    // changes how fast the slow requests drip.
    timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// Sends the start of a request, then a little more every second while the server keeps the
// connection and the flood goes on; gives the status the server answered (0 for none).
int trickle(int port, const std::string& start, const std::string& drip, const std::atomic<bool>& flooding) {
    // Returns -1 when no connection could be made, which keeps that apart from 0, a connection
    // that ended without a status.
    const int fd = connectFrom("127.0.0.2", port);
    if (fd < 0) {
        return -1;
    }
    int status = 0;
    // An empty start passes this test as 0 == 0. That is how the "silent" clients of the https
    // mode get into the loop without sending a byte.
    if (::send(fd, start.data(), start.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(start.size())) {
        while (flooding) {
            char answer[64] = {};
            // Listens for an early answer and paces the loop at once: with nothing to read it
            // returns after the one-second time-out set by connectFrom.
            const ssize_t got = ::recv(fd, answer, sizeof answer - 1, 0);
            // 0 means that the server closed the connection. EAGAIN or EWOULDBLOCK is only the
            // time-out, so the loop goes on; any other error ends it.
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                break;
            }
            if (got > 12) {
                status = std::atoi(answer + 9);
                break;
            }
            // With an empty drip nothing is sent and the connection is simply held open.
            if (::send(fd, drip.data(), drip.size(), MSG_NOSIGNAL) < 0) {
                break;
            }
        }
    }
    ::close(fd);
    return status;
}

// One request of 20,000 header lines of 8 KB, sent while the server reads; the status answered.
int endlessHeaders(int port) {
    const int fd = connectFrom("127.0.0.2", port);
    if (fd < 0) {
        return -1;
    }
    // The blank line that would end the headers is never sent, so the request stays incomplete
    // however much follows.
    std::string request = "GET /api/v1/messages/manifest HTTP/1.1\r\nHost: x\r\n";
    const std::string line = "X-Filler: " + std::string(8192, 'f') + "\r\n";
    int status = 0;
    bool open = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0;
    // Each line is 8204 bytes, so a server that read them all would take in about 164 MB. The
    // first failed send ends the loop, as happens once the server has closed the connection.
    for (int i = 0; open && i < 20000; ++i) {
        open = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0;
    }
    char answer[64] = {};
    // An answer sent before the connection closed may still be waiting here; if none can be read
    // the status stays 0.
    if (::recv(fd, answer, sizeof answer - 1, 0) > 12) {
        status = std::atoi(answer + 9);
    }
    ::close(fd);
    return status;
}

// A registration from 127.0.0.2; the status answered.
int registrationFrom(int port, const std::string& tag) {
    const int fd = connectFrom("127.0.0.2", port);
    if (fd < 0) {
        return -1;
    }
    // Replaces the one second set by connectFrom: a registration may be answered late under load,
    // and giving up early would count it as unanswered.
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The tag goes into the email, so every registration is for a new address.
    const std::string body =
        R"({"name":"X","email":"x)" + tag + R"(@example.test","password":"long enough","locale":"en"})";
    // Written by hand because the connection is a bare socket; Content-Length is taken from the
    // body, so the body can change freely.
    const std::string request =
        "POST /api/v1/auth/register HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    int status = 0;
    char answer[64] = {};
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 &&
        ::recv(fd, answer, sizeof answer - 1, 0) > 12) {
        status = std::atoi(answer + 9);
    }
    ::close(fd);
    return status;
}

// An HTTPS client of the run's server that trusts any certificate (the one made for the run).
std::unique_ptr<httplib::SSLClient> httpsClient(int port, const char* from) {
    // With a null `from` the system picks the source address, as for the user's own client.
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    // The certificate is self-signed by the run itself, so verification against the system's
    // authorities would fail.
    client->enable_server_certificate_verification(false);
    client->set_read_timeout(30, 0);
    client->set_write_timeout(30, 0);
    if (from != nullptr) {
        // The callback runs on each new socket before it connects, which is when a source address
        // can still be bound. It keeps the bare pointer, so `from` must outlive the client; the
        // callers pass literals.
        client->set_socket_options([from](socket_t sock) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &source.sin_addr);
            ::bind(sock, reinterpret_cast<sockaddr*>(&source), sizeof source);
        });
    }
    return client;
}

// A 1 MiB body over HTTPS, 512 bytes a second while the flood goes on; the status answered.
int trickleOverTls(int port, const std::atomic<bool>& flooding) {
    auto client = httpsClient(port, "127.0.0.2");
    // At 512 bytes a second the full 1 MiB takes 2048 seconds, so in a run of the default length
    // the body is never completed.
    constexpr std::size_t kLength = 1024 * 1024;
    const auto res = client->Post(
        "/api/v1/auth/login", kLength,
        [&](size_t offset, size_t, httplib::DataSink& sink) {
            // Returning false cancels the request. This is how the thread gets free when the flood
            // ends; the result is then empty and counts as 0.
            if (!flooding) {
                return false;
            }
            // The last piece is cut to what is left, so no more than the announced length is
            // written.
            const std::string part(std::min<std::size_t>(512, kLength - offset), ' ');
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return sink.write(part.data(), part.size());
        },
        "application/json");
    return res ? res->status : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int anonymous = argc > 2 ? std::atoi(argv[2]) : 200;
    const std::string mode = argc > 3 ? argv[3] : "mixed";
    const bool https = mode == "https";
    // https counts as one-address too: the user then adds groups and refreshes, and the mixed
    // flood below is not started. Code for the plain one-address flood must therefore test !https
    // as well.
    const bool oneAddress = mode == "one-address" || https;
    // TLS writes to a connection the server has closed would end the run.
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir dir;
    // Port 0 lets the server pick a free port, which is read from its output below.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                          dir.path()};
    if (https) {
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // The key is written without a passphrase and the subject is given on the command line, so
        // openssl has nothing to ask for.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            std::fprintf(stderr, "openssl could not make a certificate\n");
            return 1;
        }
        arguments << QStringLiteral("--tls-cert") << cert << QStringLiteral("--tls-key") << key
                  << QStringLiteral("--tls-port") << QStringLiteral("0");
    }
    QProcess server;
    // Keeps standard error out of the stream that the port lines are read from.
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral(TOBRIX_SERVER_BIN), arguments);
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "tobrix-server did not start\n");
        return 1;
    }
    const QRegularExpression portText(QStringLiteral(":(\\d+)"));
    const int port = portText.match(QString::fromUtf8(server.readLine())).captured(1).toInt();
    int tlsPort = 0;
    if (https) {
        // The TLS port is taken from the second line. It may have arrived together with the first,
        // so the buffer is checked before waiting for more.
        while (!server.canReadLine() && server.waitForReadyRead(10000)) {
        }
        tlsPort = portText.match(QString::fromUtf8(server.readLine())).captured(1).toInt();
    }

    // Signing in happens before the flood starts and over plain HTTP in every mode, so it is not
    // part of the measurement.
    httplib::Client signIn("127.0.0.1", port);
    signIn.set_read_timeout(30, 0);
    const auto registered =
        signIn.Post("/api/v1/auth/register",
                    R"({"name":"Ana","email":"ana@example.test","password":"correct horse","locale":"en"})",
                    "application/json");
    if (!registered || registered->status != 201) {
        std::fprintf(stderr, "registration failed\n");
        return 1;
    }
    const Json session = Json::parse(registered->body)["data"];
    const httplib::Headers auth{{"Authorization", "Bearer " + session["accessToken"].get<std::string>()}};
    // Not constant, unlike the access token: every successful refresh below replaces it.
    std::string refreshToken = session["refreshToken"].get<std::string>();

    // Shared stop flag: every flood thread tests it between requests, and the slow ones also while
    // they drip.
    std::atomic<bool> flooding = true;
    std::mutex answersMutex;
    std::map<std::string, std::map<int, int>> answers;  // kind -> status -> count
    // Called from all flood threads, so the map is only changed under the lock. A status of 0
    // stands for no answer and -1 for no connection.
    const auto count = [&](const char* kind, int status) {
        std::lock_guard lock(answersMutex);
        ++answers[kind][status];
    };
    std::vector<std::thread> flood;
    // The mode is part of the loop condition, so just one of the three flood loops starts threads.
    for (int i = 0; https && i < anonymous; ++i) {
        // The index is captured by value because it changes while the threads start; everything
        // else is shared by reference and must live until the threads are joined.
        flood.emplace_back([&, i] {
            while (flooding) {
                if (i % 2 == 0) {
                    // Empty start and drip: the client connects to the TLS port and says nothing,
                    // so the handshake never begins.
                    count("silent", trickle(tlsPort, "", "", flooding));
                } else {
                    count("slow body", trickleOverTls(tlsPort, flooding));
                }
            }
        });
    }
    for (int i = 0; oneAddress && !https && i < anonymous; ++i) {
        flood.emplace_back([&, i] {
            for (int n = 0; flooding; ++n) {
                const std::string tag = "b" + std::to_string(i) + "-" + std::to_string(n);
                // Clients are split evenly by index: with 200 there are 50 of each kind. A client
                // keeps its kind and repeats it until the flood ends.
                switch (i % 4) {
                    case 0:
                        // The headers are complete and announce 1 MiB, then 512 spaces follow
                        // about every second.
                        count("slow body",
                              trickle(port,
                                      "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n"
                                      "Content-Type: application/json\r\nContent-Length: 1048576\r\n\r\n",
                                      std::string(512, ' '), flooding));
                        break;
                    case 1:
                        // Each drip is one more complete header line, but the blank line that ends
                        // the headers never comes.
                        count("slow header",
                              trickle(port, "GET /api/v1/messages/manifest HTTP/1.1\r\nHost: x\r\n",
                                      "X-Slow: " + tag + "\r\n", flooding));
                        break;
                    case 2:
                        count("register", registrationFrom(port, tag));
                        break;
                    default:
                        count("headers", endlessHeaders(port));
                        break;
                }
            }
        });
    }
    for (int i = 0; !oneAddress && i < anonymous; ++i) {
        flood.emplace_back([&, i] {
            // One client per thread, so the flooding requests do not wait for each other.
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            for (int n = 0; flooding; ++n) {
                // Thread and round together, such as "3-17", make each token, email and user agent
                // different from the others.
                const std::string tag = std::to_string(i) + "-" + std::to_string(n);
                switch (i % 4) {
                    case 0: {
                        const auto res =
                            client.Post("/api/v1/auth/password/reset",
                                        R"({"token":"made-up-)" + tag + R"(","password":"long enough"})",
                                        "application/json");
                        count("reset", res ? res->status : 0);
                        break;
                    }
                    case 1: {
                        const auto res =
                            client.Post("/api/v1/auth/register",
                                        R"({"name":"X","email":"x)" + tag +
                                            R"(@example.test","password":"long enough","locale":"en"})",
                                        "application/json");
                        count("register", res ? res->status : 0);
                        break;
                    }
                    case 2: {
                        const auto res = client.Get("/geo/search?format=jsonv2&q=Berl",
                                                    httplib::Headers{{"User-Agent", "flood/" + tag}});
                        count("search", res ? res->status : 0);
                        break;
                    }
                    default:
                        // Uses a socket of its own instead of the thread's client, because it
                        // announces far more than it sends.
                        count("oversized", oversizedBody(port));
                        break;
                }
            }
        });
    }

    std::map<std::string, std::vector<double>> latencies;  // kind -> milliseconds
    int failures = 0;
    long peakResidentKiB = 0;
    // SSLClient derives from ClientImpl, so with this type the loop below can use either
    // connection through one reference. Only the one for the chosen mode is made.
    std::unique_ptr<httplib::ClientImpl> plainUser;
    if (!https) {
        plainUser = std::make_unique<httplib::ClientImpl>("127.0.0.1", port);
        plainUser->set_read_timeout(30, 0);
    }
    const std::unique_ptr<httplib::SSLClient> tlsUser = https ? httpsClient(tlsPort, nullptr) : nullptr;
    httplib::ClientImpl& user = https ? static_cast<httplib::ClientImpl&>(*tlsUser) : *plainUser;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int n = 0; Clock::now() < end; ++n) {
        const auto begin = Clock::now();
        // The kind is the key of the latency table, so each kind of request gets percentiles of
        // its own.
        std::string kind = "GET /groups";
        bool ok = false;
        if (!oneAddress) {
            const auto res = user.Get("/api/v1/groups", auth);
            ok = res && res->status == 200;
        } else if (n % 2 == 0) {
            kind = "POST /groups";
            const auto res = user.Post(
                "/api/v1/groups", auth,
                R"({"id":"g-)" + std::to_string(n) + R"(","name":"Trip","type":"trip","currency":"EUR"})",
                "application/json");
            ok = res && res->status == 201;
        } else {
            kind = "POST /auth/refresh";
            const auto res = user.Post("/api/v1/auth/refresh",
                                       R"({"refreshToken":")" + refreshToken + R"("})", "application/json");
            ok = res && res->status == 200;
            if (ok) {
                // The next refresh must send the token from this answer. After a failure the old
                // one is kept and tried again.
                refreshToken = Json::parse(res->body)["data"]["refreshToken"].get<std::string>();
            }
        }
        // Failed requests are timed as well, so one that runs into its time-out shows up in the
        // percentiles and not just in the failure count.
        latencies[kind].push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        failures += ok ? 0 : 1;
        // Sampled after each request of the user, so short peaks in between can be missed; VmHWM,
        // read below, is the kernel's own high-water mark.
        peakResidentKiB =
            std::max(peakResidentKiB, tobrix::test::processStatusKiB(server.processId(), "VmRSS"));
        // A short pause keeps the user a light client whose requests are measured one by one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Has to be read while the server still runs: its process status is gone once it exits.
    const long peakKiB = tobrix::test::processStatusKiB(server.processId(), "VmHWM");
    // The flag must fall before the joins, or the threads would never end. A thread in the middle
    // of a request finishes or gives up on it first, so joining can take a while.
    flooding = false;
    for (auto& f : flood) {
        f.join();
    }
    // Stopped only after all flood threads are done, so the shutdown itself does not add
    // unanswered requests to the counts.
    server.terminate();
    server.waitForFinished(10000);

    std::printf("a signed-in user under a flood of %d anonymous clients (%s) for %d s:\n", anonymous,
                mode.c_str(), seconds);
    bool fast = true;
    for (auto& [kind, times] : latencies) {
        std::sort(times.begin(), times.end());
        // Takes the sorted time at index q * size, rounded down and held to the last one. With 250
        // times p50 is index 125 and p99 index 247; with 100 or fewer p99 is the maximum. The list
        // is never empty, since a kind only exists once a time was added.
        const auto at = [&](double q) {
            return times[std::min(times.size() - 1,
                                  static_cast<std::size_t>(q * static_cast<double>(times.size())))];
        };
        std::printf("  %-20s %zu requests; p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", kind.c_str(),
                    times.size(), at(0.5), at(0.99), times.back());
        // Every kind must stay below one second on its own; a fast kind cannot make up for a slow
        // one.
        fast = fast && at(0.99) < 1000.0;
    }
    std::printf("  %d of the user's requests failed\n", failures);
    std::printf("  server memory: resident up to %ld MiB, peak %ld MiB\n", peakResidentKiB / 1024,
                peakKiB / 1024);
    for (const auto& [kind, statuses] : answers) {
        std::printf("  %-9s", kind.c_str());
        for (const auto& [status, n] : statuses) {
            std::printf("  %d x%d", status, n);
        }
        std::printf("\n");
    }
    // Only the user's failures and p99 decide the exit code. Memory and the answers to the flood
    // are printed for reading and do not affect it.
    return failures == 0 && fast ? 0 : 1;
}
