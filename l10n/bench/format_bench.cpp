// Formats 10,000 messages with plurals and placeholders through a Translator, as screens do.
#include <benchmark/benchmark.h>

#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/bidi.h"

namespace {

using tobrix::l10n::IcuArgs;
using tobrix::l10n::MessageCatalog;
using tobrix::l10n::Translator;

constexpr int kMessages = 10000;

// Builds 200 messages under the keys bench.m0 to bench.m199, the same keys the benchmarks ask for.
MessageCatalog catalog(bool arabic) {
    std::vector<MessageCatalog::Entry> entries;
    for (int i = 0; i < 200; ++i) {
        const QString key = QStringLiteral("bench.m%1").arg(i);
        QString text = arabic ? QStringLiteral(
                                    "{name} دفع {amount} في {group}: {n, plural, zero {لا عناصر} one "
                                    "{عنصر واحد} two {عنصران} few {# عناصر} many {# عنصرًا} other {# "
                                    "عنصر}} ({i})")
                              : QStringLiteral(
                                    "{name} paid {amount} in {group}: {n, plural, =0 {no items} one "
                                    "{# item} other {# items}} ({i})");
        text += QString::number(i);  // distinct texts, so every one is parsed once
        // Arabic texts get the same rtlSafe step that shipped right-to-left catalogs go through,
        // so the benchmark formats texts of the same form.
        entries.emplace_back(key, arabic ? tobrix::l10n::rtlSafe(text) : text);
    }
    return MessageCatalog(entries);
}

void run(benchmark::State& state, const Translator& translator) {
    // Keys are built before the timed loop, so their cost is not measured.
    std::vector<QString> keys;
    for (int i = 0; i < 200; ++i) {
        keys.push_back(QStringLiteral("bench.m%1").arg(i));
    }
    const QString names[] = {QStringLiteral("Anna"), QString::fromUtf8("علي"), QStringLiteral("Bob")};
    for (auto _ : state) {
        qsizetype total = 0;
        for (int i = 0; i < kMessages; ++i) {
            const IcuArgs args{{"name", names[i % 3]},
                               {"amount", QStringLiteral("12.50 EUR")},
                               {"group", QStringLiteral("Trip")},
                               {"n", i % 1500},
                               {"i", i}};
            total += translator.t(keys[static_cast<size_t>(i % 200)], args).size();
        }
        // Uses the summed lengths, so the compiler cannot drop the formatting as dead work.
        benchmark::DoNotOptimize(total);
    }
    // The total message count is divided by the measured time: 50 iterations in 2 seconds give
    // 250,000 messages per second.
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kMessages, benchmark::Counter::kIsRate);
}

void BM_Format10k_English(benchmark::State& state) {
    const Translator en(catalog(false), std::nullopt, false, QStringLiteral("en"));
    run(state, en);
}

void BM_Format10k_ArabicIsolated(benchmark::State& state) {
    // The English catalog is passed second here, where the other benchmarks pass nothing.
    const Translator ar(catalog(true), catalog(false), true, QStringLiteral("ar"));
    run(state, ar);
}

// Includes the first parse of every distinct text.
void BM_Format10k_ColdTranslator(benchmark::State& state) {
    const MessageCatalog texts = catalog(false);
    for (auto _ : state) {
        // A new Translator per iteration starts with nothing parsed, while the catalog itself is
        // built once outside the timing.
        const Translator en(texts, std::nullopt, false, QStringLiteral("en"));
        qsizetype total = 0;
        for (int i = 0; i < kMessages; ++i) {
            // The key is built for each message and only two arguments are passed, so the gap to
            // the English run is not parsing time alone.
            total += en.t(QStringLiteral("bench.m%1").arg(i % 200), {{"name", "Anna"}, {"n", i}}).size();
        }
        benchmark::DoNotOptimize(total);
    }
}

}  // namespace

BENCHMARK(BM_Format10k_English)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format10k_ArabicIsolated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format10k_ColdTranslator)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
