#pragma once

#include <httplib.h>

#include <string>

#include "core/src/util/json.h"

namespace tobrix::server {

using core::Json;

// Success: {"data": value} with the given status.
void sendData(httplib::Response& res, Json data, int status = 200);
// Failure: {"error": {"code": code, "message": message}}.
void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message);

// The request body as JSON; nullopt when it is empty or not JSON.
std::optional<Json> bodyJson(const httplib::Request& req);

}  // namespace tobrix::server
