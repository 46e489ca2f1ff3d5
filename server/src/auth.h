#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/src/util/json.h"
#include "server/src/store.h"

namespace tobrix::server {

using core::Json;

// Token lifetimes. Access tokens are short-lived; a refresh token is spent by its first use.
inline constexpr std::int64_t kAccessTtlMs = 15LL * 60 * 1000;
inline constexpr std::int64_t kRefreshTtlMs = 30LL * 24 * 60 * 60 * 1000;

struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
};

// The signed-in caller of a bearer route.
struct Caller {
    std::string userId;
    std::string role;
    std::string family;  // the sign-in session the access token belongs to
    // The superadmin who opened this session as the user ("open as"); nothing for the user's own.
    std::optional<std::string> impersonatedBy;
};

// Starts a new session (a token family) for the user.
TokenPair startSession(Store& store, const std::string& userId, std::int64_t nowMs);
// Issues the next pair of an existing family.
TokenPair issuePair(Store& store, const std::string& userId, const std::string& family, std::int64_t nowMs);
// Spends a refresh token: the next pair, or nullopt when it is unknown, expired or already spent.
// A spent token presented again revokes its whole family.
std::optional<TokenPair> rotate(Store& store, const std::string& refreshToken, std::int64_t nowMs);
void revokeFamily(Store& store, const std::string& family);
void revokeUserSessions(Store& store, const std::string& userId, const std::string& exceptFamily = {});

// The caller of "Authorization: Bearer <token>"; nothing when the token is missing, unknown or
// expired (the route guard answers 401 then).
std::optional<Caller> authenticate(Store& store, const httplib::Request& req, std::int64_t nowMs);

// The user as the client reads it, every key in the client's order ("onboardedAt" always present).
std::optional<Json> userJson(Store& store, const std::string& userId);
// {"accessToken", "refreshToken", "expiresIn", "role", "user"}.
Json authResponse(Store& store, const std::string& userId, const TokenPair& tokens);

}  // namespace tobrix::server
