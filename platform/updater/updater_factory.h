#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "platform/updater/update_state.h"

namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::updater {

class Updater;
class UpdateService;

// The operating system the application runs on.
enum class HostOs { android, iOS, macOS, windows, linuxOs, other };
HostOs currentHostOs();

// Android: androidPlay, iOS: ios, macOS: macos, Windows: windows; none elsewhere (no updater).
std::optional<UpdatePlatform> updatePlatformFor(HostOs os);

// The running release of this build ("2.0.0+57": version 2.0.0, build 57) on the platform.
UpdateTarget packageTarget(UpdatePlatform platform, const QString& appVersion);

// The updater of this platform, or none where the platform has no way to update.
std::shared_ptr<UpdateService> createUpdater(HostOs platform, const QString& origin,
                                             std::function<QCoro::Task<>()> beforeExit);

// The updater of this platform, or none (the default); bootstrap overrides it.
extern const platform::Provider<Updater> updaterProvider;

inline constexpr const char* kDismissedVersionKey = "update.dismissedVersion";

// The version whose offer the user dismissed, kept across restarts.
class DismissedUpdate {
  public:
    explicit DismissedUpdate(platform::PreferencesStore& preferences);
    const platform::Watched<std::optional<QString>>& state() const { return state_; }
    // Takes effect at once; the preference is written afterwards.
    QCoro::Task<> dismiss(QString version);

  private:
    platform::PreferencesStore& preferences_;
    platform::Watched<std::optional<QString>> state_;
};

extern const platform::Provider<DismissedUpdate> dismissedUpdateProvider;

}  // namespace tobrix::updater
