/*
 * Measures a row list at 10 and 10,000 rows, once from an empty window to the first painted frame
 * and once per scroll step. Both benchmarks take their data from entryRows() and draw through
 * paintFrame() into an off-screen image, so no visible window or event loop is involved. Opening
 * builds a new window in each round, while scrolling keeps one window and moves its scroll bar.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/row_list.h"

// A list of entry rows as the activity screens show them: model/view, painted from tokens. Opening
// (rows handed over, laid out, first frame painted) must stay within 50 ms and one scroll step
// within 8 ms, for 10,000 rows as for 10.

namespace {

using namespace tobrix::ui;

// The rows depend only on their index, so each run measures the same data, with Latin and Arabic
// names mixed.
std::vector<RowItem> entryRows(int count) {
    std::vector<RowItem> rows;
    rows.reserve(static_cast<std::size_t>(count));
    const QString names[] = {QStringLiteral("Sara Haddad"), QStringLiteral("Dinner at the harbour"),
                             QString::fromUtf8("مطعم الشام"), QStringLiteral("Taxi to the airport")};
    for (int i = 0; i < count; ++i) {
        RowItem row;
        row.title = names[i % 4];
        row.subtitle = QStringLiteral("12 Mar · paid by you");
        row.avatarName = names[i % 4];
        // Odd rows are negative and each seventh is in IQD: row 0 gives 1000 IQD, row 1 gives
        // -1037 EUR and row 7 gives -1259 IQD.
        row.amount = PendingAmount{(i % 2 ? -1 : 1) * (1000LL + i * 37), i % 7 == 0 ? "IQD" : "EUR"};
        row.signedAmount = true;
        row.showChevron = true;
        // Only row 0 is pending in a list of 10, but 200 rows are in a list of 10,000.
        if (i % 50 == 0) {
            row.pending = PendingEntryView{QStringLiteral("c%1").arg(i),
                                           row.title,
                                           QStringLiteral("Expense"),
                                           row.amount,
                                           false,
                                           std::nullopt,
                                           false};
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// render() paints the widget tree synchronously, so the cost falls inside the caller's timing.
void paintFrame(QWidget& window, QImage& frame) {
    QPainter painter(&frame);
    window.render(&painter);
}

void BM_OpenToFirstPaint(benchmark::State& state) {
    // Built outside the loop: making the test data is not part of opening a list.
    const std::vector<RowItem> rows = entryRows(static_cast<int>(state.range(0)));
    QImage frame(420, 720, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 720);
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
        auto* list = new RowListView(&window);
        list->setGeometry(0, 0, 420, 720);
        list->setRows(rows);
        window.show();
        paintFrame(window, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_OpenToFirstPaint)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State& state) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(420, 720);
    installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
    auto* list = new RowListView(&window);
    list->setGeometry(0, 0, 420, 720);
    list->setRows(entryRows(static_cast<int>(state.range(0))));
    window.show();
    QImage frame(420, 720, QImage::Format_ARGB32_Premultiplied);
    // The first paint happens here, so one-time layout work doesn't count as a scroll step.
    paintFrame(window, frame);
    QScrollBar* bar = list->verticalScrollBar();
    int direction = 1;
    for (auto _ : state) {
        // One wheel notch: three rows; turn at either end.
        int next = bar->value() + direction * 3 * RowDelegate::kRowHeight;
        // If the scroll range is shorter than a step, the turned value is out of range too and
        // setValue() clamps it.
        if (next > bar->maximum() || next < bar->minimum()) {
            direction = -direction;
            next = bar->value() + direction * 3 * RowDelegate::kRowHeight;
        }
        bar->setValue(next);
        paintFrame(window, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_ScrollStep)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
