#include "server/src/call.h"

#include <algorithm>
#include <cstdint>

#include "server/src/envelope.h"

namespace tobrix::server {

void refuse(int status, const std::string& code, const std::string& message) {
    throw Refused{status, code, message};
}

void notFound() {
    refuse(404, "notFound", "Not found");
}

void invalid(const std::string& message) {
    refuse(422, "invalid", message);
}

const Json& Call::objectBody() const {
    if (!parsed_) {
        auto json = bodyJson(req);
        if (!json || !json->is_object()) {
            refuse(400, "invalidBody", "The body must be a JSON object");
        }
        parsed_ = std::move(*json);
    }
    return *parsed_;
}

void Call::refuseMismatch(const Mismatch& mismatch, const api::DecodingError& error) {
    if (!mismatch.message.empty()) {
        refuse(mismatch.status, mismatch.code, mismatch.message);
    }
    const std::string complaint = error.message().toStdString();
    refuse(mismatch.status, mismatch.code,
           error.key().isEmpty() ? complaint : error.key().toStdString() + ": " + complaint);
}

void Call::reply(Json data, int status) const {
    sendData(res, std::move(data), status);
}

void Call::ok(int status) const {
    Json data = Json::object();
    data["ok"] = true;
    reply(std::move(data), status);
}

void Call::created(const std::string& id, bool fresh) const {
    Json data = Json::object();
    data["id"] = id;
    reply(std::move(data), fresh ? 201 : 200);
}

void Call::publish(const std::vector<std::string>& userIds, const ChangeEvent& event) const {
    server.events().publish(userIds, event);
}

std::size_t bodyBytes(const httplib::Request& req) {
    std::size_t size = req.body.size();
    if (req.has_header("Content-Length")) {
        size = std::max<std::size_t>(size, req.get_header_value<std::uint64_t>("Content-Length"));
    }
    std::size_t files = 0;
    for (const auto& [name, file] : req.files) {
        files += file.content.size() + name.size();
    }
    return std::max(size, files);
}

void serveRoute(StandInServer& server, const Route& route, const httplib::Request& req,
                httplib::Response& res) {
    if (bodyBytes(req) > route.maxBodyBytes) {
        sendError(res, 413, "tooLarge", "The body is larger than this address takes");
        return;
    }
    // Each handler runs in one of a bounded number of slots; an event stream gives its slot back
    // when its handler returns, before the events start to flow.
    if (!server.takeHandlerSlot()) {
        sendError(res, 503, "busy", "The server is busy");
        return;
    }
    struct SlotReturn {
        StandInServer& server;
        ~SlotReturn() { server.returnHandlerSlot(); }
    } slotReturn{server};
    Call call(server, req, res, server.clock().nowMs());
    try {
        if (route.access == Access::signedIn) {
            call.caller = authenticate(call.store, req, call.now);
            if (!call.caller) {
                // Only this check answers 401: the app ends the session on it.
                refuse(401, "unauthorized", "Sign-in required");
            }
            call.me = call.caller->userId;
        }
        route.handler(call);
    } catch (const Refused& refused) {
        sendError(res, refused.status, refused.code, refused.message);
    }
}

}  // namespace tobrix::server
