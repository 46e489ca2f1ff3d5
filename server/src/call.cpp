/*
 * Runs a route's handler for an HTTP request and gives handlers their common ways of reading the
 * body and answering. serveRoute checks the body size, takes a handler slot, signs the caller in
 * where the route asks for it, and then calls the handler with a Call. Handlers answer through the
 * Call's reply methods or sendFile, or break off with refuse, whose exception serveRoute turns
 * into an error response. Files can be sent in part, as the Range header asks.
 */
#include "server/src/call.h"

#include <algorithm>
#include <cstdint>

#include "server/src/envelope.h"
#include "server/src/handlers.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <variant>

namespace tobrix::server {

// Leaves by throwing, so code after a call does not run; objectBody relies on this when it
// dereferences its result. Callers must be running under serveRoute's catch.
void refuse(int status, const std::string& code, const std::string& message) {
    throw Refused{status, code, message};
}

void notFound() {
    refuse(404, "notFound", "Not found");
}

void invalid(const std::string& message) {
    refuse(422, "invalid", message);
}

// Parses on the first call and keeps the result in parsed_, so later calls return the same object.
// A refused body leaves parsed_ empty.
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

// A message set in the mismatch wins over the decoder's. Otherwise the decoder's complaint is
// sent, prefixed with the key when there is one: key "name" gives "name: " and the complaint.
void Call::refuseMismatch(const Mismatch& mismatch, const api::DecodingError& error) {
    if (!mismatch.message.empty()) {
        refuse(mismatch.status, mismatch.code, mismatch.message);
    }
    const std::string complaint = error.message().toStdString();
    refuse(mismatch.status, mismatch.code,
           error.key().isEmpty() ? complaint : error.key().toStdString() + ": " + complaint);
}

namespace {

struct ByteRange {
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive
};

// Eighteen digits always fit 64 bits, so stoull cannot overflow. The digit check also keeps out
// signs and spaces, which stoull would accept.
std::optional<std::size_t> digits(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoull(text));
}

// What "Range" asks of a body of this size: nothing (the whole body; also for a header that is
// not a byte range), one range, or -1 when it cannot be served.
std::variant<std::monostate, ByteRange, int> askedRange(const std::string& header, std::size_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (header.rfind(kUnit, 0) != 0) {
        return std::monostate{};
    }
    std::string spec = header.substr(kUnit.size());
    std::erase_if(spec, [](char ch) { return ch == ' ' || ch == '\t'; });
    // One range or none: a list of ranges could ask for the body many times over.
    if (spec.find(',') != std::string::npos) {
        return -1;
    }
    const auto dash = spec.find('-');
    if (dash == std::string::npos) {
        return std::monostate{};
    }
    const std::string head = spec.substr(0, dash);
    const std::string tail = spec.substr(dash + 1);
    if (head.empty()) {
        const auto count = digits(tail);  // "-N": the last N bytes
        if (!count) {
            return std::monostate{};
        }
        if (*count == 0 || size == 0) {
            return -1;
        }
        // With size 1000, "-200" gives 800 to 999; "-5000" is cut to the size and gives 0 to 999.
        return ByteRange{size - std::min(*count, size), size - 1};
    }
    const auto first = digits(head);
    // An open end such as "500-" becomes SIZE_MAX, which passes the order check and is clamped to
    // the last byte below.
    const auto last = tail.empty() ? std::optional<std::size_t>(SIZE_MAX) : digits(tail);
    if (!first || !last || *last < *first) {
        return std::monostate{};
    }
    // This also catches an empty body, so size - 1 below cannot wrap around.
    if (*first >= size) {
        return -1;
    }
    return ByteRange{*first, std::min(*last, size - 1)};
}

}  // namespace

void Call::sendFile(std::string bytes, const std::string& mime) const {
    res.set_header("Accept-Ranges", "bytes");
    const std::size_t size = bytes.size();
    const auto range = askedRange(req.get_header_value("Range"), size);
    if (std::holds_alternative<int>(range)) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    if (const auto* part = std::get_if<ByteRange>(&range)) {
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(part->first) + "-" +
                                            std::to_string(part->last) + "/" + std::to_string(size));
        // Both ends are inclusive, hence the + 1: 800 to 999 is 200 bytes. The header above needs
        // the full size, taken before this cut.
        bytes = bytes.substr(part->first, part->last - part->first + 1);
    } else {
        res.status = 200;
    }
    res.set_content(std::move(bytes), mime);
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

// Takes the largest of the body, the declared length and the sum of the multipart parts, since
// httplib puts multipart content in files and not in body.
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
    const TurnKind kind = route.handler == &refresh        ? TurnKind::refresh
                          : route.access == Access::anyone ? TurnKind::anonymous
                                                           : TurnKind::signedIn;
    if (!server.takeHandlerSlot(kind, req.remote_addr)) {
        res.set_header("Retry-After", "1");
        sendError(res, 503, "busy", "The server is busy");
        return;
    }
    // Declared only once a slot is held, so the busy exit returns none. The destructor gives it
    // back on every later exit, including exceptions other than Refused, which pass through. The
    // address is a reference into req.
    struct SlotReturn {
        StandInServer& server;
        TurnKind kind;
        const std::string& address;
        ~SlotReturn() { server.returnHandlerSlot(kind, address); }
    } slotReturn{server, kind, req.remote_addr};
    Call call(server, req, res, server.clock().nowMs());
    try {
        // Done inside the try so that the 401 takes the same path as a handler's refusal. On other
        // routes caller is not set here.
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
