#include "app/src/app_providers.h"

#include "data/src/providers.h"
#include "data/src/realtime/realtime_coordinator.h"
#include "data/src/sync/sync_coordinator.h"
#include "features/auth/src/auth_providers.h"
#include "features/auth/src/session_controller.h"

namespace tobrix::app {

// The values below keep references to services of the same container, which outlive them.

const platform::Provider<data::SyncCoordinator> syncCoordinatorProvider(
    QStringLiteral("syncCoordinatorProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<data::SyncCoordinator>(
            *container.read(data::onlineMonitorProvider), *container.read(auth::sessionProvider),
            *container.read(data::outboxProvider), *container.read(data::queryClientProvider));
    });

const platform::Provider<data::RealtimeCoordinator> realtimeCoordinatorProvider(
    QStringLiteral("realtimeCoordinatorProvider"), [](platform::ProviderContainer& container) {
        data::RealtimeCoordinator::Dependencies deps;
        deps.session = container.read(auth::sessionProvider).get();
        deps.client = container.read(data::apiClientProvider).get();
        deps.queries = container.read(data::queryClientProvider).get();
        // The desktop notifier joins the listeners with the notifications.
        return std::make_shared<data::RealtimeCoordinator>(std::move(deps));
    });

}  // namespace tobrix::app
