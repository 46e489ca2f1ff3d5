#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core/src/util/json.h"
#include "server/src/routes.h"
#include "server/src/stand_in_server.h"

namespace {

using tobrix::core::Json;

// One in-process server holding a group with 10,000 expenses, made through the API.
struct Ledger {
    QTemporaryDir dir;
    std::unique_ptr<tobrix::server::StandInServer> server;
    std::unique_ptr<httplib::Client> client;
    httplib::Headers auth;

    Ledger() {
        tobrix::server::ServerOptions options;
        options.port = 0;
        options.dataDir = dir.path().toStdString();
        if (std::getenv("BENCH_KEEP")) {
            dir.setAutoRemove(false);
            std::fprintf(stderr, "data in %s\n", options.dataDir.c_str());
        }
        server = std::make_unique<tobrix::server::StandInServer>(options);
        tobrix::server::registerAllRoutes(*server);
        const int port = server->startInBackground();
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(30, 0);
        client->set_decompress(std::getenv("BENCH_GZIP") != nullptr);
        const auto me = post("/auth/register", {{"name", "Ana"},
                                                {"email", "ana@example.test"},
                                                {"password", "correct horse"},
                                                {"locale", "en"}});
        auth = {{"Authorization", "Bearer " + me["accessToken"].get<std::string>()}};
        post("/groups", {{"id", "g"}, {"name", "Big"}, {"type", "trip"}, {"currency", "EUR"}});
        for (const auto& name : {"Bo", "Cy"}) {
            Json member = Json::object();
            member["name"] = name;
            post("/groups/g/members", member);
        }
        std::vector<std::string> ids;
        const Json group = get("/groups/g");
        for (const auto& m : group["members"]) {
            ids.push_back(m["userId"]);
        }
        if (ids.size() != 3) {
            throw std::runtime_error("the group should have three members");
        }
        for (int i = 0; i < 10000; ++i) {
            Json body = {{"id", "e-" + std::to_string(i)},
                         {"groupId", "g"},
                         {"friendId", nullptr},
                         {"description", "Dinner"},
                         {"amountCents", 3000 + i % 97},
                         {"currency", i % 5 ? "EUR" : "USD"},
                         {"category", "food"},
                         {"paidById", ids[static_cast<std::size_t>(i) % 3]},
                         {"splitMode", "exact"},
                         {"occurredAt", "2026-03-01T19:00:00.000Z"}};
            const std::int64_t amount = body["amountCents"];
            body["splits"] =
                Json::array({{{"userId", ids[0]}, {"inviteEmail", nullptr}, {"amountCents", 1000}},
                             {{"userId", ids[1]}, {"inviteEmail", nullptr}, {"amountCents", 1000}},
                             {{"userId", ids[2]}, {"inviteEmail", nullptr}, {"amountCents", amount - 2000}}});
            post("/expenses", body);
        }
    }

    Json post(const std::string& path, const Json& body) {
        const auto res = client->Post(("/api/v1" + path).c_str(), auth, body.dump(), "application/json");
        if (!res || res->status >= 300) {
            throw std::runtime_error("POST " + path + " failed");
        }
        return Json::parse(res->body)["data"];
    }
    Json get(const std::string& path) {
        const auto res = client->Get(("/api/v1" + path).c_str(), auth);
        if (!res || res->status != 200) {
            throw std::runtime_error("GET " + path + " failed");
        }
        return Json::parse(res->body)["data"];
    }
};

Ledger& ledger() {
    static Ledger instance;
    return instance;
}

void fetch(benchmark::State& state, const char* path) {
    Ledger& l = ledger();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto res = l.client->Get(path, l.auth);
        if (!res || res->status != 200) {
            state.SkipWithError(res ? ("status " + std::to_string(res->status)).c_str()
                                    : httplib::to_string(res.error()).c_str());
            return;
        }
        bytes = res->body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_GroupDetail10kExpenses(benchmark::State& state) {
    fetch(state, "/api/v1/groups/g");
}
BENCHMARK(BM_GroupDetail10kExpenses)->Unit(benchmark::kMillisecond);

void BM_Dashboard10kExpenses(benchmark::State& state) {
    fetch(state, "/api/v1/dashboard");
}
BENCHMARK(BM_Dashboard10kExpenses)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
