// The stand-in server's memory while it serves a group of 10,000 expenses again and again: 1,000
// group details from 64 clients at once, each on a connection of its own. Runs the real
// tobrix-server twice on copies of one data folder: once as shipped, and once with glibc's
// default number of malloc arenas (8 per core, as MALLOC_ARENA_MAX unset would give), and prints
// the resident and peak memory of each.
//
// usage: tobrix_server_memory [requests] [clients]   (defaults 1000, 64)

#include <httplib.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/benchmarks/big_group.h"
#include "server/src/routes.h"
#include "server/src/stand_in_server.h"
#include "testing/process_status.h"

namespace {

using Clock = std::chrono::steady_clock;
using tobrix::core::Json;

// Goes both to the seeding call and into the printed report, so the two cannot disagree.
constexpr int kExpenses = 10'000;

// What one server run yields. Memory is cut down to whole MiB, so 2047 KiB shows as 1; seconds
// covers the group requests alone, not start-up or sign-in.
struct Outcome {
    long residentMiB = 0;
    long peakMiB = 0;
    double seconds = 0;
    int failures = 0;
};

Outcome serve(const std::string& dataDir, const QProcessEnvironment& environment, int requests, int clients) {
    QProcess server;
    // Has to be set before start(): glibc reads MALLOC_ARENA_MAX as the process comes up.
    server.setProcessEnvironment(environment);
    // Keeps stderr out of readLine() below, which must see the line with the port.
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral(TOBRIX_SERVER_BIN),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"),
                  QString::fromStdString(dataDir)});
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000)) {
        throw std::runtime_error("tobrix-server did not start");
    }
    // Port 0 lets the system choose, so the real port is read from the first output line: ":40123"
    // gives 40123. Without a match the port is 0 and the sign-in below throws.
    const auto match =
        QRegularExpression(QStringLiteral(":(\\d+)")).match(QString::fromUtf8(server.readLine()));
    const int port = match.captured(1).toInt();

    httplib::Client signIn("127.0.0.1", port);
    const auto login =
        signIn.Post("/api/v1/auth/login", R"({"email":"ana@example.test","password":"correct horse"})",
                    "application/json");
    if (!login || login->status != 200) {
        throw std::runtime_error("sign-in failed");
    }
    const httplib::Headers auth{
        {"Authorization", "Bearer " + Json::parse(login->body)["data"]["accessToken"].get<std::string>()}};

    Outcome outcome;
    // Shared by all threads: next++ hands out the old value, so for 1000 requests the values 0 to
    // 999 each lead to one request, whichever thread draws them.
    std::atomic<int> next = 0;
    std::atomic<int> failures = 0;
    const auto begin = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // Capturing by reference holds only because every thread is joined before these locals go
        // away.
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_read_timeout(60, 0);
            while (next++ < requests) {
                const auto res = client.Get("/api/v1/groups/g", auth);
                // A missing answer counts as a failure just like a status other than 200.
                failures += res && res->status == 200 ? 0 : 1;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    outcome.failures = failures;
    // Read while the server still runs, since its process status goes with it. VmHWM is the peak
    // since the process started, so it includes start-up and sign-in.
    outcome.residentMiB = tobrix::test::processStatusKiB(server.processId(), "VmRSS") / 1024;
    outcome.peakMiB = tobrix::test::processStatusKiB(server.processId(), "VmHWM") / 1024;
    server.terminate();
    server.waitForFinished(10000);
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, and the lower bound turns that, like a negative
    // value, into 1.
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
    QTemporaryDir base;
    const std::filesystem::path seed = base.path().toStdString() + "/seed";
    {
        // The inner block ends the seeding server before its folder is copied.
        tobrix::server::ServerOptions options;
        options.port = 0;
        options.dataDir = seed.string();
        tobrix::server::StandInServer server(options);
        tobrix::server::registerAllRoutes(server);
        httplib::Client client("127.0.0.1", server.startInBackground());
        tobrix::server::bench::fillBigGroup(client, kExpenses);
        server.stop();
    }

    struct Setting {
        const char* name;
        bool defaultArenas;
    };
    const Setting settings[] = {{"glibc default arenas (8 per core)", true}, {"as shipped", false}};
    bool failed = false;
    for (const Setting& setting : settings) {
        const std::filesystem::path dir =
            base.path().toStdString() + "/" + (setting.defaultArenas ? "a" : "b");
        // Each run gets a fresh copy, so what one server writes, such as its sign-in, is not there
        // for the other.
        std::filesystem::copy(seed, dir, std::filesystem::copy_options::recursive);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Drops a value inherited from the calling shell, which would otherwise decide the "as
        // shipped" run.
        environment.remove(QStringLiteral("MALLOC_ARENA_MAX"));
        if (setting.defaultArenas) {
            // hardware_concurrency() may return 0 when the count is unknown; 1 is used then,
            // giving 8 arenas. With 16 cores it is 128.
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QString::number(8 * cores));
        }
        const Outcome o = serve(dir.string(), environment, requests, clients);
        std::printf(
            "%-34s %d group details (%d expenses) from %d clients in %.1f s: resident %ld MiB, peak %ld "
            "MiB%s\n",
            setting.name, requests, kExpenses, clients, o.seconds, o.residentMiB, o.peakMiB,
            o.failures ? " (requests failed)" : "");
        // One failed request in either run makes the exit code 1, but both runs are still made and
        // printed.
        failed = failed || o.failures > 0;
    }
    return failed ? 1 : 0;
}
