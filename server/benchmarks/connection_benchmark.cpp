// 100 sequential requests on one kept-alive connection, with the server's connections sending
// at once (TCP_NODELAY) and, for comparison, with Nagle's algorithm left on. The server writes an
// answer's headers and body separately; with Nagle the body waits for the client's delayed
// acknowledgement (about 40 ms on Linux). The app's own client (QNetworkAccessManager) is measured
// next to a plain cpp-httplib client.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/src/util/json.h"
#include "server/src/routes.h"
#include "server/src/stand_in_server.h"

namespace {

using tobrix::core::Json;

// Requests per benchmark iteration. The per_request_ms counters divide by it too, so a change here
// keeps them per request.
constexpr int kRequests = 100;

// One in-process server with a signed-in user and a group of two.
struct Server {
    // Declared before the server so that it is destroyed after it: the data folder must exist as
    // long as the server runs.
    QTemporaryDir dir;
    std::unique_ptr<tobrix::server::StandInServer> server;
    int port = 0;
    std::string access;
    std::string me;
    // Number of the next expense. It lives with the server, not the benchmark, so ids stay unique
    // across all runs that share this server.
    int next = 0;

    explicit Server(bool lowDelay) {
        tobrix::server::ServerOptions options;
        // Port 0 lets the system pick a free port, so both servers can run side by side;
        // startInBackground gives the real one.
        options.port = 0;
        options.dataDir = dir.path().toStdString();
        options.lowDelay = lowDelay;
        server = std::make_unique<tobrix::server::StandInServer>(options);
        // Routes are registered before the server starts to listen, so the first request already
        // finds them.
        tobrix::server::registerAllRoutes(*server);
        port = server->startInBackground();
        httplib::Client client("127.0.0.1", port);
        const auto registered = client.Post(
            "/api/v1/auth/register",
            R"({"name":"Ana","email":"ana@example.test","password":"correct horse","locale":"en"})",
            "application/json");
        // A missing answer is tested first, because the status can only be read when there is one.
        // Throwing here keeps the benchmarks from running without a token.
        if (!registered || registered->status != 201) {
            throw std::runtime_error("registration failed");
        }
        const Json data = Json::parse(registered->body)["data"];
        access = data["accessToken"];
        me = data["user"]["id"];
        const httplib::Headers auth{{"Authorization", "Bearer " + access}};
        client.Post("/api/v1/groups", auth, R"({"id":"g","name":"Trip","type":"trip","currency":"EUR"})",
                    "application/json");
    }

