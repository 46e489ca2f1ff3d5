/*
 * Sends plain HTTP requests to a server on this machine and turns httplib's results into replies
 * that tests can inspect. JSON bodies are serialised and passed to the raw sender, which picks the
 * httplib call by method name. A request that gets no answer throws, while an HTTP error status is
 * returned like any other reply, so tests can check refusals.
 */
#include "server/tests/test_client.h"

#include <stdexcept>

namespace tobrix::server::testsupport {

namespace {
Reply toReply(const httplib::Result& result) {
    if (!result) {
        throw std::runtime_error("no answer from the server: " + httplib::to_string(result.error()));
    }
    return Reply{result->status, result->body, result->headers};
}

// An empty bearer adds no header, which is how a test makes a request without signing in.
httplib::Headers withBearer(httplib::Headers headers, const std::string& bearer) {
    if (!bearer.empty()) {
        headers.emplace("Authorization", "Bearer " + bearer);
    }
    return headers;
}
}  // namespace

// A body that is not valid JSON gives a null value instead of an error.
Json Reply::json() const {
    auto parsed = core::parseJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    return parsed ? *parsed : Json();
}

// Each level is checked before it is indexed, so replies without an error object, successful ones
// included, give an empty string.
std::string Reply::errorCode() const {
    const Json j = json();
    if (j.is_object() && j.contains("error") && j["error"].is_object() && j["error"].contains("code")) {
        return j["error"]["code"].get<std::string>();
    }
    return {};
}

TestClient::TestClient(const test::ServerProcess& server) : TestClient(server.port()) {}

TestClient::TestClient(int port) : client_("127.0.0.1", port) {
    // A slow answer may take up to 60 seconds before the read fails and toReply throws.
    client_.set_read_timeout(60, 0);
}

Reply TestClient::get(const std::string& path, const std::string& bearer, const httplib::Headers& headers) {
    return toReply(client_.Get(path.c_str(), withBearer(headers, bearer)));
}

Reply TestClient::send(const std::string& method, const std::string& path, const Json& body,
                       const std::string& bearer) {
    const QByteArray bytes = core::writeJson(body);
    // Passing the size keeps the body at its exact length without relying on a terminator.
    return sendRaw(method, path, std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
                   "application/json", bearer);
}

Reply TestClient::sendRaw(const std::string& method, const std::string& path, const std::string& body,
                          const std::string& contentType, const std::string& bearer) {
    const auto headers = withBearer({}, bearer);
    if (method == "POST") {
        return toReply(client_.Post(path.c_str(), headers, body, contentType.c_str()));
    }
    if (method == "PATCH") {
        return toReply(client_.Patch(path.c_str(), headers, body, contentType.c_str()));
    }
    if (method == "PUT") {
        return toReply(client_.Put(path.c_str(), headers, body, contentType.c_str()));
    }
    if (method == "DELETE") {
        return toReply(client_.Delete(path.c_str(), headers, body, contentType.c_str()));
    }
    // Method names are compared exactly, so "post" ends up here too, as does GET, which has its
    // own function.
    throw std::invalid_argument("unsupported method " + method);
}

Reply TestClient::upload(const std::string& path, const httplib::MultipartFormDataItems& items,
                         const std::string& bearer) {
    // httplib encodes the items as multipart form data and sets the matching content type itself.
    return toReply(client_.Post(path.c_str(), withBearer({}, bearer), items));
}

Session registerUser(TestClient& client, const std::string& email, const std::string& password,
                     const std::string& name) {
    Json body = Json::object();
    body["name"] = name;
    body["email"] = email;
    body["password"] = password;
    body["locale"] = "en";
    const Reply reply = client.send("POST", "/api/v1/auth/register", body);
    // Only 201 counts as success. Anything else throws with the server's answer in the message, so
    // a test does not go on without a session.
    if (reply.status != 201) {
        throw std::runtime_error("registration failed: " + reply.body);
    }
    const Json data = reply.data();
    return Session{data["user"]["id"].get<std::string>(), email, data["accessToken"].get<std::string>(),
                   data["refreshToken"].get<std::string>()};
}

}  // namespace tobrix::server::testsupport
