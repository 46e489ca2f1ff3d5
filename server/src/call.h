#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/src/dto/decoding_error.h"
#include "core/src/util/json.h"
#include "server/src/auth.h"
#include "server/src/refusal.h"
#include "server/src/stand_in_server.h"

namespace tobrix::server {

using core::Json;

// What answers a body that is not the record the route reads: by default 422 "invalid" with
// the reader's complaint; routes of the account side name their own code.
struct Mismatch {
    int status = 422;
    std::string code = "invalid";
    std::string message;  // empty: the reader's complaint
};

// One request as a handler sees it: the server, the signed-in caller (routes for anyone have
// none), the time of the request, and how to read the body and answer.
struct Call {
    Call(StandInServer& server, const httplib::Request& req, httplib::Response& res, std::int64_t now)
        : server(server), store(server.store()), req(req), res(res), now(now) {}

    StandInServer& server;
    Store& store;
    const httplib::Request& req;
    httplib::Response& res;
    std::optional<Caller> caller;
    std::string me;  // the caller's user id; empty for anyone
    const std::int64_t now;

    // The path's i-th capture of the route pattern.
    std::string param(std::size_t i) const { return req.matches[static_cast<int>(i)]; }

    // The body read as the record R with the app's own reader. A body that is not a JSON object
    // is 400 "invalidBody"; one that does not fit R answers as mismatch says.
    template <class R>
    R body(const Mismatch& mismatch = {}) const {
        const Json& json = objectBody();
        try {
            return R::fromJson(json);
        } catch (const api::DecodingError& error) {
            refuseMismatch(mismatch, error);
        }
    }
    // Whether the body is a JSON object with this key (null values included).
    bool bodyHas(const char* key) const { return objectBody().contains(key); }
    // As body(), but nothing when the request has no body at all.
    template <class R>
    std::optional<R> bodyIfAny(const Mismatch& mismatch = {}) const {
        if (req.body.empty()) {
            return std::nullopt;
        }
        return body<R>(mismatch);
    }

    // A file's bytes: all of them (200), or the one range the request asks for (206). A range
    // past the end, or more than one, is 416 with "bytes */size".
    void sendFile(std::string bytes, const std::string& mime) const;

    // {"data": data} with the status.
    void reply(Json data, int status = 200) const;
    // {"data": {"ok": true}}.
    void ok(int status = 200) const;
    // {"data": {"id": id}}: 201 when the creation is new, 200 for a repeat of the same client id.
    void created(const std::string& id, bool fresh) const;

    void publish(const std::vector<std::string>& userIds, const ChangeEvent& event) const;

  private:
    // Parsed once, on first use.
    const Json& objectBody() const;
    mutable std::optional<Json> parsed_;
    [[noreturn]] static void refuseMismatch(const Mismatch& mismatch, const api::DecodingError& error);
};

// Who may call a route: anyone, or only with a valid bearer token (401 otherwise).
enum class Access { anyone, signedIn };

enum class Method { get, post, put, patch, del };

using Handler = void (*)(Call&);

// A body may be this large unless its route says otherwise: every JSON body of the service is far
// smaller, and a route that takes a file names its own limit.
inline constexpr std::size_t kMaxJsonBodyBytes = 1024 * 1024;

// One row of the route table: a regular expression over the whole path, its handler, and the
// largest body it reads (413 beyond it).
struct Route {
    Method method;
    const char* pattern;
    Access access;
    Handler handler;
    std::size_t maxBodyBytes = kMaxJsonBodyBytes;
};

// The size of a request's body: what was read of it, what it declared, or its multipart files.
std::size_t bodyBytes(const httplib::Request& req);

// Checks the access, runs the handler and answers a refusal it throws; the same for every route.
void serveRoute(StandInServer& server, const Route& route, const httplib::Request& req,
                httplib::Response& res);

// Texts of the records as the store keeps them.
inline std::string utf8(const QString& text) {
    return text.toStdString();
}
inline std::optional<std::string> utf8(const std::optional<QString>& text) {
    return text ? std::optional(text->toStdString()) : std::nullopt;
}

}  // namespace tobrix::server
