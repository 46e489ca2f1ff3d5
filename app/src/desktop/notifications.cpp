/*
 * Wires notices into the desktop program through two providers and a choice of local notifier. The
 * push coordinator gets its collaborators once, when it is created, while the router and the
 * translator are read through callbacks at each use.
 */
#include "app/src/desktop/notifications.h"

#include "app/src/routes/route_table.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/push/public/dbus_local_notifier.h"
#include "features/push/public/push.h"
#include "features/push/public/push_coordinator.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"
#include "platform/router/router.h"

namespace tobrix::app {

const platform::Provider<data::RealtimeListeners> realtimeListenersProvider(
    QStringLiteral("realtimeListenersProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<data::RealtimeListeners>(); });

const platform::Provider<push::PushCoordinator> pushCoordinatorProvider(
    QStringLiteral("pushCoordinatorProvider"), [](platform::ProviderContainer& container) {
        platform::ProviderContainer* c = &container;
        push::PushCoordinator::Inputs inputs;
        // get() passes on a plain pointer, here and in the next three reads, so something other
        // than Inputs must keep these objects alive while the coordinator uses them.
        inputs.session = container.read(auth::sessionProvider).get();
        inputs.gateway = container.read(push::pushGatewayProvider).get();
        inputs.notifier = container.read(push::localNotifierProvider).get();
        inputs.client = container.read(push::pushClientProvider).get();
        inputs.go = [c](const QString& route) { c->read(routerProvider)->router().go(route); };
        // Looked up at each call, so the name comes from the translator current at that time.
        inputs.channelName = [c] {
            return c->read(l10n::l10nProvider)->translator()->t(QStringLiteral("notify.channelName"));
        };
        inputs.platform = *container.read(push::pushPlatformProvider);
        inputs.desktopNotices = *container.read(push::desktopNoticesEnabledProvider);
        auto coordinator = std::make_shared<push::PushCoordinator>(std::move(inputs));
        // The outer pointer has its own deleter, which captures the real owner. When the last
        // outer copy goes, dispose runs on the still living coordinator, and only then is the
        // owner released.
        return std::shared_ptr<push::PushCoordinator>(coordinator.get(),
                                                      [coordinator](push::PushCoordinator*) mutable {
                                                          coordinator->dispose();
                                                          coordinator.reset();
                                                      });
    });

// The choice falls at compile time; in the Apple branch `raise` is dropped without being called.
std::shared_ptr<push::LocalNotifier> localNotifierFor(std::function<void()> raise) {
#ifdef __APPLE__
    // The macOS notification centre has no adapter in this build.
    return std::make_shared<push::NoLocalNotifier>();
#else
    return std::make_shared<push::DbusLocalNotifier>(std::move(raise));
#endif
}

}  // namespace tobrix::app
