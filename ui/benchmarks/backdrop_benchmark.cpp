/*
 * Times the glass effect twice: as the whole capture of a laid-out page, and as blur plus
 * saturation alone on a small flat image. Widgets and source images are built before the timed
 * loops. The program brings its own main because widgets need a QApplication before the benchmarks
 * run.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/src/glass/blur.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/theme/theme_root.h"

// One glass frame: capture a 1200×800 backdrop (a page with its ambient background and text),
// blur it with the tab bar's sigma and saturate it. Must fit a 60 fps frame (16.7 ms).
static void BM_BackdropCaptureAndBlur(benchmark::State& state) {
    using namespace tobrix::ui;
    QWidget root;
    root.resize(1200, 800);
    installTheme(&root, resolveTheme(ThemePreference::light, false, false, false));
    auto* page = new AmbientBackground(&root);
    page->setGeometry(0, 0, 1200, 800);
    auto* layout = new QVBoxLayout(page);
    for (int i = 0; i < 20; ++i) {
        layout->addWidget(
            new QLabel(QStringLiteral("Row %1 — Dinner at the harbour, 42.50 EUR").arg(i), page));
    }
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    // Lets pending layout and show events run now, so they don't land in the first timed capture.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QImage image = captureBackdrop(page, QRect(0, 0, 1200, 800), 20, true);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BackdropCaptureAndBlur)->Unit(benchmark::kMillisecond);

static void BM_BlurOnly(benchmark::State& state) {
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 180, 160));
    for (auto _ : state) {
        // Both steps work in place, so each round starts from an untouched copy; the copying is
        // part of the measured time.
        QImage copy = image.copy();
        tobrix::ui::gaussianBlur(copy, 5);
        tobrix::ui::applyColorMatrix(copy, tobrix::ui::saturationMatrix());
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(BM_BlurOnly)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
