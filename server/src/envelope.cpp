/*
 * Builds the JSON answers of the server and reads JSON request bodies. Data and error answers are
 * wrapped in an object, turned into text and handed to sendBody, which writes status, body and
 * content type. The append functions instead add JSON text to a string the caller assembles, which
 * can then go to sendBody directly.
 */
#include "server/src/envelope.h"

#include <algorithm>

namespace tobrix::server {

namespace {
void sendJson(httplib::Response& res, const Json& body, int status) {
    // Without the replace handler, dump throws on text that is not valid UTF-8.
    sendBody(res, status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}
}  // namespace

void sendBody(httplib::Response& res, int status, std::string body) {
    res.status = status;
    // Moved, not copied: answers can be megabytes.
    res.body = std::move(body);
    // set_header adds to a multimap rather than overwriting, so an earlier Content-Type would be
    // sent alongside the new one.
    const auto [first, last] = res.headers.equal_range("Content-Type");
    res.headers.erase(first, last);
    res.set_header("Content-Type", "application/json; charset=utf-8");
}

void appendJson(std::string& out, const Json& value) {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendJsonString(std::string& out, std::string_view value) {
    // Most texts are plain ASCII that needs no escaping; anything else takes the JSON writer's way.
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // An empty text counts as plain and gives two quotes; a"b goes to the writer and comes out
        // as "a\"b".
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += value;
        out += '"';
    } else {
        appendJson(out, Json(std::string(value)));
    }
}

std::string jsonString(std::string_view value) {
    std::string out;
    appendJsonString(out, value);
    return out;
}

void sendData(httplib::Response& res, Json data, int status) {
    Json body = Json::object();
    body["data"] = std::move(data);
    sendJson(res, body, status);
}

void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    Json error = Json::object();
    error["code"] = code;
    error["message"] = message;
    Json body = Json::object();
    body["error"] = error;
    sendJson(res, body, status);
}

std::optional<Json> bodyJson(const httplib::Request& req) {
    return core::parseJson(QByteArray(req.body.data(), static_cast<qsizetype>(req.body.size())));
}

}  // namespace tobrix::server
