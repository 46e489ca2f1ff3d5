// Both renditions of an uploaded receipt photo, as the upload's background worker makes them:
// the full image (1400 px, quality 70) from the picked bytes, then the thumbnail (900 px,
// quality 60) from the full image. Goal for a 12-megapixel photo: under 400 ms.
// peakPreparation shows the memory one full rendition holds at its peak (peak_MB: the resident
// peak above what was resident before, from VmHWM after resetting it).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QPainter>

#include "features/receipts/public/receipt_image.h"
#include "features/receipts/tests/test_images.h"

namespace {

using namespace tobrix::receipts;

void bothRenditions(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const QByteArray photo = testimages::encoded(testimages::grainyPhoto(width, height), "JPEG", 92);
    state.counters["input_MB"] = double(photo.size()) / (1024.0 * 1024.0);
    for (auto _ : state) {
        const QByteArray full = encodeReceiptJpeg(photo, kFullRendition.maxWidth, kFullRendition.quality);
        const QByteArray thumb = encodeReceiptJpeg(full, kThumbRendition.maxWidth, kThumbRendition.quality);
        benchmark::DoNotOptimize(thumb.data());
    }
}

// 12 MP (4000 x 3000) is the goal; 48 MP shows the largest photo the encoder accepts.
BENCHMARK(bothRenditions)
    ->Args({4000, 3000})
    ->Args({8000, 6000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double residentMegabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

// Sets VmHWM back to what is resident now.
void resetResidentPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// A flat 8000 x 8000 PNG (tens of KB on disk, 244 MB of pixels) and a large grainy JPEG photo.
QByteArray peakInput(int which) {
    if (which == 0) {
        QImage flat(8000, 8000, QImage::Format_RGB32);
        flat.fill(QColor(240, 240, 235));
        QPainter(&flat).fillRect(0, 0, 4000, 8000, QColor(200, 40, 40));
        return testimages::encoded(flat, "PNG", 0);  // 0: smallest file
    }
    return testimages::encoded(testimages::grainyPhoto(8000, 6000), "JPEG", 92);
}

void peakPreparation(benchmark::State& state) {
    const QByteArray input = peakInput(int(state.range(0)));
    state.SetLabel(state.range(0) == 0 ? "PNG 8000x8000" : "JPEG 8000x6000");
    state.counters["input_MB"] = double(input.size()) / (1024.0 * 1024.0);
    double peak = 0;
    for (auto _ : state) {
        resetResidentPeak();
        const double before = residentMegabytes("VmRSS:");
        const QByteArray full = encodeReceiptJpeg(input, kFullRendition.maxWidth, kFullRendition.quality);
        benchmark::DoNotOptimize(full.data());
        peak = std::max(peak, residentMegabytes("VmHWM:") - before);
    }
    state.counters["peak_MB"] = peak;
}

BENCHMARK(peakPreparation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // image plugins
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
