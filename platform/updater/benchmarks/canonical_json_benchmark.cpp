// The canonical text of a release manifest's object of 1,000 to 100,000 members: it should grow
// as n log n (the members are sorted), never quadratically.
#include <benchmark/benchmark.h>

#include <string>

#include "core/src/util/json.h"
#include "platform/updater/canonical_json.h"

namespace {

void BM_CanonicalJson(benchmark::State& state) {
    tobrix::core::Json value = tobrix::core::Json::object();
    for (std::int64_t i = state.range(0); i > 0; --i) {
        value["m" + std::to_string(i)] = i;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tobrix::updater::canonicalJson(value));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CanonicalJson)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
