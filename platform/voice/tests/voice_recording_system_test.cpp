// Records for real: run under scripts/with_pulseaudio, which starts a private sound server whose
// default input hears whatever is played.
#include <gtest/gtest.h>

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioFormat>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <limits>

#include "core/src/util/clock.h"
#include "platform/voice/qt_voice_backend.h"
#include "platform/voice/voice_recorder.h"
#include "testing/run_task.h"
#include "testing/spoken_words.h"

using namespace tobrix;
using platform::MicPermission;

namespace {

constexpr auto kSentence = "please add twelve euros for lunch with anna today";

// The boxes of an MPEG-4 file that matter here, found by walking its box tree.
struct AudioTrack {
    bool found = false;
    quint8 objectType = 0;     // of the decoder configuration: 0x40 is MPEG-4 audio
    int audioObjectType = 0;   // of the audio configuration: 2 is AAC-LC
    int sampleRateIndex = -1;  // 4 is 44,100 Hz
    int channelConfig = -1;    // 1 is mono
};

quint32 bigEndian32(const QByteArray& bytes, qsizetype at) {
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
           (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

// Reads an elementary-stream descriptor's length (one to four bytes of seven bits each).
qsizetype descriptorLength(const QByteArray& bytes, qsizetype& at) {
    qsizetype length = 0;
    for (int i = 0; i < 4 && at < bytes.size(); ++i) {
        const quint8 b = quint8(bytes[at++]);
        length = (length << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) {
            break;
        }
    }
    return length;
}

void readEsds(const QByteArray& bytes, qsizetype at, qsizetype end, AudioTrack& track) {
    at += 4;  // version and flags
    while (at < end) {
        const quint8 tag = quint8(bytes[at++]);
        const qsizetype length = descriptorLength(bytes, at);
        if (tag == 0x03) {  // elementary stream: id (2), flags (1), then nested descriptors
            at += 3;
        } else if (tag == 0x04) {  // decoder configuration: object type first, 13 bytes in all
            track.objectType = quint8(bytes[at]);
            at += 13;
        } else if (tag ==
                   0x05) {  // the audio configuration: 5 bits object type, 4 bits rate index, 4 bits channels
            const quint8 first = quint8(bytes[at]);
            const quint8 second = quint8(bytes[at + 1]);
            track.audioObjectType = first >> 3;
            track.sampleRateIndex = ((first & 0x07) << 1) | (second >> 7);
            track.channelConfig = (second >> 3) & 0x0F;
            track.found = true;
            return;
        } else {
            at += length;
        }
    }
}

void walk(const QByteArray& bytes, qsizetype at, qsizetype end, AudioTrack& track) {
    static const QList<QByteArray> containers = {"moov", "trak", "mdia", "minf", "stbl"};
    while (at + 8 <= end) {
        const qsizetype size = bigEndian32(bytes, at);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (size < 8 || at + size > end) {
            return;
        }
        if (containers.contains(type)) {
            walk(bytes, at + 8, at + size, track);
        } else if (type == "stsd") {
            walk(bytes, at + 16, at + size, track);  // version, flags and entry count first
        } else if (type == "mp4a") {
            walk(bytes, at + 36, at + size, track);  // the audio sample entry's fixed fields first
        } else if (type == "esds") {
            readEsds(bytes, at + 8, at + size, track);
        }
        at += size;
    }
}

AudioTrack audioTrackOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    AudioTrack track;
    walk(bytes, 0, bytes.size(), track);
    return track;
}

// What the system's decoders hear in a file.
struct Decoded {
    double seconds = 0;
    double loudestDb = -std::numeric_limits<double>::infinity();  // of the loudest 0.1 s or so
};

Decoded decode(const QString& path) {
    QAudioDecoder decoder;
    decoder.setSource(QUrl::fromLocalFile(path));
    // Without a format asked for, Qt 6.4's GStreamer decoder fails to link its output.
    QAudioFormat wanted;
    wanted.setSampleFormat(QAudioFormat::Int16);
    wanted.setSampleRate(44100);
    wanted.setChannelCount(1);
    decoder.setAudioFormat(wanted);
    Decoded decoded;
    qint64 micros = 0;
    bool finished = false;
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, [&] {
        const QAudioBuffer buffer = decoder.read();
        micros += buffer.duration();
        const auto db = platform::rmsDbOf(QByteArray(buffer.constData<char>(), buffer.byteCount()));
        decoded.loudestDb = std::max(decoded.loudestDb, db.value_or(decoded.loudestDb));
    });
    QObject::connect(&decoder, &QAudioDecoder::finished, [&] { finished = true; });
    QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error),
                     [&] { finished = true; });
    decoder.start();
    test::waitUntil([&] { return finished; });
    decoded.seconds = micros / 1e6;
    return decoded;
}

class VoiceRecordingSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(qgetenv("TOBRIX_TEST_PULSEAUDIO"), "running") << "run under scripts/with_pulseaudio";
        recorder_ = std::make_unique<platform::DeviceVoiceRecorder>(
            platform::makeQtVoiceBackend, folder_.path(), core::SystemClock::instance(),
            core::QtTimerFactory::instance());
    }

    QStringList takesInFolder() const {
        return QDir(folder_.path()).entryList({QStringLiteral("voice-*")}, QDir::Files);
    }

    QTemporaryDir folder_;
    std::unique_ptr<platform::DeviceVoiceRecorder> recorder_;
};

TEST_F(VoiceRecordingSystemTest, ASpokenSentenceIsRecordedAsAacWithARisingLevel) {
    EXPECT_EQ(test::runTask(recorder_->permission()), MicPermission::granted);
    test::SpokenWords words;
    ASSERT_TRUE(words.synthesize({}, QString::fromLatin1(kSentence))) << words.error().toStdString();
    ASSERT_TRUE(test::runTask(recorder_->start()));

    // Speak into the default output, which the default input hears; sample the level meanwhile.
    ASSERT_TRUE(words.play()) << words.error().toStdString();
    double loudest = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { loudest = std::max(loudest, recorder_->level()); });
    poll.start(50);
    ASSERT_TRUE(test::waitUntil([&] { return !words.playing(); }, std::chrono::seconds(120)));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    poll.stop();
    const qint64 elapsed = recorder_->elapsedMs();

    const auto take = test::runTask(recorder_->stop());
    ASSERT_TRUE(take.has_value());
    EXPECT_TRUE(take->path.startsWith(folder_.filePath("voice-"))) << take->path.toStdString();
    EXPECT_TRUE(take->path.endsWith(".m4a")) << take->path.toStdString();
    EXPECT_TRUE(QFile::exists(take->path));
    EXPECT_EQ(take->mime, "audio/m4a");
    EXPECT_GE(take->durationMs, elapsed);
    EXPECT_GT(loudest, 0.35);
    EXPECT_EQ(recorder_->level(), 0);

    const AudioTrack track = audioTrackOf(take->path);
    ASSERT_TRUE(track.found);
    EXPECT_EQ(track.objectType, 0x40);
    EXPECT_EQ(track.audioObjectType, 2);
    EXPECT_EQ(track.sampleRateIndex, 4);
    EXPECT_EQ(track.channelConfig, 1);
    // The file holds the take's sound, and the speech in it.
    const Decoded decoded = decode(take->path);
    EXPECT_GT(decoded.seconds, take->durationMs / 1000.0 * 0.6);
    EXPECT_GT(decoded.loudestDb, -20);
}

TEST_F(VoiceRecordingSystemTest, ACancelledTakeLeavesNoFile) {
    ASSERT_TRUE(test::runTask(recorder_->start()));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_GE(recorder_->elapsedMs(), 1900);
    test::runTask(recorder_->cancel());
    EXPECT_TRUE(takesInFolder().isEmpty()) << takesInFolder().join(',').toStdString();
    EXPECT_EQ(recorder_->elapsedMs(), 0);
}

}  // namespace
