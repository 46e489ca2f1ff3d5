#pragma once

#include "server/src/stand_in_server.h"

namespace tobrix::server {

// Registers every endpoint group of the stand-in service.
void registerAllRoutes(StandInServer& server);

}  // namespace tobrix::server
