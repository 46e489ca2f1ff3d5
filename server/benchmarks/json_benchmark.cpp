// Reading one JSON object of 1,000 to 100,000 members: the server's request bodies and the
// client's answers. Both should grow linearly (the "BigO" line of each family).
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <string>

#include "core/src/util/json.h"
#include "server/src/envelope.h"

namespace {

std::string membersOf(std::int64_t count) {
    std::string text = "{";
    for (std::int64_t i = 0; i < count; ++i) {
        text += (i == 0 ? "\"m" : ",\"m") + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

void BM_ServerRequestBody(benchmark::State& state) {
    httplib::Request req;
    req.body = membersOf(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tobrix::server::bodyJson(req));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * req.body.size()));
}
BENCHMARK(BM_ServerRequestBody)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_ClientAnswer(benchmark::State& state) {
    const QByteArray answer = QByteArray::fromStdString("{\"data\":" + membersOf(state.range(0)) + "}");
    for (auto _ : state) {
        benchmark::DoNotOptimize(tobrix::core::parseJson(answer));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * answer.size());
}
BENCHMARK(BM_ClientAnswer)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
