#pragma once

#include <span>

#include "server/src/call.h"

namespace tobrix::server {

// Every endpoint of the stand-in service, in one table.
std::span<const Route> routeTable();

// Registers the route table, the ledger hooks and the base routes; clears accounts past their
// deletion date.
void registerAllRoutes(StandInServer& server);

}  // namespace tobrix::server
