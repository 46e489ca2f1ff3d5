#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "core/src/util/json.h"

namespace tobrix::server {

using core::Json;

// Success: {"data": value} with the given status.
void sendData(httplib::Response& res, Json data, int status = 200);
// Failure: {"error": {"code": code, "message": message}}.
void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message);

// Success or failure as JSON text made elsewhere, moved into the answer.
void sendBody(httplib::Response& res, int status, std::string body);

// JSON text appended to `out`; texts that are not valid UTF-8 are written with U+FFFD.
void appendJson(std::string& out, const Json& value);
void appendJsonString(std::string& out, std::string_view value);
std::string jsonString(std::string_view value);

// The request body as JSON; nullopt when it is empty or not JSON.
std::optional<Json> bodyJson(const httplib::Request& req);

}  // namespace tobrix::server
