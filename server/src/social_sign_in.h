#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tobrix::server {

// The claims of an id token this provider signs.
struct IdClaims {
    std::string iss;
    std::string aud;
    std::string sub;
    std::string email;
    std::string name;
    std::int64_t iat = 0;  // seconds since the epoch
    std::int64_t exp = 0;
    std::string jti;
};

// What an authorization code stands for until the token request redeems it.
struct PendingCode {
    std::string clientId;
    std::string redirectUri;
    std::string challenge;  // S256 of the client's verifier
    std::string email;
    std::string name;
    std::int64_t expiresMs = 0;
};

// A stand-in sign-in provider of the browser flow with a loopback redirect and PKCE: codes for
// the authorization page, id tokens (JWTs signed with an Ed25519 key made at start and kept only
// in memory) for the token endpoint, and their checks for /auth/google.
class SocialSignIn {
  public:
    static constexpr std::int64_t kCodeTtlMs = 60 * 1000;
    static constexpr std::int64_t kIdTokenTtlSeconds = 10 * 60;

    explicit SocialSignIn(std::string clientId);
    ~SocialSignIn();
    SocialSignIn(const SocialSignIn&) = delete;
    SocialSignIn& operator=(const SocialSignIn&) = delete;

    const std::string& clientId() const { return clientId_; }

    // A new single-use code.
    std::string issueCode(PendingCode pending);
    // The code's request, once: a second redemption, an unknown or an expired code give nothing.
    std::optional<PendingCode> redeem(const std::string& code, std::int64_t nowMs);

    std::string idToken(const std::string& issuer, const std::string& audience, const std::string& email,
                        const std::string& name, std::int64_t nowMs) const;
    // The claims of a token signed here for this issuer and audience, not expired at nowMs;
    // nothing otherwise. Reuse is checked by spend().
    std::optional<IdClaims> verify(const std::string& token, const std::string& issuer,
                                   const std::string& audience, std::int64_t nowMs) const;
    // Marks the token id used; false when it was used before.
    bool spend(const IdClaims& claims, std::int64_t nowMs);

  private:
    std::string clientId_;
    unsigned char publicKey_[32];
    unsigned char secretKey_[64];
    std::mutex mutex_;
    std::map<std::string, PendingCode> codes_;      // by the code's hash
    std::map<std::string, std::int64_t> spentIds_;  // jti -> expiry (seconds)
};

// The S256 challenge of a PKCE verifier: base64url of its SHA-256, without padding.
std::string pkceChallenge(const std::string& verifier);

}  // namespace tobrix::server
