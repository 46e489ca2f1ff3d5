#pragma once

#include <string>

namespace tobrix::server {

// The one way a route says no: thrown from anywhere below a handler (hooks included) and
// answered by the route guard as {"error": {"code", "message"}} with the status.
struct Refused {
    int status;
    std::string code;
    std::string message;
};

[[noreturn]] void refuse(int status, const std::string& code, const std::string& message);
// 404 "notFound".
[[noreturn]] void notFound();
// 422 "invalid".
[[noreturn]] void invalid(const std::string& message);

}  // namespace tobrix::server
