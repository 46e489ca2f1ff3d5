/*
 * Builds the start-up coordinators and the join-by-code action from services read out of the
 * provider container, and turns an invitation's destination into a route. Each factory runs on the
 * first read of its provider and pulls in what it needs by reading other providers, so reading one
 * creates its dependencies too. The coordinators come back unstarted: AppBootstrap::start() starts
 * sync first, then realtime, and boots the session after both.
 */
#include "app/src/app_providers.h"
#include "app/src/desktop/notifications.h"

#include "app/src/os_locale_sync.h"

#include "api/src/tobrix_api.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "core/src/util/async.h"
#include "data/src/providers.h"
#include "data/src/realtime/realtime_coordinator.h"
#include "data/src/sync/sync_coordinator.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/invite/public/invite.h"
#include "features/invite/src/ui/invite_screens.h"
#include "platform/router/router.h"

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
        // Read at every message: the desktop notifier, after the cache has taken the change.
        platform::ProviderContainer* c = &container;
        // Captures the container's address rather than the listeners, so each call reads the
        // provider again and returns a copy. The container must therefore outlive the coordinator.
        deps.listeners = [c] { return *c->read(realtimeListenersProvider); };
        return std::make_shared<data::RealtimeCoordinator>(std::move(deps));
    });

QString locationOf(const invite::InviteDestination& destination) {
    switch (destination.kind) {
        case invite::InviteDestination::Kind::group:
            return AppRoutes::group(destination.id);
        case invite::InviteDestination::Kind::wallet:
            return AppRoutes::walletOf(destination.id);
        case invite::InviteDestination::Kind::friends:
            break;
    }
    // Reached for friends, whose id is ignored, and for a kind outside the enumerators, so a
    // location is returned in every case.
    return QString::fromLatin1(AppRoutes::kFriends);
}

const platform::Provider<EnterCodeAction> enterCodeActionProvider(
    QStringLiteral("enterCodeActionProvider"), [](platform::ProviderContainer& container) {
        // All of these live as long as the container, like the action.
        api::TobrixApi* api = container.read(data::apiProvider).get();
        // Held by value in the accept callback, unlike the raw api and router pointers, so the
        // callback shares ownership of the sink.
        auto sink = container.read(invite::cacheEventSinkProvider);
        platform::Router* router = &container.read(routerProvider)->router();
        invite::JoinSheetDeps deps;
        deps.accept = [api, sink](QString code) { return invite::acceptInvite(*api, *sink, code); };
        deps.pushDestination = [router](const invite::InviteDestination& to) {
            router->push(locationOf(to));
        };
        // The action keeps its own copy of deps and returns at once; the sheet runs on as a
        // spawned task.
        return std::make_shared<EnterCodeAction>([deps](QWidget* context) {
            core::spawn(invite::showJoinSheet(context, deps), QStringLiteral("join sheet"));
        });
    });

// No factory over container services here: bootstrap() starts the instance before the container
// exists and assemble() supplies it as an override.
const platform::Provider<OsLocaleSync> osLocaleSyncProvider(
    QStringLiteral("osLocaleSyncProvider"),
    platform::Provider<OsLocaleSync>::bootstrapOnly(QStringLiteral("OsLocaleSync")));

}  // namespace tobrix::app
