// Searches by name (a short prefix matches many places, a whole name few), alone and from eight
// threads at once: they share only the read-only index, so the rate grows with the threads.
// Reverse lookups over the whole gazetteer: points spread over the land and sea of the globe, and
// points in the densest region (central Europe), where the most cities share a latitude band.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "server/src/gazetteer.h"

namespace {

using tobrix::server::Gazetteer;

std::vector<std::pair<double, double>> points(double lat0, double lat1, double lon0, double lon1) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lat(lat0, lat1);
    std::uniform_real_distribution<double> lon(lon0, lon1);
    std::vector<std::pair<double, double>> out(4096);
    for (auto& p : out) {
        p = {lat(random), lon(random)};
    }
    return out;
}

void reverse(benchmark::State& state, const std::vector<std::pair<double, double>>& where) {
    const Gazetteer& gazetteer = Gazetteer::shared();
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto& [lat, lon] = where[i++ % where.size()];
        found += gazetteer.nearest(lat, lon).has_value() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] =
        benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
    state.counters["cities"] = static_cast<double>(gazetteer.size());
}

void BM_ReverseAnywhere(benchmark::State& state) {
    static const auto where = points(-60, 70, -180, 180);
    reverse(state, where);
}
BENCHMARK(BM_ReverseAnywhere)->Unit(benchmark::kMicrosecond);

void BM_ReverseCentralEurope(benchmark::State& state) {
    static const auto where = points(45, 55, 0, 20);
    reverse(state, where);
}
BENCHMARK(BM_ReverseCentralEurope)->Unit(benchmark::kMicrosecond);

// The cost of a whole scan, for comparison: what a lookup without the latitude band would take.
void BM_ReverseFullScan(benchmark::State& state) {
    static const auto where = points(45, 55, 0, 20);
    const Gazetteer& gazetteer = Gazetteer::shared();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [lat, lon] = where[i++ % where.size()];
        benchmark::DoNotOptimize(gazetteer.nearest(lat, lon, 20000));
    }
}
BENCHMARK(BM_ReverseFullScan)->Unit(benchmark::kMicrosecond);

void BM_Search(benchmark::State& state) {
    static const std::vector<std::string> queries = {"Berl",      "b",       "new york",
                                                     "sao paulo", "München", "st lou"};
    const Gazetteer& gazetteer = Gazetteer::shared();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gazetteer.search(queries[i++ % queries.size()], 5));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Search)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
