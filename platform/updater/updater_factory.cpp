/*
 * Chooses how a host system updates itself and assembles the update service for it. The host is
 * mapped to an update platform first; that platform then decides which installer or Play object
 * goes into the service's dependencies, while the running version comes from the build's version
 * string. It also defines the providers and keeps the dismissed version, held in memory for
 * watchers and in the preferences for the next start.
 */
#include "platform/updater/updater_factory.h"

#include <QStandardPaths>

#include "platform/preferences/preferences_store.h"
#include "platform/updater/macos_installer.h"
#include "platform/updater/update_http.h"
#include "platform/updater/update_service.h"
#include "platform/updater/windows_installer.h"
#include "tobrix/build_config.h"

namespace tobrix::updater {
namespace {

QCoro::Task<UpdateTarget> loadPackageTarget(UpdatePlatform platform) {
    co_return packageTarget(platform, QString::fromUtf8(build::kAppVersion));
}

// The location depends on the application's names set in Qt, so it is looked up at each call
// instead of being stored.
QString updatesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/updates");
}

}  // namespace

HostOs currentHostOs() {
#if defined(Q_OS_ANDROID)
    return HostOs::android;
#elif defined(Q_OS_IOS)
    return HostOs::iOS;
#elif defined(Q_OS_MACOS)
    return HostOs::macOS;
#elif defined(Q_OS_WIN)
    return HostOs::windows;
#elif defined(Q_OS_LINUX)
    return HostOs::linuxOs;
#else
    return HostOs::other;
#endif
}

std::optional<UpdatePlatform> updatePlatformFor(HostOs os) {
    switch (os) {
        case HostOs::android:
            // Android hosts map to the Play variant, so the plain android platform is not produced
            // here.
            return UpdatePlatform::androidPlay;
        case HostOs::iOS:
            return UpdatePlatform::ios;
        case HostOs::macOS:
            return UpdatePlatform::macos;
        case HostOs::windows:
            return UpdatePlatform::windows;
        case HostOs::linuxOs:
        case HostOs::other:
            break;
    }
    return std::nullopt;
}

UpdateTarget packageTarget(UpdatePlatform platform, const QString& appVersion) {
    UpdateTarget target;
    target.platform = platform;
    const qsizetype plus = appVersion.indexOf(QLatin1Char('+'));
    target.version = plus < 0 ? appVersion : appVersion.left(plus);
    if (plus >= 0) {
        bool ok = false;
        const qint64 build = appVersion.mid(plus + 1).toLongLong(&ok);
        if (ok) {
            target.buildNumber = build;
        }
    }
    return target;
}

// Returns null before anything is built when the host has no update platform, so callers must
// check the result. The dependencies not set here are left to the service's defaults.
std::shared_ptr<UpdateService> createUpdater(HostOs platform, const QString& origin,
                                             std::function<QCoro::Task<>()> beforeExit) {
    const auto mapped = updatePlatformFor(platform);
    if (!mapped) {
        return nullptr;
    }
    UpdateService::Deps deps;
    deps.origin = origin;
    deps.http = std::make_shared<NetworkUpdateHttp>();
    deps.keys = TrustedKeys::bundled();
    deps.updatesDirectory = &updatesFolder;
    // A plain copy for the lambda below, which outlives this call.
    const UpdatePlatform target = *mapped;
    deps.loadTarget = [target] { return loadPackageTarget(target); };
    deps.beforeExit = std::move(beforeExit);
    switch (target) {
        case UpdatePlatform::macos:
            deps.installer = std::make_shared<MacosInstaller>();
            break;
        case UpdatePlatform::windows:
            deps.installer = std::make_shared<WindowsInstaller>();
            break;
        case UpdatePlatform::androidPlay:
            // Google Play's in-app update service cannot be reached from this build.
            deps.play = std::make_shared<UnavailablePlayUpdates>();
            break;
        case UpdatePlatform::android:  // the package installer needs the host's channel
        case UpdatePlatform::ios:
            // No installer is set for these two; the iOS route is the store.
            break;
    }
    return std::make_shared<UpdateService>(std::move(deps));
}

const platform::Provider<Updater> updaterProvider(QStringLiteral("updaterProvider"),
                                                  [](platform::ProviderContainer&)
                                                      -> std::shared_ptr<Updater> { return nullptr; });

// Starts from the stored version. The preferences are held by reference and must outlive this
// object.
DismissedUpdate::DismissedUpdate(platform::PreferencesStore& preferences)
    : preferences_(preferences), state_(preferences.getString(QString::fromLatin1(kDismissedVersionKey))) {}

QCoro::Task<> DismissedUpdate::dismiss(QString version) {
    // Set before the write, so watchers react without waiting for storage, and a failed write does
    // not undo it for this run.
    state_.set(version);
    auto writing = preferences_.setString(QString::fromLatin1(kDismissedVersionKey), version);
    co_await std::move(writing);
}

const platform::Provider<DismissedUpdate> dismissedUpdateProvider(
    QStringLiteral("dismissedUpdateProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<DismissedUpdate>(*container.read(platform::sharedPreferencesProvider));
    });

}  // namespace tobrix::updater
