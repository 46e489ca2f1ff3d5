/*
 * Measures how long it takes to build a wallet view over a month and ask it for its lists and
 * figures. Synthetic transactions are written as JSON and decoded once per run, outside the timed
 * loop, which then creates a new view on every pass.
 */
#include <benchmark/benchmark.h>

#include <QDateTime>

#include "features/wallet/public/wallet_model.h"
#include "features/wallet/public/wallet_queries.h"

using namespace tobrix;
using namespace tobrix::wallet;

namespace {

// A shared wallet with n transactions over three currencies, one every 30 minutes back from the
// moment, as the service sends them (newest first); one in twenty archived.
api::WalletDetail walletWith(int n, const QDateTime& now) {
    core::Json txs = core::Json::array();
    const char* currencies[] = {"EUR", "EUR", "USD", "EUR", "GBP"};
    for (int i = 0; i < n; ++i) {
        core::Json tx = core::Json::object();
        tx["id"] = "t" + std::to_string(i);
        // Every third entry belongs to someone else; with the view scope "all" below, those stay
        // visible and count in the sums.
        tx["userId"] = i % 3 == 0 ? "u2" : "me";
        tx["direction"] = i % 4 == 0 ? "income" : "expense";
        // Spreads amounts over 500 to 9499 in a repeatable way: i = 300 gives 11100 % 9000 = 2100,
        // so 2600.
        tx["amountCents"] = 500 + (i * 37) % 9000;
        tx["currency"] = currencies[i % 5];
        tx["category"] = "general";
        // At 48 entries a day, 1,000 reach back about 20 days and 20,000 about 416, so the larger
        // run has mostly entries older than a month.
        tx["occurredAt"] = now.addSecs(-qint64(i) * 1800).toUTC().toString(Qt::ISODateWithMs).toStdString();
        tx["archived"] = i % 20 == 19;
        txs.push_back(tx);
    }
    core::Json detail = core::Json::parse(
        R"({"wallet":{"id":"w1","name":"Home","kind":"savings_group","currency":"EUR","targetAmountCents":100000},
            "viewScope":"all","members":[{"userId":"me","name":"Me","isYou":true,"isOwner":true}]})");
    detail["transactions"] = txs;
    return decodeWalletDetail(detail);
}

void BM_WalletViewMonth(benchmark::State& state) {
    // A fixed moment keeps the data and the window the same from run to run.
    const QDateTime now(QDate(2025, 3, 20), QTime(10, 0), Qt::LocalTime);
    const api::WalletDetail detail = walletWith(static_cast<int>(state.range(0)), now);
    const WalletRangeChoice month{WalletRange::month, std::nullopt, std::nullopt};
    for (auto _ : state) {
        // Must be built inside the loop: a view keeps its lists after first use, so a reused one
        // would only time cached reads.
        const WalletView view(detail, month, QStringLiteral("me"), now);
        benchmark::DoNotOptimize(view.visible().size());
        benchmark::DoNotOptimize(view.filtered().size());
        benchmark::DoNotOptimize(view.archivedInPeriod().size());
        benchmark::DoNotOptimize(view.hiddenCount());
        benchmark::DoNotOptimize(view.overall().size());
        benchmark::DoNotOptimize(view.flows().size());
        benchmark::DoNotOptimize(view.periodNet().size());
        benchmark::DoNotOptimize(view.trend().size());
        benchmark::DoNotOptimize(view.percent());
        benchmark::DoNotOptimize(view.wider());
        benchmark::DoNotOptimize(view.amountScope().size());
    }
}

}  // namespace

// Goal: under 30 ms for 20,000 transactions.
BENCHMARK(BM_WalletViewMonth)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
