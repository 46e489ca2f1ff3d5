#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "server/benchmarks/big_group.h"
#include "server/src/ledger.h"
#include "server/src/routes.h"
#include "server/src/stand_in_server.h"
#include "server/src/store.h"

namespace {

// One in-process server holding a group with 10,000 expenses, made through the API; with `crowd`,
// instead 1,000 friends (placeholders, each with a one-to-one expense) and 1,000 groups, each with
// a placeholder of its own; with `friends`, instead only that many such friends.
struct Ledger {
    QTemporaryDir dir;
    std::unique_ptr<tobrix::server::StandInServer> server;
    std::unique_ptr<httplib::Client> client;
    httplib::Headers auth;

    explicit Ledger(bool crowd = false, int walletTransactions = 0, int friends = 0) {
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
        client->set_keep_alive(true);
        client->set_decompress(std::getenv("BENCH_GZIP") != nullptr);
        const bool small = crowd || walletTransactions > 0 || friends > 0;
        auth = tobrix::server::bench::fillBigGroup(*client, small ? 0 : 10000);
        if (crowd) {
            tobrix::server::bench::addCrowd(*client, auth, 1000, 1000);
        }
        if (friends > 0) {
            tobrix::server::bench::addCrowd(*client, auth, friends, 0);
        }
        if (walletTransactions > 0) {
            tobrix::server::bench::addWallet(*client, auth);
            addWalletHistory(walletTransactions);
        }
        // A fresh session: filling may outlast the first one's access token.
        auth = tobrix::server::bench::signIn(*client);
    }

