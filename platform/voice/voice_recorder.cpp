#include "platform/voice/voice_recorder.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>

#include "core/src/util/clock.h"
#include "platform/files/private_folder.h"
#include "platform/voice/qt_voice_backend.h"

namespace tobrix::platform {
namespace {

// Deletes the file when there is one; failures do not matter to a cancelled take.
void removeIfThere(const std::optional<QString>& path) {
    if (path && QFile::exists(*path)) {
        QFile::remove(*path);
    }
}

}  // namespace

const Provider<VoiceRecorder> voiceRecorderProvider(
    QStringLiteral("voiceRecorderProvider"), [](ProviderContainer& container) {
        const QString folder = container.read(privateFolderProvider)->path();
        return std::make_shared<DeviceVoiceRecorder>(
            makeQtVoiceBackend, folder, core::SystemClock::instance(), core::QtTimerFactory::instance());
    });

double levelFromDb(double db) {
    if (!std::isfinite(db)) {
        return 0;
    }
    return std::clamp((db + 50) / 50, 0.0, 1.0);
}

DeviceVoiceRecorder::DeviceVoiceRecorder(VoiceBackendFactory makeBackend, QString folder, core::Clock& clock,
                                         core::TimerFactory& timers)
    : makeBackend_(std::move(makeBackend)), folder_(std::move(folder)), clock_(clock), timers_(timers) {}

DeviceVoiceRecorder::~DeviceVoiceRecorder() {
    dispose();
}

VoiceBackend& DeviceVoiceRecorder::backend() {
    if (!backend_) {
        backend_ = makeBackend_();
        if (!backend_) {
            throw RecorderMissing("no voice backend");
        }
    }
    return *backend_;
}

QCoro::Task<MicPermission> DeviceVoiceRecorder::permission() {
    return check(false);
}

QCoro::Task<MicPermission> DeviceVoiceRecorder::request() {
    return check(true);
}

QCoro::Task<MicPermission> DeviceVoiceRecorder::check(bool ask) {
    if (unavailable_) {
        co_return MicPermission::unavailable;
    }
    try {
        auto asking = backend().hasPermission(ask);
        const bool allowed = co_await std::move(asking);
        co_return allowed ? MicPermission::granted : MicPermission::denied;
    } catch (const RecorderMissing&) {
        unavailable_ = true;
    } catch (...) {
    }
    co_return MicPermission::unavailable;
}

QCoro::Task<bool> DeviceVoiceRecorder::start() {
    if (unavailable_) {
        co_return false;
    }
    const qint64 micros = clock_.nowMs() * 1000;
    const QString path = QDir(folder_).filePath(QStringLiteral("voice-%1.m4a").arg(micros));
    try {
        auto starting = backend().start(path, RecordingSettings());
        co_await std::move(starting);
    } catch (const RecorderMissing&) {
        unavailable_ = true;
        co_return false;
    } catch (...) {
        co_return false;
    }
    currentPath_ = path;
    level_ = 0;
    startedAtMs_ = clock_.nowMs();
    sampleLater();
    co_return true;
}

void DeviceVoiceRecorder::sampleLater() {
    // The next timer goes into the other slot: the one firing now must not be destroyed inside its
    // own callback.
    const int next = 1 - firing_;
    sampling_[next] = timers_.start(kLevelIntervalMs, [this, next] {
        firing_ = next;
        if (!startedAtMs_ || !backend_) {
            return;
        }
        try {
            if (const std::optional<double> db = backend_->amplitudeDb()) {
                level_ = levelFromDb(*db);
            }
        } catch (...) {
            // A failed sample leaves the level as it was.
        }
        sampleLater();
    });
}

void DeviceVoiceRecorder::release() {
    startedAtMs_.reset();
    level_ = 0;
    for (auto& timer : sampling_) {
        if (timer) {
            timer->cancel();
        }
    }
}

QCoro::Task<std::optional<VoiceTake>> DeviceVoiceRecorder::stop() {
    const qint64 duration = elapsedMs();
    const std::optional<QString> remembered = std::exchange(currentPath_, std::nullopt);
    release();
    std::optional<QString> written;
    if (backend_) {
        try {
            auto stopping = backend_->stop();
            written = co_await std::move(stopping);
        } catch (...) {
            co_return std::nullopt;
        }
    }
    // Without the recorder's answer the take is where it was asked to go, if a file is there: a
    // path that names nothing is no take.
    std::optional<QString> path = written;
    if (!path && remembered && QFile::exists(*remembered)) {
        path = remembered;
    }
    if (!path) {
        co_return std::nullopt;
    }
    co_return VoiceTake{*path, duration, kVoiceMime};
}

QCoro::Task<> DeviceVoiceRecorder::cancel() {
    const std::optional<QString> remembered = std::exchange(currentPath_, std::nullopt);
    release();
    std::optional<QString> written;
    if (backend_) {
        try {
            auto cancelling = backend_->cancel();
            written = co_await std::move(cancelling);
        } catch (...) {
        }
    }
    // The system may have added to the name it was given: both go.
    removeIfThere(remembered);
    removeIfThere(written);
}

double DeviceVoiceRecorder::level() const {
    return startedAtMs_ ? level_ : 0;
}

qint64 DeviceVoiceRecorder::elapsedMs() const {
    // A clock set back during a take gives 0, never a negative time.
    return startedAtMs_ ? std::max<qint64>(0, clock_.nowMs() - *startedAtMs_) : 0;
}

void DeviceVoiceRecorder::dispose() {
    release();
    currentPath_.reset();
    // The backend ends whatever it still records when it goes.
    backend_.reset();
}

}  // namespace tobrix::platform
