/*
 * Times a full read of the query_cache table, from the SELECT to a vector of typed rows. A
 * temporary database is filled once, an untimed read adds up the JSON size, and the timed loop
 * then repeats the same read. The totals at the end scale that size and the row count by the
 * number of iterations.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "data/benchmarks/cache_fixture.h"
#include "data/src/db/table_rows.h"
#include "data/src/db/tobrix_database.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::data::bench;

namespace {

QCoro::Task<std::vector<data::QueryCacheRow>> readAll(data::TobrixDatabase& db) {
    // The column list comes from the row type, so the positions fromRow reads match this SELECT.
    const QString sql = QStringLiteral("SELECT %1 FROM query_cache").arg(data::QueryCacheRow::kColumns);
    const auto rows = co_await db.connection().select(sql);
    std::vector<data::QueryCacheRow> records;
    records.reserve(rows.size());
    for (const auto& row : rows) {
        records.push_back(data::QueryCacheRow::fromRow(row));
    }
    co_return records;
}

void BM_ReadCachedRowsThroughWorker(benchmark::State& state) {
    QTemporaryDir dir;
    data::TobrixDatabase db(dir.filePath(QStringLiteral("tobrix.sqlite")));
    test::runTask(fill(db));
    // Measured before the loop, so the UTF-8 conversion does not count towards the timing.
    qint64 bytes = 0;
    for (const auto& record : test::runTask(readAll(db))) {
        bytes += record.json.toUtf8().size();
    }
    for (auto _ : state) {
        auto records = test::runTask(readAll(db));
        if (records.size() != size_t(kRows)) {
            state.SkipWithError("wrong row count");
            break;
        }
        // Keeps the compiler from dropping the read because its result is otherwise unused.
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["json_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_ReadCachedRowsThroughWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
