// One five-second voice take as the assistant handles it: the AAC recording decoded to 16 kHz mono
// and recognised with the rules' grammar. Needs espeak-ng and ffmpeg to make the take.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <string>

#include "server/src/assistant_rules.h"
#include "server/src/speech.h"

namespace {

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Spoken words padded with silence to exactly five seconds, as AAC in MPEG-4.
std::string fiveSecondTake() {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("take.wav"));
    const QString m4a = dir.filePath(QStringLiteral("take.m4a"));
    if (!run(QStringLiteral("espeak-ng"),
             {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("160"),
              QStringLiteral("-w"), wav, QStringLiteral("twenty five euros dinner with bo yesterday")}) ||
        !run(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"),
             wav, QStringLiteral("-af"), QStringLiteral("apad=whole_dur=5"), QStringLiteral("-t"),
             QStringLiteral("5"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"),
             QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k"), m4a})) {
        return {};
    }
    QFile file(m4a);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

// A directory like a user's with a few people, groups and wallets.
tobrix::server::assistant::Directory directory() {
    tobrix::server::assistant::Directory dir;
    for (const char* name : {"Bo", "Cy Young", "Dee", "Ana Lind", "Max"}) {
        dir.friends.push_back({name, name, {}, {}});
    }
    dir.groups = {{"g1", "Trip", "EUR", {}}, {"g2", "Flat", "CHF", {}}};
    dir.wallets = {{"w1", "Travel", "USD", {}}, {"w2", "Savings", "EUR", {}}};
    dir.currencies = {"EUR"};
    return dir;
}

void VoiceTake(benchmark::State& state) {
    static const std::string take = fiveSecondTake();
    if (take.empty()) {
        state.SkipWithError("espeak-ng or ffmpeg failed");
        return;
    }
    const auto dir = directory();
    const auto grammar = [&dir](const tobrix::server::speech::KnownWord& known) {
        return tobrix::server::assistant::spokenGrammar(dir, known);
    };
    // The recogniser loads its models once per server; that first load is not part of a take and
    // is reported on its own.
    static const double loadMs = [&] {
        const auto start = std::chrono::steady_clock::now();
        tobrix::server::speech::recognise(std::vector<std::int16_t>(1600, 0), grammar);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }();
    state.counters["model_load_ms"] = loadMs;
    std::string heard;
    for (auto _ : state) {
        const auto samples = tobrix::server::speech::decodeAudio(take);
        if (!samples) {
            state.SkipWithError("the take did not decode");
            return;
        }
        heard = tobrix::server::speech::recognise(*samples, grammar);
        benchmark::DoNotOptimize(heard);
    }
    state.SetLabel(heard);
}
BENCHMARK(VoiceTake)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