    // Gives the body of a new expense. Each call uses up a number, so no id is sent twice to this
    // server. The single split carries the full 1000 cents, so the exact split adds up.
    std::string expense() {
        Json body = {{"id", "e-" + std::to_string(next++)},
                     {"groupId", "g"},
                     {"friendId", nullptr},
                     {"description", "Dinner"},
                     {"amountCents", 1000},
                     {"currency", "EUR"},
                     {"category", "food"},
                     {"paidById", me},
                     {"splitMode", "exact"},
                     {"occurredAt", "2026-03-01T19:00:00.000Z"}};
        body["splits"] = Json::array({{{"userId", me}, {"inviteEmail", nullptr}, {"amountCents", 1000}}});
        return body.dump();
    }
};

// Both servers are built on the first call, whichever one is asked for, and are then reused by
// every benchmark. Callers fetch theirs before the timed loop, so the set-up is not measured.
// Expenses posted by one benchmark go to the same server that later ones use.
Server& server(bool lowDelay) {
    static Server on(true);
    static Server off(false);
    return lowDelay ? on : off;
}

// getMe is the anchor for getMessages: the catalogs answer should cost a few plain answers, not
// a re-parse of every catalog.
enum class Kind { getGroups, postExpense, getMe, getMessages };

// Sends kRequests requests of one kind per iteration, in sequence on one client. Connecting the
// client and building the headers stay outside the loop.
void httplibClient(benchmark::State& state, bool lowDelay, Kind kind) {
    Server& s = server(lowDelay);
    httplib::Client client("127.0.0.1", s.port);
    client.set_keep_alive(true);
    // The client's own side sends at once in every variant, so the nagle and nodelay runs differ
    // only in the server's setting.
    client.set_tcp_nodelay(true);
    const httplib::Headers auth{{"Authorization", "Bearer " + s.access}};
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            // Each request is made inside the lambda so that all kinds give one result type.
            // getMessages leaves the switch and is sent below it, without the sign-in header.
            const auto res = [&] {
                switch (kind) {
                    case Kind::getGroups:
                        return client.Get("/api/v1/groups", auth);
                    case Kind::postExpense:
                        return client.Post("/api/v1/expenses", auth, s.expense(), "application/json");
                    case Kind::getMe:
                        return client.Get("/api/v1/auth/me", auth);
                    case Kind::getMessages:
                        break;
                }
                return client.Get("/api/v1/messages");
            }();
            if (!res || res->status >= 300) {
                const std::string why = res ? std::to_string(res->status) + " " + res->body : "no answer";
                // SkipWithError only marks the run as failed; the return is what leaves the loop.
                state.SkipWithError(("request failed: " + why).c_str());
                return;
            }
        }
    }
    // The counter is inverted: elapsed seconds / (iterations * 0.1), which is milliseconds per
    // request. With 10 iterations in 2 s, 1000 requests were sent: 0.1 * 10 / 2 = 0.5, inverted 2
    // ms.
    state.counters["per_request_ms"] =
        benchmark::Counter(static_cast<double>(kRequests) / 1000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The app's transport: one QNetworkAccessManager, which keeps its connection to the host.
void qtClient(benchmark::State& state, bool lowDelay, Kind kind) {
    // Knows two kinds: getGroups reads, and any other kind posts an expense. A new kind needs its
    // own path and call here before it is registered.
    Server& s = server(lowDelay);
    QNetworkAccessManager network;
    const QString origin = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(s.port);
    const QByteArray bearer = QByteArray("Bearer ") + QByteArray::fromStdString(s.access);
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            QNetworkRequest request(QUrl(origin + (kind == Kind::getGroups ? "/groups" : "/expenses")));
            request.setRawHeader("Authorization", bearer);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            QNetworkReply* reply = kind == Kind::getGroups
                                       ? network.get(request)
                                       : network.post(request, QByteArray::fromStdString(s.expense()));
            // The reply finishes asynchronously and its signal needs a running event loop. The
            // local loop blocks until then, so requests go one at a time as in httplibClient.
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            // Without an HTTP answer the attribute is empty and becomes 0, which the range check
            // below counts as a failure.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Deletion is left to a later event loop; the status has already been copied.
            reply->deleteLater();
            if (status < 200 || status >= 300) {
                state.SkipWithError("request failed");
                return;
            }
        }
    }
    state.counters["per_request_ms"] =
        benchmark::Counter(static_cast<double>(kRequests) / 1000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The flag is lowDelay: false for the nagle names, true for the nodelay ones. Real time is used
// because a request is mostly waiting, which the CPU time of this thread would not show.
BENCHMARK_CAPTURE(httplibClient, get_groups_nagle, false, Kind::getGroups)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(httplibClient, get_groups_nodelay, true, Kind::getGroups)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(httplibClient, post_expense_nagle, false, Kind::postExpense)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(httplibClient, post_expense_nodelay, true, Kind::postExpense)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(httplibClient, get_me_nodelay, true, Kind::getMe)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(httplibClient, get_messages_nodelay, true, Kind::getMessages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The same pairs through Qt, under the same names, so each row can be set against its
// httplibClient counterpart.
BENCHMARK_CAPTURE(qtClient, get_groups_nagle, false, Kind::getGroups)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(qtClient, get_groups_nodelay, true, Kind::getGroups)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(qtClient, post_expense_nagle, false, Kind::postExpense)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(qtClient, post_expense_nodelay, true, Kind::postExpense)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before qtClient creates its network manager and event
    // loops, so main is written out here.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
