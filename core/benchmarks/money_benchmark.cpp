/*
 * Measures the money code that runs while amounts are shown, typed and split: formatting, parsing,
 * and dividing a total among members. Inputs are built before the timed loop, so the loop holds
 * little more than the call itself, and DoNotOptimize keeps the compiler from removing a result
 * nobody reads. Most loops change the amount a little on each pass, so that the same value is not
 * computed over and over. The split benchmarks run with 2, 20 and 500 members to show how the cost
 * grows.
 */
#include <benchmark/benchmark.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "core/src/format/amount_input.h"
#include "core/src/format/money_format.h"
#include "core/src/rules/splits.h"

using namespace tobrix::core;

namespace {

void BM_FormatMoney(benchmark::State& state, const char* tag, const char* currency) {
    const QString localeTag = QString::fromLatin1(tag);
    const QString code = QString::fromLatin1(currency);
    qint64 cents = 123456789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatMoney(cents, localeTag, code));
        // A step of 7 cents changes the trailing digits on each pass while the length of the
        // number stays practically the same.
        cents += 7;
    }
}
// The second macro argument names the case in the report; the ones after it are passed to the
// function as tag and currency.
BENCHMARK_CAPTURE(BM_FormatMoney, en_EUR, "en", "EUR");
BENCHMARK_CAPTURE(BM_FormatMoney, de_EUR, "de-DE", "EUR");
BENCHMARK_CAPTURE(BM_FormatMoney, ar_IQD, "ar", "IQD");
BENCHMARK_CAPTURE(BM_FormatMoney, ckb_USD, "ckb", "USD");

void BM_FormatMoneyParts(benchmark::State& state) {
    const QString tag = QStringLiteral("de");
    const QString code = QStringLiteral("EUR");
    qint64 cents = 123456789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatMoneyParts(cents, code, tag));
        cents += 7;
    }
}
BENCHMARK(BM_FormatMoneyParts);

void BM_FormatAmountInputDouble(benchmark::State& state) {
    const QString tag = QStringLiteral("en");
    const QString code = QStringLiteral("EUR");
    double cents = 1234.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatAmountInput(cents, code, tag));
        // A quarter is exact in binary, so the value steps through .5, .75, .0 and .25 of a cent
        // without drift.
        cents += 0.25;
    }
}
BENCHMARK(BM_FormatAmountInputDouble);

void BM_ParseAmountToCents(benchmark::State& state) {
    // Exercises the filtering and the group signs: the symbol and the space are dropped, the comma
    // is the last separator, and the result is 123456789 cents.
    const QString text = QStringLiteral("€ 1.234.567,89");
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseAmountToCents(text));
    }
}
BENCHMARK(BM_ParseAmountToCents);

struct Member {
    QString id;
};

// Every fourth member locked with a typed share, previous shares for all: the form's worst case.
// The typed text is read again on every computation.
void BM_ComputeSplits(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    QList<Member> members;
    QHash<QString, QString> typed;
    QSet<QString> locked;
    QHash<QString, qint64> previous;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("member-%1").arg(i);
        members.append({id});
        previous.insert(id, 1000 + i % 3);
        // Picks members 1, 5, 9 and so on, which locks 1 of 2, 5 of 20 and 125 of 500. Starting at
        // 1 rather than 0 gives even the smallest run a locked member.
        if (i % 4 == 1) {
            locked.insert(id);
            typed.insert(id, QStringLiteral("1,25"));
        }
    }
    // Wrapped once, outside the loop, so that building the optional is not part of the
    // measurement.
    const std::optional<QHash<QString, qint64>> prev = previous;
    auto idOf = [](const Member& m) { return m.id; };
    qint64 total = 100'000'007;
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeSplits(members, total, typed, prev, idOf, locked));
        ++total;
    }
}
BENCHMARK(BM_ComputeSplits)->Arg(2)->Arg(20)->Arg(500);

// The same, with the typed shares read once (as a form does when their text changes).
void BM_ComputeSplitsTypedReadOnce(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    QList<Member> members;
    QHash<QString, QString> typed;
    QSet<QString> locked;
    QHash<QString, qint64> previous;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("member-%1").arg(i);
        members.append({id});
        previous.insert(id, 1000 + i % 3);
        if (i % 4 == 1) {
            locked.insert(id);
            typed.insert(id, QStringLiteral("1,25"));
        }
    }
    // The one difference from BM_ComputeSplits: the texts are read before timing starts, so the
    // gap between the two results is the cost of reading them.
    const TypedCents read = readTypedShares(typed);
    const std::optional<QHash<QString, qint64>> prev = previous;
    auto idOf = [](const Member& m) { return m.id; };
    qint64 total = 100'000'007;
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeSplits(members, total, read, prev, idOf, locked));
        ++total;
    }
}
BENCHMARK(BM_ComputeSplitsTypedReadOnce)->Arg(2)->Arg(20)->Arg(500);

void BM_SplitEqually(benchmark::State& state) {
    const auto count = state.range(0);
    // Does not divide evenly: the remainder is 1 for two members and 7 for 20 or 500, and adding
    // one per pass moves through the other remainders.
    qint64 total = 100'000'007;
    for (auto _ : state) {
        benchmark::DoNotOptimize(splitEqually(total, count));
        ++total;
    }
}
BENCHMARK(BM_SplitEqually)->Arg(2)->Arg(20)->Arg(500);

void BM_InferSplitLocks(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    QList<SplitEntry> entries;
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        // Every fifth entry stands out with its own larger share, 2500, 2505, 2510 and so on,
        // while the others get 1000 or 1001, which differ by a single cent.
        const qint64 cents = i % 5 == 0 ? 2500 + i : 1000 + (i % 2);
        entries.append({QStringLiteral("member-%1").arg(i), cents});
        // Summing the entries keeps the total consistent with them; with two members it is 2500 +
        // 1001 = 3501.
        total += cents;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(inferSplitLocks(entries, total));
    }
}
BENCHMARK(BM_InferSplitLocks)->Arg(2)->Arg(20)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
