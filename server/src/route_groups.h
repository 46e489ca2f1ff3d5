#pragma once

#include "server/src/stand_in_server.h"

namespace tobrix::server {

// The account side of the service, one group per area.
void registerAccountRoutes(StandInServer& server);  // /auth, /profile, /settings, /push
void registerCatalogRoutes(StandInServer& server);  // /messages
void registerInviteRoutes(StandInServer& server);   // /invites
void registerFileRoutes(StandInServer& server);     // /receipts/upload and /api/files
void registerStreamRoutes(StandInServer& server);   // /stream

// The origin the caller reached us at, for links in answers and mails.
std::string requestOrigin(const httplib::Request& req);

}  // namespace tobrix::server
