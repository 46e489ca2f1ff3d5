#pragma once

#include <QCoroTask>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/providers/provider.h"

namespace tobrix::core {
class Clock;
class Timer;
class TimerFactory;
}  // namespace tobrix::core

namespace tobrix::platform {

enum class MicPermission { granted, denied, unavailable };

// A finished take.
struct VoiceTake {
    QString path;
    qint64 durationMs = 0;
    QString mime;
    bool operator==(const VoiceTake&) const = default;
};

// The fixed recording settings: AAC-LC at 64 kbit/s and 44.1 kHz, mono, in an MPEG-4 file; no
// automatic gain, echo cancellation or noise suppression.
struct RecordingSettings {
    int bitRate = 64000;
    int sampleRate = 44100;
    int channels = 1;
};

// This machine has no way to record such takes (no encoder or no recording system). Once seen,
// the recorder stays unavailable.
struct RecorderMissing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The system that records, behind the recorder. Every call may throw RecorderMissing or any
// other error.
class VoiceBackend {
  public:
    virtual ~VoiceBackend() = default;
    // Whether recording is allowed; with ask, the user may be asked first.
    virtual QCoro::Task<bool> hasPermission(bool ask) = 0;
    // Starts recording to the path (the system may add to its name); completes once recording has
    // begun. A take already running ends first, its file left as it is.
    virtual QCoro::Task<> start(QString path, RecordingSettings settings) = 0;
    // Ends the take: the path of the file written, or none.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends the take without keeping it: the path of the file it was writing, or none.
    virtual QCoro::Task<std::optional<QString>> cancel() = 0;
    // The input level in dBFS since the last call; none when nothing new was heard.
    virtual std::optional<double> amplitudeDb() = 0;
};

// Makes the backend on first use; throws RecorderMissing when it cannot exist here.
using VoiceBackendFactory = std::function<std::unique_ptr<VoiceBackend>()>;

// Records voice takes for the assistant into the private folder, with a live level and the
// elapsed time. No method throws: failures become `unavailable`, false or none.
class VoiceRecorder {
  public:
    virtual ~VoiceRecorder() = default;
    virtual bool available() const = 0;
    virtual QCoro::Task<MicPermission> permission() = 0;
    virtual QCoro::Task<MicPermission> request() = 0;
    virtual QCoro::Task<bool> start() = 0;
    virtual QCoro::Task<std::optional<VoiceTake>> stop() = 0;
    virtual QCoro::Task<> cancel() = 0;
    // 0 to 1 while recording, else 0.
    virtual double level() const = 0;
    // Milliseconds since the start of the take while recording, else 0.
    virtual qint64 elapsedMs() const = 0;
    virtual void dispose() = 0;
};

class DeviceVoiceRecorder final : public VoiceRecorder {
  public:
    static constexpr qint64 kLevelIntervalMs = 100;

    // folder: where takes go; clock and timers drive the elapsed time and the level sampling.
    DeviceVoiceRecorder(VoiceBackendFactory makeBackend, QString folder, core::Clock& clock,
                        core::TimerFactory& timers);
    ~DeviceVoiceRecorder() override;

    bool available() const override { return !unavailable_; }
    QCoro::Task<MicPermission> permission() override;
    QCoro::Task<MicPermission> request() override;
    QCoro::Task<bool> start() override;
    QCoro::Task<std::optional<VoiceTake>> stop() override;
    QCoro::Task<> cancel() override;
    double level() const override;
    qint64 elapsedMs() const override;
    void dispose() override;

  private:
    QCoro::Task<MicPermission> check(bool ask);
    VoiceBackend& backend();
    void release();
    void sampleLater();

    VoiceBackendFactory makeBackend_;
    QString folder_;
    core::Clock& clock_;
    core::TimerFactory& timers_;
    std::unique_ptr<VoiceBackend> backend_;
    // Two slots for the level timer, taken in turn (see sampleLater).
    std::unique_ptr<core::Timer> sampling_[2];
    int firing_ = 0;
    std::optional<qint64> startedAtMs_;
    double level_ = 0;
    std::optional<QString> currentPath_;
    bool unavailable_ = false;
};

// The level of one input sample: (dB + 50) / 50 within 0 and 1; 0 for a value that is not a
// finite number.
double levelFromDb(double db);

// The type every take is sent as.
inline const QString kVoiceMime = QStringLiteral("audio/m4a");

extern const Provider<VoiceRecorder> voiceRecorderProvider;

}  // namespace tobrix::platform
