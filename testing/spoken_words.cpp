#include "testing/spoken_words.h"

#include <QFileInfo>

namespace tobrix::test {
namespace {

// Generous bounds for a machine that is busy with other work: these only stop a test that hangs.
constexpr int kSynthesisLimitMs = 120'000;
constexpr int kPlayerStartLimitMs = 60'000;
// The player asks the sound server to buffer this much ahead, which holds any take whole; the
// server starts playing once the file has been handed over entirely.
constexpr int kAheadMs = 120'000;

}  // namespace

bool SpokenWords::synthesize(const QStringList& options, const QString& words) {
    if (!folder_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    path_ = folder_.filePath(QStringLiteral("words.wav"));
    QProcess synthesiser;
    synthesiser.start(QStringLiteral("espeak-ng"), QStringList(options)
                                                       << QStringLiteral("-w") << path_ << words);
    if (!synthesiser.waitForFinished(kSynthesisLimitMs) || synthesiser.exitCode() != 0) {
        error_ =
            QStringLiteral("espeak-ng failed: ") + QString::fromLocal8Bit(synthesiser.readAllStandardError());
        return false;
    }
    if (QFileInfo(path_).size() <= 44) {
        error_ = QStringLiteral("espeak-ng wrote no sound");
        return false;
    }
    return true;
}

bool SpokenWords::play() {
    player_.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=%1").arg(kAheadMs),
                                             QStringLiteral("--stream-name=words"), path_});
    if (!player_.waitForStarted(kPlayerStartLimitMs)) {
        error_ = QStringLiteral("paplay did not start");
        return false;
    }
    return true;
}

}  // namespace tobrix::test
