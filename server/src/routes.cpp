#include "server/src/routes.h"

namespace tobrix::server {

void registerAllRoutes(StandInServer& server) {
    (void)server;
}

}  // namespace tobrix::server
