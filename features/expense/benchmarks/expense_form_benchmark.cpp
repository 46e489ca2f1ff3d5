// The split of a group expense among many members, as the sheet asks for it on every keystroke:
// the form's own path (included members, locks and typed shares read once per change) beside
// reading them again on every computation, which the form used to do.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>

#include "core/src/rules/splits.h"
#include "features/expense/public/text_controller.h"
#include "features/expense/src/state/expense_form.h"

using namespace tobrix;
using namespace tobrix::expense;

namespace {

std::unique_ptr<ExpenseForm> formWith(int members) {
    ExpenseForm::CreateArgs args;
    args.currency = QStringLiteral("EUR");
    args.groupId = QStringLiteral("g1");
    args.languageCode = QStringLiteral("de");
    args.myId = QStringLiteral("m0");
    args.today = QStringLiteral("2026-12-16");
    for (int i = 0; i < members; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        args.members.append(Participant{id, id, std::nullopt, QStringLiteral("Member %1").arg(i)});
    }
    auto form = ExpenseForm::create(std::move(args));
    form->amountController().setText(QStringLiteral("100000,00"));
    // Every other member's share is typed, in the language's own notation.
    for (int i = 0; i < members; i += 2) {
        form->setShare(QStringLiteral("m%1").arg(i), QStringLiteral("1,25"));
    }
    return form;
}

QString refOf(const Participant& p) {
    return p.ref;
}

void BM_SplitsReadOncePerChange(benchmark::State& state) {
    auto form = formWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(form->splits());
    }
}
BENCHMARK(BM_SplitsReadOncePerChange)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_SplitsReadOnEveryCall(benchmark::State& state) {
    auto form = formWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // What the form did per call: its included members, its locks, and the typed text read again.
        const QSet<QString> included(form->included().begin(), form->included().end());
        QList<Participant> checked;
        for (const Participant& member : form->members()) {
            if (included.contains(member.ref)) {
                checked.append(member);
            }
        }
        const QSet<QString> locked(form->locked().begin(), form->locked().end());
        QHash<QString, QString> typed;
        for (const auto& [ref, text] : form->typedShares()) {
            typed.insert(ref, text);
        }
        benchmark::DoNotOptimize(
            core::computeSplits(checked, form->amountCents(), typed, std::nullopt, refOf, locked));
    }
}
BENCHMARK(BM_SplitsReadOnEveryCall)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// A keystroke in a typed share and the split after it: only that share is read again.
void BM_SplitAfterShareKeystroke(benchmark::State& state) {
    auto form = formWith(static_cast<int>(state.range(0)));
    bool odd = false;
    for (auto _ : state) {
        form->setShare(QStringLiteral("m2"), odd ? QStringLiteral("1,2") : QStringLiteral("1,25"));
        odd = !odd;
        benchmark::DoNotOptimize(form->splits());
    }
}
BENCHMARK(BM_SplitAfterShareKeystroke)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// What the sheet does on each keystroke: the share text of every row. Anchor: one split per row,
// as the sheet used to compute it.
void BM_RowTextsFromOneSplit(benchmark::State& state) {
    auto form = formWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(form->shareTexts());
    }
}
BENCHMARK(BM_RowTextsFromOneSplit)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_RowTextsFromASplitPerRow(benchmark::State& state) {
    auto form = formWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const Participant& member : form->members()) {
            for (const auto& share : form->splits()) {
                if (share.member.ref == member.ref) {
                    benchmark::DoNotOptimize(share.cents);
                    break;
                }
            }
        }
    }
}
BENCHMARK(BM_RowTextsFromASplitPerRow)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
