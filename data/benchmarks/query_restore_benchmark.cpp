#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "data/benchmarks/cache_fixture.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using namespace tobrix::data::bench;

namespace {

QCoro::Task<bool> reachable() {
    co_return true;
}

// Start-up restore into a new client: the database is already open, as at start-up after the
// first statement. The argument is the number of 10 KB entries.
void BM_RestorePersistedEntries(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    data::TobrixDatabase db(dir.filePath(QStringLiteral("tobrix.sqlite")));
    test::runTask(fill(db, rows));
    test::VirtualTime time(kNow);
    data::FakeNetworkLink link(true);
    data::OnlineMonitor monitor(
        true, link, [] { return reachable(); }, time);
    for (auto _ : state) {
        data::QueryClient client(kSchema, db, monitor, time, time);
        test::runTask(client.restore());
        if (client.entryCount() != rows) {
            state.SkipWithError("wrong entry count");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(state.iterations() * qint64(rows) * kRowBytes);
}
BENCHMARK(BM_RestorePersistedEntries)
    ->Arg(100)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the restore read before, for comparison: a DELETE of stale rows (which scans the table,
// through each entry's JSON to its schema and age) and then the SELECT of every row.
QCoro::Task<> restoreStatementsBefore(data::TobrixDatabase& db) {
    co_await db.connection().run([](platform::SqlSession& session) {
        session.execute(QStringLiteral("DELETE FROM query_cache WHERE schema <> ? OR fetched_at < ?"),
                        {kSchema, qint64(0)});
        return session.select(QStringLiteral("SELECT key, json, fetched_at, schema FROM query_cache")).size();
    });
}

// And what it reads now: the SELECT alone (stale rows are deleted only when there are some).
QCoro::Task<> restoreStatementsAfter(data::TobrixDatabase& db) {
    co_await db.connection().run([](platform::SqlSession& session) {
        return session.select(QStringLiteral("SELECT key, json, fetched_at, schema FROM query_cache")).size();
    });
}

void restoreStatements(benchmark::State& state, QCoro::Task<> (*statements)(data::TobrixDatabase&)) {
    const int rows = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    data::TobrixDatabase db(dir.filePath(QStringLiteral("tobrix.sqlite")));
    test::runTask(fill(db, rows));
    for (auto _ : state) {
        test::runTask(statements(db));
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(state.iterations() * qint64(rows) * kRowBytes);
}
BENCHMARK_CAPTURE(restoreStatements, before, restoreStatementsBefore)
    ->Arg(100)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(restoreStatements, after, restoreStatementsAfter)
    ->Arg(100)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The deferred part: every restored entry's JSON parsed on its first state, as if a screen had
// asked for all 500 keys (a run normally opens only a few).
void BM_RestoreThenFirstStateOfEveryEntry(benchmark::State& state) {
    QTemporaryDir dir;
    data::TobrixDatabase db(dir.filePath(QStringLiteral("tobrix.sqlite")));
    test::runTask(fill(db));
    test::VirtualTime time(kNow);
    data::FakeNetworkLink link(true);
    data::OnlineMonitor monitor(
        true, link, [] { return reachable(); }, time);
    std::vector<data::QueryDef<core::Json>> defs;
    for (int row = 0; row < kRows; ++row) {
        defs.push_back({data::QueryKeys::friend_(QString::number(row)), nullptr,
                        [](const core::Json& json) { return json; },
                        [](const core::Json& json) { return json; }});
    }
    for (auto _ : state) {
        data::QueryClient client(kSchema, db, monitor, time, time);
        test::runTask(client.restore());
        for (const auto& def : defs) {
            if (!client.peek(def).hasData) {
                state.SkipWithError("entry without data");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * qint64(kRows) * kRowBytes);
}
BENCHMARK(BM_RestoreThenFirstStateOfEveryEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
