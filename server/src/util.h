#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/src/util/json.h"
#include "server/src/store.h"

namespace tobrix::server {

using core::Json;

// ISO 8601 UTC with milliseconds, the wire notation of every date-time.
std::string isoMillis(std::int64_t epochMs);

// Cryptographic randomness: url-safe text carrying `bytes` random bytes, and digit or code texts.
std::string randomToken(std::size_t bytes = 32);
std::string randomHex(std::size_t bytes);
std::string randomDigits(std::size_t count);
// Invitation codes: capitals and digits without the look-alikes 0, O, 1, I.
std::string randomCode(std::size_t count);

// Tokens and codes are stored only as this keyed-free hash (hex of BLAKE2b-256).
std::string secretHash(const std::string& secret);

// Who asks for a password hash: anonymous callers (sign-in, registration, reset) and signed-in
// ones take turns of their own, so a flood of the first never delays the second.
enum class Work { anonymous, signedIn };

// Salted, memory-hard password hashes (libsodium crypto_pwhash_str, Argon2id); two are made or
// checked at a time for anonymous callers and one for signed-in ones. An empty hash (no password)
// never matches, after as long a check as any.
std::string hashPassword(const std::string& password, Work work);
bool verifyPassword(const std::string& hash, const std::string& password, Work work);
// Password hashes made or checked since the process started.
std::uint64_t passwordHashesDone();
// True when TOBRIX_LIGHT_PASSWORD_HASHES=1 is in the environment: new hashes are still Argon2id,
// at libsodium's smallest cost (a few kilobytes, one pass) instead of 64 MiB. For test runs, which
// make thousands; a hash keeps its own cost, so accounts made either way sign in under both.
bool lightPasswordHashes();

// Compares two secrets without leaking where they differ.
bool sameSecret(const std::string& a, const std::string& b);

// Field readers for request bodies.
std::optional<std::string> stringField(const Json& body, const char* key);
bool hasKey(const Json& body, const char* key);

// Column readers for rows of Store::query.
std::string text(const SqlValue& value);
std::optional<std::string> optText(const SqlValue& value);
std::int64_t integer(const SqlValue& value);
SqlValue orNull(const std::optional<std::string>& value);
Json jsonOrNull(const SqlValue& value);

// UTF-8 trimming of ASCII blanks, and length in UTF-16 units as the client counts text.
std::string trimmed(const std::string& text);
std::size_t utf16Length(const std::string& utf8);

bool looksLikeEmail(const std::string& email);
// The one form under which an e-mail address is kept and looked up: trimmed, in Unicode
// compatibility form with full case folding (so "Äna", "äna" and fullwidth letters are one
// address), without trailing dots on the domain. Empty when the address holds control, invisible
// or direction characters or a part that mixes scripts (a Cyrillic "а" among Latin letters), or is
// not UTF-8.
std::string canonicalEmail(const std::string& raw);
// Whether UTF-8 text holds a control character (C0, DEL or C1), such as U+0000, which would cut
// the text short wherever it is read as a C string.
bool hasControlCharacter(const std::string& utf8);
std::string lowerAscii(std::string text);

}  // namespace tobrix::server
