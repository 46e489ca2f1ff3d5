// Reading one JSON object of 1,000 to 100,000 members: the server's request bodies and the
// client's answers. Both should grow linearly (the "BigO" line of each family). A body just under
// the 1 MiB limit is read twice, once with ordinary names and once with names that the standard
// library's fixed hash piles into one run of slots: the two should take about as long.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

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

// Members "m0000000000": 1 … until the body holds `bytes`. Chosen names are those whose standard
// hash lands in the first 1/64 of an index of 131,072 slots, the size that holds this many names.
std::string bodyOfNames(std::size_t bytes, bool chosen) {
    constexpr std::size_t kSlots = 131072;
    std::string text = "{";
    for (std::uint64_t i = 0; text.size() + 17 < bytes; ++i) {
        std::string digits = std::to_string(i);
        const std::string name = "m" + std::string(10 - digits.size(), '0') + digits;
        if (chosen && (std::hash<std::string_view>{}(name) & (kSlots - 1)) >= kSlots / 64) {
            continue;
        }
        text += (text.size() == 1 ? "\"" : ",\"") + name + "\":1";
    }
    return text + "}";
}

// Arg 0: ordinary names, 1: chosen names; both bodies 975 KB with the same number of members.
void BM_ServerRequestBodyOfChosenNames(benchmark::State& state) {
    httplib::Request req;
    req.body = bodyOfNames(975 * 1024, state.range(0) == 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tobrix::server::bodyJson(req));
    }
    state.SetLabel(state.range(0) == 1 ? "chosen names" : "ordinary names");
    state.counters["members"] = double(std::count(req.body.begin(), req.body.end(), ':'));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * req.body.size()));
}
BENCHMARK(BM_ServerRequestBodyOfChosenNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
