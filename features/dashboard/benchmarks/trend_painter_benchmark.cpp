// One paint of the trend line as the dashboard draws it: a year of daily balances across a wide
// card, antialiased, into an image of the card's size.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "features/dashboard/public/trend_painter.h"
#include "ui/src/theme/tokens.h"

using namespace tobrix::dashboard;

namespace {

QList<double> yearOfBalances(int days) {
    QList<double> values;
    values.reserve(days);
    double balance = 1200;
    for (int i = 0; i < days; ++i) {
        balance += std::sin(i * 0.21) * 35 + (i % 30 == 0 ? 900 : -28);
        values.append(balance);
    }
    return values;
}

void BM_TrendPaint(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const TrendPainter painter(yearOfBalances(points), tobrix::ui::TobrixTokens::light().accent);
    QImage image(1000, 90, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        painter.paint(canvas, QSizeF(image.size()));
        canvas.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_TrendPaint)->Arg(365)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
