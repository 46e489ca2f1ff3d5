#pragma once

#include <httplib.h>

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "core/src/util/json.h"
#include "testing/server_process.h"

namespace tobrix::server::testsupport {

using core::Json;

struct Reply {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    Json json() const;
    Json data() const { return json()["data"]; }
    std::string errorCode() const;
};

// A loopback HTTP client for the stand-in server under test, with an optional bearer token.
class TestClient {
  public:
    explicit TestClient(const test::ServerProcess& server);
    // A server in this process, by its port.
    explicit TestClient(int port);

    Reply get(const std::string& path, const std::string& bearer = {}, const httplib::Headers& headers = {});
    Reply send(const std::string& method, const std::string& path, const Json& body,
               const std::string& bearer = {});
    Reply sendRaw(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& contentType, const std::string& bearer = {});
    Reply upload(const std::string& path, const httplib::MultipartFormDataItems& items,
                 const std::string& bearer);

    httplib::Client& raw() { return client_; }

  private:
    httplib::Client client_;
};

struct Session {
    std::string userId;
    std::string email;
    std::string access;
    std::string refresh;
};

// Registers a new account and gives its first session.
Session registerUser(TestClient& client, const std::string& email,
                     const std::string& password = "correct horse", const std::string& name = "Ana");

// A JSON object from key/value pairs, in the order given.
inline Json object(std::initializer_list<std::pair<const char*, Json>> members) {
    Json out = Json::object();
    for (const auto& [key, value] : members) {
        out[key] = value;
    }
    return out;
}

}  // namespace tobrix::server::testsupport
