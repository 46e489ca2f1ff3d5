/*
 * Issues and checks the two credentials of the sign-in flow. issueCode stores a request under a
 * one-time code, redeem gives it back, idToken signs the claims, verify checks a token that comes
 * back, and spend marks it used. The mutex guards the pending codes and spent ids; the key pair is
 * set in the constructor and only read afterwards, so signing and verifying take no lock. Because
 * each object makes its own pair, a token signed by an earlier one no longer verifies.
 */
#include "server/src/social_sign_in.h"

#include <sodium.h>

#include <QByteArray>
#include <cstring>

#include "core/src/util/json.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

using core::Json;

std::string base64url(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length counts the closing NUL, which must not end up in the token: 32 bytes need
    // a buffer of 44 and give 43 characters.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::string> fromBase64url(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, libsodium stops at the first foreign character and still
    // reports success. Comparing end with the end of the text is what refuses such input. Decoding
    // never lengthens, so a buffer of the text's size is enough.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// A claim that is missing or of another type becomes an empty string here and 0 in numberClaim.
// verify refuses an empty jti and an exp of 0, but an empty name or sub goes through.
std::string stringClaim(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t numberClaim(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

}  // namespace

std::string pkceChallenge(const std::string& verifier) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64url(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

SocialSignIn::SocialSignIn(std::string clientId) : clientId_(std::move(clientId)) {
    crypto_sign_keypair(publicKey_, secretKey_);
}

SocialSignIn::~SocialSignIn() {
    sodium_memzero(secretKey_, sizeof secretKey_);
}

std::string SocialSignIn::issueCode(PendingCode pending) {
    const std::string code = randomToken(32);
    // Works the current time back from the expiry, so the caller must set expiresMs to now plus
    // kCodeTtlMs. An expiry of 160000 gives 100000, and codes that expired by then are dropped.
    const std::int64_t now = pending.expiresMs - kCodeTtlMs;
    std::lock_guard lock(mutex_);
    std::erase_if(codes_, [&](const auto& entry) { return entry.second.expiresMs <= now; });
    // Only the hash of the code is kept; redeem hashes what it receives to find the entry.
    codes_[secretHash(code)] = std::move(pending);
    return code;
}

std::optional<PendingCode> SocialSignIn::redeem(const std::string& code, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    const auto it = codes_.find(secretHash(code));
    if (it == codes_.end()) {
        return std::nullopt;
    }
    PendingCode pending = std::move(it->second);
    codes_.erase(it);  // spent by its first use, whatever comes of it
    if (pending.expiresMs <= nowMs) {
        return std::nullopt;
    }
    // The client, redirect address and challenge are returned unchecked; comparing them with the
    // token request is up to the caller.
    return pending;
}

std::string SocialSignIn::idToken(const std::string& issuer, const std::string& audience,
                                  const std::string& email, const std::string& name,
                                  std::int64_t nowMs) const {
    Json header = Json::object();
    header["alg"] = "EdDSA";
    header["typ"] = "JWT";
    const std::int64_t now = nowMs / 1000;
    Json claims = Json::object();
    claims["iss"] = issuer;
    claims["aud"] = audience;
    claims["sub"] = secretHash("sub:" + lowerAscii(email)).substr(0, 24);
    claims["email"] = email;
    claims["name"] = name;
    claims["iat"] = now;
    claims["exp"] = now + kIdTokenTtlSeconds;
    claims["jti"] = randomHex(16);
    const std::string signingInput = base64url(header.dump()) + "." + base64url(claims.dump());
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(signingInput.data()),
                         signingInput.size(), secretKey_);
    return signingInput + "." +
           base64url(std::string(reinterpret_cast<const char*>(signature), sizeof signature));
}

std::optional<IdClaims> SocialSignIn::verify(const std::string& token, const std::string& issuer,
                                             const std::string& audience, std::int64_t nowMs) const {
    const auto firstDot = token.find('.');
    const auto lastDot = token.rfind('.');
    // Equal positions mean a single dot. With more than two dots the middle part contains one, and
    // fromBase64url refuses it below.
    if (token.size() > 8192 || firstDot == std::string::npos || lastDot == firstDot) {
        return std::nullopt;
    }
    const std::string signingInput = token.substr(0, lastDot);
    const auto signature = fromBase64url(token.substr(lastDot + 1));
    // The size is tested first because the verification reads a fixed crypto_sign_BYTES from the
    // signature.
    if (!signature || signature->size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                    reinterpret_cast<const unsigned char*>(signingInput.data()),
                                    signingInput.size(), publicKey_) != 0) {
        return std::nullopt;
    }
    // Signed here, so the parts are ours; they are still read with care.
    const auto header = fromBase64url(token.substr(0, firstDot));
    const auto payload = fromBase64url(token.substr(firstDot + 1, lastDot - firstDot - 1));
    const auto headerJson = header ? core::parseJson(QByteArray::fromStdString(*header)) : std::nullopt;
    const auto json = payload ? core::parseJson(QByteArray::fromStdString(*payload)) : std::nullopt;
    if (!headerJson || !headerJson->is_object() || stringClaim(*headerJson, "alg") != "EdDSA" || !json ||
        !json->is_object()) {
        return std::nullopt;
    }
    IdClaims claims{stringClaim(*json, "iss"),   stringClaim(*json, "aud"),  stringClaim(*json, "sub"),
                    stringClaim(*json, "email"), stringClaim(*json, "name"), numberClaim(*json, "iat"),
                    numberClaim(*json, "exp"),   stringClaim(*json, "jti")};
    // exp is in seconds and nowMs in milliseconds. A token issued at 1000 s expires at 1600 s and
    // is refused from exactly 1600000 ms on.
    if (claims.iss != issuer || claims.aud != audience || claims.exp * 1000 <= nowMs || claims.jti.empty() ||
        !looksLikeEmail(claims.email)) {
        return std::nullopt;
    }
    return claims;
}

bool SocialSignIn::spend(const IdClaims& claims, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    // Expired ids can be forgotten because verify already refuses their tokens; this keeps the map
    // small. emplace leaves an existing id alone and reports false, which marks a reuse. Call this
    // only with claims that verify returned.
    std::erase_if(spentIds_, [&](const auto& entry) { return entry.second * 1000 <= nowMs; });
    return spentIds_.emplace(claims.jti, claims.exp).second;
}

}  // namespace tobrix::server