    void addWalletHistory(int count);
};

// `count` transactions of the wallet "w" (one in four an income) over 2025 and 2026 up to
// November, written straight to the database: the service checks each one against the wallet's
// whole volume, which makes thousands slow to add through it.
void Ledger::addWalletHistory(int count) {
    tobrix::server::Store store(dir.path().toStdString() + "/tobrix-server.sqlite");
    const std::string me =
        std::get<std::string>(store.query("SELECT user_id FROM wallet_members LIMIT 1")[0][0]);
    store.transaction([&] {
        for (int i = 0; i < count; ++i) {
            char date[32];
            std::snprintf(date, sizeof date, "%04d-%02d-%02dT12:00:00.000Z", 2025 + i % 2, 1 + (i / 2) % 11,
                          1 + (i / 22) % 28);
            store.exec(
                "INSERT INTO wallet_transactions (id, wallet_id, user_id, direction, amount_cents, currency,"
                " category, occurred_at, created_at) VALUES (?, 'w', ?, ?, ?, 'EUR', 'food', ?, 0)",
                {"t-" + std::to_string(i), me, std::string(i % 4 == 0 ? "income" : "expense"),
                 std::int64_t{500 + i % 997}, std::string(date)});
        }
    });
}

Ledger& ledger() {
    static Ledger instance;
    return instance;
}

Ledger& crowded() {
    static Ledger instance(true);
    return instance;
}

// Instead, one wallet with 10,000 transactions over two years and nothing else.
Ledger& walletHistory() {
    static Ledger instance(false, 10000);
    return instance;
}

// `untimed` runs before each request, left out of the time.
void fetch(benchmark::State& state, const char* path, Ledger& l = ledger(),
           const std::function<void()>& untimed = {}) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (untimed) {
            state.PauseTiming();
            untimed();
            state.ResumeTiming();
        }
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

// The anchor: a signed-in route whose answer and work do not depend on the ledger.
void BM_TrivialRoute(benchmark::State& state) {
    fetch(state, "/api/v1/auth/me");
}
BENCHMARK(BM_TrivialRoute)->Unit(benchmark::kMillisecond);

void BM_GroupDetail10kExpenses(benchmark::State& state) {
    fetch(state, "/api/v1/groups/g");
}
BENCHMARK(BM_GroupDetail10kExpenses)->Unit(benchmark::kMillisecond);

void BM_GroupList10kExpenses(benchmark::State& state) {
    fetch(state, "/api/v1/groups");
}
BENCHMARK(BM_GroupList10kExpenses)->Unit(benchmark::kMillisecond);

void BM_Dashboard10kExpenses(benchmark::State& state) {
    fetch(state, "/api/v1/dashboard");
}
BENCHMARK(BM_Dashboard10kExpenses)->Unit(benchmark::kMillisecond);

void BM_Friends10kExpenses(benchmark::State& state) {
    fetch(state, "/api/v1/friends");
}
BENCHMARK(BM_Friends10kExpenses)->Unit(benchmark::kMillisecond);

// The same routes for a user with 2,000 people (1,000 friends and the placeholders of 1,000
// groups); the anchor again on the same server.
void BM_TrivialRouteCrowd(benchmark::State& state) {
    fetch(state, "/api/v1/auth/me", crowded());
}
BENCHMARK(BM_TrivialRouteCrowd)->Unit(benchmark::kMillisecond);

void BM_Friends2000People(benchmark::State& state) {
    fetch(state, "/api/v1/friends", crowded());
}
BENCHMARK(BM_Friends2000People)->Unit(benchmark::kMillisecond);

// The first friends answer after a write: the kept answer is gone and is made again. The write
// (the user's other currencies, through a connection of its own; the first stays, so the answer
// does not change) is left out of the time.
void friendsAfterAWrite(benchmark::State& state, Ledger& l) {
    tobrix::server::Store store(l.dir.path().toStdString() + "/tobrix-server.sqlite");
    fetch(state, "/api/v1/friends", l, [&] {
        // A real change: a write that leaves every row as it was commits nothing.
        store.exec(
            "UPDATE users SET currencies = CASE currencies WHEN 'EUR' THEN 'EUR,USD' ELSE 'EUR' END"
            " WHERE email = 'ana@example.test'");
    });
}

void BM_Friends2000PeopleAfterAWrite(benchmark::State& state) {
    friendsAfterAWrite(state, crowded());
}
BENCHMARK(BM_Friends2000PeopleAfterAWrite)->Unit(benchmark::kMillisecond);

void BM_Dashboard2000People(benchmark::State& state) {
    fetch(state, "/api/v1/dashboard", crowded());
}
BENCHMARK(BM_Dashboard2000People)->Unit(benchmark::kMillisecond);

// 20, 200 and 1,000 friends, each with a one-to-one expense; the anchor on each server.
Ledger& withFriends(int count) {
    static std::map<int, std::unique_ptr<Ledger>> servers;
    auto& l = servers[count];
    if (!l) {
        l = std::make_unique<Ledger>(false, 0, count);
    }
    return *l;
}

void BM_TrivialRouteFriends(benchmark::State& state) {
    fetch(state, "/api/v1/auth/me", withFriends(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_TrivialRouteFriends)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Friends(benchmark::State& state) {
    fetch(state, "/api/v1/friends", withFriends(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Friends)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FriendsAfterAWrite(benchmark::State& state) {
    friendsAfterAWrite(state, withFriends(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_FriendsAfterAWrite)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TrivialRouteWallet(benchmark::State& state) {
    fetch(state, "/api/v1/auth/me", walletHistory());
}
BENCHMARK(BM_TrivialRouteWallet)->Unit(benchmark::kMillisecond);

void BM_DashboardWallet10kTransactions(benchmark::State& state) {
    fetch(state, "/api/v1/dashboard", walletHistory());
}
BENCHMARK(BM_DashboardWallet10kTransactions)->Unit(benchmark::kMillisecond);

// The dashboard's wallet balance and month of end-of-day balances as it read them before the sums
// were kept: every transaction of the wallet summed, twice.
void BM_WalletSumsSummedFromTransactions(benchmark::State& state) {
    Ledger& l = walletHistory();
    tobrix::server::Store store(l.dir.path().toStdString() + "/tobrix-server.sqlite");
    const std::string me = std::get<std::string>(store.query("SELECT id FROM users LIMIT 1")[0][0]);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& r : store.query(
                 "SELECT currency, SUM(CASE direction WHEN 'income' THEN amount_cents ELSE -amount_cents END)"
                 " FROM wallet_transactions WHERE wallet_id = ? AND archived = 0 AND (? <> 'mine' OR user_id "
                 "= ?) GROUP BY currency",
                 {std::string("w"), std::string("all"), me})) {
            sum += std::get<std::int64_t>(r[1]);
        }
        for (const auto& r :
             store.query("SELECT substr(occurred_at, 1, 10),"
                         " SUM(CASE direction WHEN 'income' THEN amount_cents ELSE -amount_cents END)"
                         " FROM wallet_transactions WHERE wallet_id = ? AND archived = 0 AND currency = ?"
                         " AND (? <> 'mine' OR user_id = ?) GROUP BY 1",
                         {std::string("w"), std::string("EUR"), std::string("all"), me})) {
            sum += std::get<std::int64_t>(r[1]);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_WalletSumsSummedFromTransactions)->Unit(benchmark::kMillisecond);

// The group's balances as every read computed them before they were kept: all entries summed.
void BM_GroupNetsSummedFromEntries(benchmark::State& state) {
    Ledger& l = ledger();
    tobrix::server::Store store(l.dir.path().toStdString() + "/tobrix-server.sqlite");
    std::size_t people = 0;
    for (auto _ : state) {
        std::map<std::string, std::map<std::string, std::int64_t>> nets;
        for (const char* sql :
             {"SELECT paid_by_id, currency, SUM(amount_cents) FROM expenses WHERE group_id = ? GROUP BY "
              "currency, "
              "paid_by_id",
              "SELECT COALESCE(user_id, 'e:' || lower(invite_email)), currency, -SUM(amount_cents) FROM "
              "expense_splits WHERE group_id = ? AND (user_id IS NOT NULL OR invite_email IS NOT NULL) GROUP "
              "BY "
              "currency, user_id, invite_email",
              "SELECT from_user_id, currency, SUM(amount_cents) FROM settlements WHERE group_id = ? GROUP BY "
              "1, 2",
              "SELECT to_user_id, currency, -SUM(amount_cents) FROM settlements WHERE group_id = ? GROUP BY "
              "1, 2"}) {
            for (const auto& row : store.query(sql, {std::string("g")})) {
                nets[std::get<std::string>(row[0])][std::get<std::string>(row[1])] +=
                    std::get<std::int64_t>(row[2]);
            }
        }
        people = nets.size();
        benchmark::DoNotOptimize(nets);
    }
    state.counters["people"] = static_cast<double>(people);
}
BENCHMARK(BM_GroupNetsSummedFromEntries)->Unit(benchmark::kMillisecond);

// The same balances as reads take them now.
void BM_GroupNetsKept(benchmark::State& state) {
    Ledger& l = ledger();
    tobrix::server::Store store(l.dir.path().toStdString() + "/tobrix-server.sqlite");
    std::size_t people = 0;
    for (auto _ : state) {
        const auto nets = tobrix::server::ledger::groupNets(store, "g");
        people = nets.size();
        benchmark::DoNotOptimize(nets);
    }
    state.counters["people"] = static_cast<double>(people);
}
BENCHMARK(BM_GroupNetsKept)->Unit(benchmark::kMillisecond);

// The floor: the activity rows of the group detail straight from SQLite as JSON text, as the
// sqlite3 shell's JSON output would give them (no balances, no HTTP).
void BM_GroupActivityAsJsonInSqlite(benchmark::State& state) {
    Ledger& l = ledger();
    sqlite3* db = nullptr;
    sqlite3_open_v2((l.dir.path().toStdString() + "/tobrix-server.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    const char* sql =
        "SELECT json_group_array(json_object('kind', 'expense', 'id', id, 'title', description, 'category',"
        " category, 'amountCents', amount_cents, 'currency', currency, 'paidById', paid_by_id, 'createdBy',"
        " created_by, 'occurredAt', occurred_at, 'note', note)) FROM (SELECT * FROM expenses WHERE group_id "
        "= 'g'"
        " ORDER BY occurred_at DESC, id DESC)";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        sqlite3_reset(stmt);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
            bytes = text.size();
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_GroupActivityAsJsonInSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
