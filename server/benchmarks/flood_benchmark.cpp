// A signed-in user's requests while 200 anonymous clients flood the real tobrix-server: password
// resets with made-up tokens, registrations, address searches and bodies over the limit (announced
// in full, refused on their headers). Prints the signed-in user's latency (p50, p99, max), what
// the flood was answered, and the server's resident and peak memory; exits 1 when the p99 reaches
// one second or a signed-in request fails.
//
// usage: tobrix_server_flood [seconds] [anonymous clients]   (defaults 20, 200)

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
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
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
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string head =
            "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Content-Length: 200000000\r\n\r\n" +
            std::string(65536, ' ');
        (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char answer[64] = {};
        if (::recv(fd, answer, sizeof answer - 1, 0) > 12) {
            status = std::atoi(answer + 9);
        }
    }
    ::close(fd);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int anonymous = argc > 2 ? std::atoi(argv[2]) : 200;
    QTemporaryDir dir;
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral(TOBRIX_SERVER_BIN),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), dir.path()});
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "tobrix-server did not start\n");
        return 1;
    }
    const int port = QRegularExpression(QStringLiteral(":(\\d+)"))
                         .match(QString::fromUtf8(server.readLine()))
                         .captured(1)
                         .toInt();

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
    const httplib::Headers auth{
        {"Authorization",
         "Bearer " + Json::parse(registered->body)["data"]["accessToken"].get<std::string>()}};

    std::atomic<bool> flooding = true;
    std::mutex answersMutex;
    std::map<std::string, std::map<int, int>> answers;  // kind -> status -> count
    const auto count = [&](const char* kind, int status) {
        std::lock_guard lock(answersMutex);
        ++answers[kind][status];
    };
    std::vector<std::thread> flood;
    for (int i = 0; i < anonymous; ++i) {
        flood.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            for (int n = 0; flooding; ++n) {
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
                        count("oversized", oversizedBody(port));
                        break;
                }
            }
        });
    }

    std::vector<double> latencies;
    int failures = 0;
    long peakResidentKiB = 0;
    httplib::Client user("127.0.0.1", port);
    user.set_read_timeout(30, 0);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const auto begin = Clock::now();
        const auto res = user.Get("/api/v1/groups", auth);
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        failures += res && res->status == 200 ? 0 : 1;
        peakResidentKiB =
            std::max(peakResidentKiB, tobrix::test::processStatusKiB(server.processId(), "VmRSS"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const long peakKiB = tobrix::test::processStatusKiB(server.processId(), "VmHWM");
    flooding = false;
    for (auto& f : flood) {
        f.join();
    }
    server.terminate();
    server.waitForFinished(10000);

    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * latencies.size()))];
    };
    std::printf("signed-in GET /groups under a flood of %d anonymous clients for %d s:\n", anonymous,
                seconds);
    std::printf("  %zu requests, %d failed; p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", latencies.size(),
                failures, at(0.5), at(0.99), latencies.back());
    std::printf("  server memory: resident up to %ld MiB, peak %ld MiB\n", peakResidentKiB / 1024,
                peakKiB / 1024);
    for (const auto& [kind, statuses] : answers) {
        std::printf("  %-9s", kind.c_str());
        for (const auto& [status, n] : statuses) {
            std::printf("  %d x%d", status, n);
        }
        std::printf("\n");
    }
    return failures == 0 && at(0.99) < 1000.0 ? 0 : 1;
}
