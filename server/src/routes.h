#pragma once

#include <span>

#include "server/src/call.h"

namespace tobrix::server {

// Every endpoint of the stand-in service, in one table.
std::span<const Route> routeTable();

// The largest body a route reads.
std::size_t routeBodyLimit(const Route& route);

// Decides on a request from its headers alone, before its body is read: a path no route serves
// is 404 and a signed-in route without a valid token 401; otherwise the route's body limit.
Admission admitRequest(StandInServer& server, const httplib::Request& req, httplib::Response& res);

// Registers the route table, the ledger hooks and the base routes; clears accounts past their
// deletion date.
void registerAllRoutes(StandInServer& server);

}  // namespace tobrix::server
