// Both renditions of an uploaded receipt photo, as the upload's background worker makes them:
// the full image (1400 px, quality 70) from the picked bytes, then the thumbnail (900 px,
// quality 60) from the full image. Goal for a 12-megapixel photo: under 400 ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // image plugins
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
