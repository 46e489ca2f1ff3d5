// GLib's headers first: they use names that Qt defines as macros without QT_NO_KEYWORDS.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "platform/voice/qt_voice_backend.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoroFuture>
#include <QFile>
#include <QMediaDevices>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tobrix::platform {
namespace {

// How long the encoder may take to complete the file once the take has ended.
constexpr GstClockTime kFinishLimit = 10 * GST_SECOND;
// The level is measured over what was heard since the last look, at most this much of it.
constexpr qsizetype kMaxLevelBytes = 64 * 1024;

// No input device: the question of permission has no answer here.
struct NoInput : std::runtime_error {
    NoInput() : std::runtime_error("no audio input") {}
};

// An input exists, but the encoder or the audio input could not be brought up.
struct RecorderFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// GStreamer with every element a take needs; checked once.
bool encoderAvailable() {
    // The static is initialized once, even with several threads calling. The answer then holds for
    // the life of the process, so plugins installed later count only after a restart.
    static const bool available = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            g_clear_error(&error);
            return false;
        }
        // These are the elements named in the encoder's pipeline description; the two lists must
        // stay in step.
        for (const char* name :
             {"appsrc", "audioconvert", "audioresample", "avenc_aac", "aacparse", "mp4mux", "filesink"}) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (factory == nullptr) {
                return false;
            }
            gst_object_unref(factory);
        }
        return true;
    }();
    return available;
}

