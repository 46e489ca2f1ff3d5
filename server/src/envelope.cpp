#include "server/src/envelope.h"

namespace tobrix::server {

namespace {
void sendJson(httplib::Response& res, const Json& body, int status) {
    res.status = status;
    const QByteArray bytes = core::writeJson(body);
    res.set_content(bytes.constData(), static_cast<size_t>(bytes.size()), "application/json; charset=utf-8");
}
}  // namespace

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
