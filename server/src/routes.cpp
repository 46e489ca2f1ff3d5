#include "server/src/routes.h"

#include "server/src/route_groups.h"

namespace tobrix::server {

void registerAllRoutes(StandInServer& server) {
    registerAccountRoutes(server);
    registerCatalogRoutes(server);
    registerInviteRoutes(server);
    registerFileRoutes(server);
    registerStreamRoutes(server);
}

}  // namespace tobrix::server
