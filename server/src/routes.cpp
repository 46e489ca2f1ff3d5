#include "server/src/routes.h"

#include "server/src/ledger.h"
#include "server/src/route_groups.h"

namespace tobrix::server {

void registerAllRoutes(StandInServer& server) {
    registerAccountRoutes(server);
    registerCatalogRoutes(server);
    registerInviteRoutes(server);
    registerFileRoutes(server);
    registerStreamRoutes(server);
    ledger::registerPeopleRoutes(server);
    ledger::registerEntryRoutes(server);
    ledger::registerWalletRoutes(server);
    ledger::registerDashboardRoute(server);
    ledger::installHooks(server);
}

}  // namespace tobrix::server
