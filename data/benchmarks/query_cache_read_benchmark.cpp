#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "data/src/db/table_rows.h"
#include "data/src/db/tobrix_database.h"
#include "testing/run_task.h"

using namespace tobrix;

namespace {

constexpr int kRows = 500;
constexpr int kRowBytes = 10 * 1024;  // 500 rows, 5 MB of cached JSON in total

// JSON text of about the given size, shaped like a cached list of entries.
QString cachedJson(int row, int bytes) {
    QString json = QStringLiteral("[");
    for (int i = 0; json.size() < bytes - 120; ++i) {
        json += QStringLiteral(
                    R"({"id":"%1-%2","title":"Dinner at the harbour","amountCents":%3,"currency":"EUR"},)")
                    .arg(row)
                    .arg(i)
                    .arg(1000 + i);
    }
    json.chop(1);
    json += QLatin1Char(']');
    return json;
}

QCoro::Task<> fill(data::TobrixDatabase& db) {
    co_await db.connection().transaction([](platform::SqlSession& session) {
        for (int row = 0; row < kRows; ++row) {
            session.execute(
                QStringLiteral("INSERT INTO query_cache (key, json, fetched_at, schema) VALUES (?, ?, ?, ?)"),
                {QStringLiteral(R"(["friend","%1"])").arg(row), cachedJson(row, kRowBytes),
                 qint64(1'700'000'000'000) + row, QStringLiteral("1:2.0.0@http://127.0.0.1:8787")});
        }
    });
}

QCoro::Task<std::vector<data::QueryCacheRow>> readAll(data::TobrixDatabase& db) {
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
