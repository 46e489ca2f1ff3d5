#include "platform/voice/qt_voice_backend.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioSource>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <cmath>
#include <limits>

#include "core/src/util/async.h"

namespace tobrix::platform {
namespace {

// How long the recording system may take to begin or to finish writing a take.
constexpr int kStateChangeLimitMs = 5000;

// No input device: the question of permission has no answer here.
struct NoInput : std::runtime_error {
    NoInput() : std::runtime_error("no audio input") {}
};

struct RecorderFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool canEncodeAac() {
    const QList<QMediaFormat::AudioCodec> codecs =
        QMediaFormat(QMediaFormat::MPEG4).supportedAudioCodecs(QMediaFormat::Encode);
    return codecs.contains(QMediaFormat::AudioCodec::AAC);
}

// Waits until the recorder reaches a state, fails, or the limit passes.
struct StateWait {
    core::Wakeup done;
    bool reached = false;
    QString error;
    QMetaObject::Connection onState;
    QMetaObject::Connection onError;
    QTimer limit;
    ~StateWait() {
        QObject::disconnect(onState);
        QObject::disconnect(onError);
    }
};

// Plain function: g++ 12 miscompiles lambdas made in coroutines.
void watch(QMediaRecorder& recorder, QMediaRecorder::RecorderState wanted, StateWait& wait) {
    wait.onState = QObject::connect(&recorder, &QMediaRecorder::recorderStateChanged, &recorder,
                                    [&wait, wanted](QMediaRecorder::RecorderState state) {
                                        if (state == wanted) {
                                            wait.reached = true;
                                            wait.done.notify();
                                        }
                                    });
    wait.onError = QObject::connect(&recorder, &QMediaRecorder::errorOccurred, &recorder,
                                    [&wait](QMediaRecorder::Error, const QString& text) {
                                        wait.error = text.isEmpty() ? QStringLiteral("recording failed") : text;
                                        wait.done.notify();
                                    });
    wait.limit.setSingleShot(true);
    QObject::connect(&wait.limit, &QTimer::timeout, &wait.limit, [&wait] {
        wait.error = QStringLiteral("the recording system did not answer");
        wait.done.notify();
    });
    wait.limit.start(kStateChangeLimitMs);
}

class QtVoiceBackend final : public VoiceBackend {
  public:
    QtVoiceBackend() {
        session_.setRecorder(&recorder_);
    }
    ~QtVoiceBackend() override {
        stopLevel();
        if (recorder_.recorderState() != QMediaRecorder::StoppedState) {
            recorder_.stop();
        }
    }

    QCoro::Task<bool> hasPermission(bool) override {
        if (QMediaDevices::audioInputs().isEmpty()) {
            throw NoInput();
        }
        co_return true;
    }

    QCoro::Task<> start(QString path, RecordingSettings settings) override {
        if (recorder_.recorderState() != QMediaRecorder::StoppedState) {
            auto ending = finish();
            co_await std::move(ending);
        }
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            throw NoInput();
        }
        input_ = std::make_unique<QAudioInput>(device);
        session_.setAudioInput(input_.get());
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        recorder_.setMediaFormat(format);
        recorder_.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        recorder_.setAudioBitRate(settings.bitRate);
        recorder_.setAudioSampleRate(settings.sampleRate);
        recorder_.setAudioChannelCount(settings.channels);
        recorder_.setOutputLocation(QUrl::fromLocalFile(path));

        StateWait wait;
        watch(recorder_, QMediaRecorder::RecordingState, wait);
        recorder_.record();
        if (recorder_.recorderState() != QMediaRecorder::RecordingState) {
            co_await wait.done.wait();
        } else {
            wait.reached = true;
        }
        if (!wait.reached) {
            recorder_.stop();
            throw RecorderFailed(wait.error.toStdString());
        }
        startLevel(device, settings);
    }

    QCoro::Task<std::optional<QString>> stop() override {
        auto ending = finish();
        co_return co_await std::move(ending);
    }

    QCoro::Task<std::optional<QString>> cancel() override {
        auto ending = finish();
        std::optional<QString> written = co_await std::move(ending);
        // The file as the system named it, also when it failed half way.
        if (!written && !lastLocation_.isEmpty()) {
            written = lastLocation_;
        }
        co_return written;
    }

    std::optional<double> amplitudeDb() override {
        if (!levelInput_) {
            return std::nullopt;
        }
        return rmsDbOf(levelInput_->readAll());
    }

  private:
    // Stops the take and waits until its file is complete: the file's path, or none.
    QCoro::Task<std::optional<QString>> finish() {
        stopLevel();
        if (recorder_.recorderState() == QMediaRecorder::StoppedState) {
            co_return std::nullopt;
        }
        StateWait wait;
        watch(recorder_, QMediaRecorder::StoppedState, wait);
        recorder_.stop();
        if (recorder_.recorderState() != QMediaRecorder::StoppedState) {
            co_await wait.done.wait();
        }
        lastLocation_ = recorder_.actualLocation().toLocalFile();
        if (lastLocation_.isEmpty() || !QFile::exists(lastLocation_) || !wait.error.isEmpty()) {
            co_return std::nullopt;
        }
        co_return lastLocation_;
    }

    void startLevel(const QAudioDevice& device, const RecordingSettings& settings) {
        QAudioFormat format;
        format.setSampleRate(settings.sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format)) {
            return;  // no level rather than no take
        }
        levelSource_ = std::make_unique<QAudioSource>(device, format);
        levelInput_ = levelSource_->start();
    }

    void stopLevel() {
        levelInput_ = nullptr;
        if (levelSource_) {
            levelSource_->stop();
            levelSource_.reset();
        }
    }

    QMediaCaptureSession session_;
    QMediaRecorder recorder_;
    std::unique_ptr<QAudioInput> input_;
    std::unique_ptr<QAudioSource> levelSource_;
    QIODevice* levelInput_ = nullptr;
    QString lastLocation_;
};

}  // namespace

void prepareMediaBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
    QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (!ranks.contains("avenc_aac")) {
        ranks += QByteArray(ranks.isEmpty() ? "" : ",") + "avenc_aac:primary";
        qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
    }
}

std::unique_ptr<VoiceBackend> makeQtVoiceBackend() {
    prepareMediaBackend();
    if (!canEncodeAac()) {
        throw RecorderMissing("this system cannot encode AAC in MPEG-4");
    }
    return std::make_unique<QtVoiceBackend>();
}

std::optional<double> rmsDbOf(const QByteArray& samples) {
    const qsizetype count = samples.size() / 2;
    if (count == 0) {
        return std::nullopt;
    }
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double value = qFromLittleEndian<qint16>(samples.constData() + 2 * i) / 32768.0;
        sum += value * value;
    }
    const double rms = std::sqrt(sum / double(count));
    return rms > 0 ? 20 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}

}  // namespace tobrix::platform