// The pipeline that encodes one take into its file: raw samples in, AAC-LC in MPEG-4 out. The last
// owner stops it.
class Encoder {
  public:
    // Throws RecorderFailed.
    Encoder(const QString& path, const RecordingSettings& settings)
        : path_(path), rate_(settings.sampleRate), frameBytes_(2 * settings.channels) {
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(
            "appsrc name=pcm format=time ! audioconvert ! audioresample ! avenc_aac name=aac ! aacparse ! "
            "mp4mux "
            "! filesink name=file",
            &error);
        // The parser can return a pipeline and an error together, so either sign counts as failure
        // and a partial pipeline is released. The message is copied before the error that owns it
        // is freed.
        if (error != nullptr || pipeline_ == nullptr) {
            const std::string why = error != nullptr ? error->message : "no pipeline";
            g_clear_error(&error);
            if (pipeline_ != nullptr) {
                gst_object_unref(pipeline_);
            }
            throw RecorderFailed("the encoder could not be built: " + why);
        }
        // Each lookup by name returns a reference of its own. Those to the AAC encoder and the
        // file sink are given back once configured; the one to the source is kept for push and
        // dropped in release.
        source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "pcm");
        GstElement* aac = gst_bin_get_by_name(GST_BIN(pipeline_), "aac");
        GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline_), "file");
        GstCaps* caps = gst_caps_new_simple(
            "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved", "rate",
            G_TYPE_INT, settings.sampleRate, "channels", G_TYPE_INT, settings.channels, nullptr);
        g_object_set(source_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(aac, "bitrate", settings.bitRate, nullptr);
        g_object_set(file, "location", QFile::encodeName(path).constData(), nullptr);
        gst_object_unref(aac);
        gst_object_unref(file);
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            // A constructor that throws does not run its destructor, so the pipeline is released
            // by hand.
            release();
            throw RecorderFailed("the encoder did not start");
        }
    }
    ~Encoder() { release(); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    const QString& path() const { return path_; }
    qsizetype frameBytes() const { return frameBytes_; }

    // Whole frames of samples, in the order heard; each buffer is stamped by the frames before it.
    void push(const QByteArray& samples) {
        const auto size = static_cast<gsize>(samples.size());
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_fill(buffer, 0, samples.constData(), size);
        const quint64 frames = quint64(samples.size() / frameBytes_);
        // Times come from the running frame total, not from added durations, so rounding does not
        // build up. At 16000 Hz with 1600 frames per buffer, the first starts at 0 and the second
        // at 100 ms, each lasting 100 ms.
        const GstClockTime start = gst_util_uint64_scale(frames_, GST_SECOND, quint64(rate_));
        frames_ += frames;
        GST_BUFFER_PTS(buffer) = start;
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(frames_, GST_SECOND, quint64(rate_)) - start;
        // A failing encoder is reported when the take ends.
        gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
    }

    // Ends the stream and waits until the file is complete: empty, or why it is not. Blocks.
    QString finish() {
        // The muxer completes the MPEG-4 file only at the end of the stream; stopping the pipeline
        // without this leaves it unfinished.
        gst_app_src_end_of_stream(GST_APP_SRC(source_));
        GstBus* bus = gst_element_get_bus(pipeline_);
        // Other messages are skipped. An error posted during the take is still queued on the bus
        // and is found here; null means that neither message came within the limit.
        GstMessage* message = gst_bus_timed_pop_filtered(bus, kFinishLimit,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        QString failure;
        if (message == nullptr) {
            failure = QStringLiteral("the encoder did not finish");
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gchar* details = nullptr;
            gst_message_parse_error(message, &error, &details);
            failure = QString::fromUtf8(error != nullptr ? error->message : "the encoder failed");
            g_clear_error(&error);
            g_free(details);
        }
        if (message != nullptr) {
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        return failure;
    }

  private:
    // Elements must be back in the NULL state before their last reference goes, so the state
    // change comes first.
    void release() {
        if (pipeline_ == nullptr) {
            return;
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        if (source_ != nullptr) {
            gst_object_unref(source_);
        }
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }

    QString path_;
    int rate_;
    qsizetype frameBytes_;
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    // Frames pushed so far; the next buffer's start time is derived from it.
    quint64 frames_ = 0;
};

// A plain function: g++ 12 miscompiles lambdas made in coroutines.
QFuture<QString> finishInBackground(std::shared_ptr<Encoder> encoder) {
    // The captured pointer keeps the encoder alive until the worker is done, even if the backend
    // is destroyed meanwhile.
    return QtConcurrent::run([encoder] { return encoder->finish(); });
}

// Records the default input, one take at a time. Captured bytes pass through drain, which feeds
// both the level and the encoder; stop completes the file, while cancel abandons it.
class QtVoiceBackend final : public VoiceBackend {
  public:
    // An unfinished take is not completed here: the encoder is then destroyed without an end of
    // stream.
    ~QtVoiceBackend() override { closeInput(); }

    QCoro::Task<bool> hasPermission(bool) override {
        if (QMediaDevices::audioInputs().isEmpty()) {
            throw NoInput();
        }
        co_return true;
    }

    QCoro::Task<> start(QString path, RecordingSettings settings) override {
        // A take still running is completed first and its file stays, but its path is not
        // returned.
        if (encoder_) {
            auto ending = finish();
            co_await std::move(ending);
        }
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            throw NoInput();
        }
        // The encoder comes before the input, so the first samples already have somewhere to go.
        // If the input does not open, the encoder is dropped before its file is removed, which
        // stops the pipeline writing to it.
        encoder_ = std::make_shared<Encoder>(path, settings);
        if (!openInput(device, settings)) {
            encoder_.reset();
            QFile::remove(path);
            throw RecorderFailed("the audio input did not open");
        }
    }

    QCoro::Task<std::optional<QString>> stop() override {
        auto ending = finish();
        co_return co_await std::move(ending);
    }

    QCoro::Task<std::optional<QString>> cancel() override {
        closeInput();
        if (!encoder_) {
            co_return std::nullopt;
        }
        // Dropping the encoder stops it without completing the file. The file is not deleted here;
        // its path goes to the caller.
        const QString path = encoder_->path();
        encoder_.reset();
        co_return path;
    }

    // Each reading uses up the samples it measured, so a second call with nothing new heard gives
    // none.
    std::optional<double> amplitudeDb() override {
        drain();
        if (heard_.isEmpty()) {
            return std::nullopt;
        }
        const std::optional<double> db = rmsDbOf(heard_);
        heard_.clear();
        return db;
    }

  private:
    bool openInput(const QAudioDevice& device, const RecordingSettings& settings) {
        QAudioFormat format;
        // Rate, channels and 16-bit samples must match the caps given to the encoder, which
        // receives these bytes as they are.
        format.setSampleRate(settings.sampleRate);
        format.setChannelCount(settings.channels);
        format.setSampleFormat(QAudioFormat::Int16);
        source_ = std::make_unique<QAudioSource>(device, format);
        input_ = source_->start();
        if (input_ == nullptr || source_->error() != QAudio::NoError) {
            closeInput();
            return false;
        }
        // The source is the connection's context, so resetting it in closeInput also ends these
        // callbacks.
        QObject::connect(input_, &QIODevice::readyRead, source_.get(), [this] { drain(); });
        return true;
    }

    void closeInput() {
        // Reads what is left while the device is still valid, so the end of the take reaches the
        // encoder. Clearing the pointer then turns later drains into no-ops, which makes a second
        // call harmless. Bytes short of a whole frame are dropped.
        drain();
        input_ = nullptr;
        if (source_) {
            source_->stop();
            source_.reset();
        }
        pending_.clear();
        heard_.clear();
    }

    // Takes what the input heard: into the level and, in whole frames, into the encoder.
    void drain() {
        if (input_ == nullptr) {
            return;
        }
        const QByteArray data = input_->readAll();
        if (data.isEmpty()) {
            return;
        }
        heard_ += data;
        if (heard_.size() > kMaxLevelBytes) {
            // The newest bytes stay, and the mask keeps their count even because a sample takes
            // two bytes.
            heard_ = heard_.right(kMaxLevelBytes & ~qsizetype(1));
        }
        if (!encoder_) {
            return;
        }
        pending_ += data;
        // A read may end inside a frame. With stereo frames of 4 bytes and 10 bytes pending, 8 are
        // pushed and 2 wait for the next read.
        const qsizetype whole = pending_.size() - pending_.size() % encoder_->frameBytes();
        if (whole > 0) {
            encoder_->push(pending_.left(whole));
            pending_.remove(0, whole);
        }
    }

    // Ends the take and waits until its file is complete: the file's path, or none.
    QCoro::Task<std::optional<QString>> finish() {
        // Closing the input pushes the last samples, so it must come before the stream is ended.
        closeInput();
        if (!encoder_) {
            co_return std::nullopt;
        }
        // Moved out before the wait, so calls arriving meanwhile see no take in progress and
        // cannot end this one twice.
        std::shared_ptr<Encoder> encoder = std::move(encoder_);
        // Completing the file can block for up to the finish limit, so it runs on a worker thread
        // while this coroutine waits.
        auto finishing = finishInBackground(encoder);
        const QString failure = co_await std::move(finishing);
        const QString path = encoder->path();
        if (!failure.isEmpty() || !QFile::exists(path)) {
            co_return std::nullopt;
        }
        co_return path;
    }

    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;  // the source's
    std::shared_ptr<Encoder> encoder_;
    QByteArray pending_;  // samples short of a whole frame
    QByteArray heard_;    // samples since the level was last read
};

}  // namespace

std::unique_ptr<VoiceBackend> makeQtVoiceBackend() {
    // Checked before the backend exists, so a recorder that could not encode is never handed out.
    if (!encoderAvailable()) {
        throw RecorderMissing(
            "this system cannot encode AAC in MPEG-4 (GStreamer with avenc_aac and mp4mux)");
    }
    return std::make_unique<QtVoiceBackend>();
}

// The level is relative to full scale, which is 0 dB. Samples all at 16384 give an RMS of 0.5,
// about -6 dB; pure silence gives minus infinity, and less than one whole sample gives none. An
// odd last byte is ignored.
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
