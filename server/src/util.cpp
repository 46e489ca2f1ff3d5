/*
 * Turns values into the forms the server stores, compares or sends: time text, random tokens,
 * hashes, SQL and JSON fields, and e-mail addresses. Password work goes through two process-wide
 * semaphores, one per kind of caller, and a shared atomic counter. hashPassword and verifyPassword
 * take a turn for the length of one hash, and the inner helper expects its caller to hold one
 * already. canonicalEmail trims, normalizes and folds an address, then checks its characters and
 * scripts, and gives empty text for one it refuses.
 */
#include "server/src/util.h"

#include <sodium.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <semaphore>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tobrix::server {

// Splits the count into whole seconds and a rest, so 1700000000123 gives 2023-11-14T22:13:20.123Z.
// gmtime_r fills the local struct, where gmtime would share one buffer between threads.
std::string isoMillis(std::int64_t epochMs) {
    const std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
    const int millis = static_cast<int>(epochMs % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return buffer;
}

// The encoded length includes a closing NUL, which the resize to strlen drops: 32 bytes make a
// buffer of 44 and a token of 43 characters.
std::string randomToken(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    // sodium_memzero is not optimized away, as a plain fill just before the end of a buffer's life
    // may be.
    sodium_memzero(raw.data(), raw.size());
    return out;
}

// sodium_bin2hex writes a NUL after the digits, hence the extra byte that is cut off again: 16
// bytes give 32 characters.
std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string out(bytes * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    out.resize(bytes * 2);
    return out;
}

// randombytes_uniform draws each digit evenly, where a random byte modulo 10 would favour 0 to 5.
std::string randomDigits(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += static_cast<char>('0' + randombytes_uniform(10));
    }
    return out;
}

// The alphabet has 32 characters, so each one adds 5 random bits: a code of 8 carries 40.
std::string randomCode(std::size_t count) {
    static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
    }
    return out;
}

// Without key or salt the same secret always gives the same 64 hex characters, so a stored hash
// can be found by equality.
std::string secretHash(const std::string& secret) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    char hex[crypto_generichash_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

namespace {

// Each password check takes 64 MiB: only this many run at once, the others wait their turn.
constexpr std::ptrdiff_t kAnonymousHashes = 2;
constexpr std::ptrdiff_t kSignedInHashes = 1;

// Function statics make one pair of semaphores for the process. With both full, three hashes run
// at once, about 192 MiB at the normal cost.
std::counting_semaphore<>& hashTurns(Work work) {
    static std::counting_semaphore<> anonymous(kAnonymousHashes);
    static std::counting_semaphore<> signedIn(kSignedInHashes);
    return work == Work::anonymous ? anonymous : signedIn;
}

// Holds a turn for its scope, so it is given back when hashing throws too. Copying is off because
// a copy would release a turn it had not acquired.
struct HashTurn {
    explicit HashTurn(Work work) : turns(hashTurns(work)) { turns.acquire(); }
    ~HashTurn() { turns.release(); }
    std::counting_semaphore<>& turns;
    HashTurn(const HashTurn&) = delete;
    HashTurn& operator=(const HashTurn&) = delete;
};

std::atomic<std::uint64_t> hashesDone = 0;

// The caller must hold a HashTurn. The result is text that carries its own salt and cost, so
// verifying needs no other settings. The counter goes up first and so includes attempts that fail.
std::string hashWithoutTurn(const std::string& password) {
    ++hashesDone;
    char out[crypto_pwhash_STRBYTES];
    const bool light = lightPasswordHashes();
    if (crypto_pwhash_str(out, password.data(), password.size(),
                          light ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          light ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    return out;
}

// A hash of a secret nobody knows, checked in place of a missing one.
const std::string& standInHash() {
    // Made on first use; other threads that arrive meanwhile wait for it. If hashing throws, the
    // static stays unset and the next call tries again.
    static const std::string hash = [] {
        const HashTurn turn(Work::signedIn);
        return hashWithoutTurn(randomToken(32));
    }();
    return hash;
}

}  // namespace

std::string hashPassword(const std::string& password, Work work) {
    const HashTurn turn(work);
    return hashWithoutTurn(password);
}

bool verifyPassword(const std::string& hash, const std::string& password, Work work) {
    const std::string& checked = hash.empty() ? standInHash() : hash;
    const HashTurn turn(work);
    ++hashesDone;
    const bool matches = crypto_pwhash_str_verify(checked.c_str(), password.data(), password.size()) == 0;
    return matches && !hash.empty();
}

std::uint64_t passwordHashesDone() {
    return hashesDone;
}

bool lightPasswordHashes() {
    // The environment is read once, at the first call; later changes have no effect. Values other
    // than exactly "1" leave the normal cost.
    static const bool light = [] {
        const char* value = std::getenv("TOBRIX_LIGHT_PASSWORD_HASHES");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return light;
}

bool sameSecret(const std::string& a, const std::string& b) {
    // sodium_memcmp reads the same number of bytes from both sides, so the sizes must agree first.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// An absent key, a value of another type and a body that is not an object all give nullopt; hasKey
// tells whether the key was there.
std::optional<std::string> stringField(const Json& body, const char* key) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool hasKey(const Json& body, const char* key) {
    return body.is_object() && body.contains(key);
}

// Integers come out in decimal; null and other types become empty text. Use optText where null
// must stay distinct from empty.
std::string text(const SqlValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*i);
    }
    return {};
}

std::optional<std::string> optText(const SqlValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) {
        return std::nullopt;
    }
    return text(value);
}

// A double loses its fraction (2.9 gives 2); text and null read as 0.
std::int64_t integer(const SqlValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return static_cast<std::int64_t>(*d);
    }
    return 0;
}

SqlValue orNull(const std::optional<std::string>& value) {
    return value ? SqlValue(*value) : SqlValue(nullptr);
}

Json jsonOrNull(const SqlValue& value) {
    const auto t = optText(value);
    return t ? Json(*t) : Json(nullptr);
}

std::string trimmed(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    // The end stops at begin, so text made only of blanks comes out empty.
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::size_t utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Continuation bytes add nothing; the lead byte counts for the whole character. From 0xF0
        // on it starts a four-byte character, which UTF-16 writes as a surrogate pair: "aä€" is 3
        // units, an emoji such as U+1F600 is 2.
        if ((c & 0xC0) == 0x80) {
            continue;
        }
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool looksLikeEmail(const std::string& email) {
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) {
        return false;
    }
    const auto dot = email.find('.', at + 2);
    if (dot == std::string::npos || dot + 1 >= email.size()) {
        return false;
    }
    return std::none_of(email.begin(), email.end(),
                        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }) &&
           email.size() <= 254;
}

bool hasControlCharacter(const std::string& utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            // C1 controls are two bytes in UTF-8, 0xC2 and then 0x80 to 0x9F; 0xC2 0xA0, the
            // no-break space, is let through.
            return true;
        }
        // U+0080 to U+009F
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

namespace {

// Characters an address never holds: they are invisible, steer the direction of the text or
// control it, and would let two addresses that read the same reach two accounts.
bool refusedInAddress(UChar32 cp) {
    const auto category = u_charType(cp);
    return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || category == U_UNASSIGNED ||
           category == U_PRIVATE_USE_CHAR || category == U_SURROGATE || u_isUWhiteSpace(cp) ||
           u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(cp, UCHAR_BIDI_CONTROL);
}

// Scripts that are written together: Japanese and Chinese text with Latin, Korean with Han.
bool scriptsGoTogether(const std::set<UScriptCode>& scripts) {
    if (scripts.size() <= 1) {
        return true;
    }
    const std::vector<std::set<UScriptCode>> mixes{
        {USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA},
        {USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_BOPOMOFO},
        {USCRIPT_LATIN, USCRIPT_HAN, USCRIPT_HANGUL},
    };
    return std::any_of(mixes.begin(), mixes.end(), [&](const std::set<UScriptCode>& mix) {
        // std::includes needs both ranges sorted alike, which std::set ensures. Latin with
        // Hiragana fits the first mix; Latin with Cyrillic fits none.
        return std::includes(mix.begin(), mix.end(), scripts.begin(), scripts.end());
    });
}

// Each part of the address between dots, "@", "+", "-" and "_" keeps to one script.
bool partsKeepToOneScript(const icu::UnicodeString& address) {
    std::set<UScriptCode> scripts;
    // Steps by code point, so a surrogate pair is read as one character.
    for (int32_t i = 0; i < address.length(); i = address.moveIndex32(i, 1)) {
        const UChar32 cp = address.char32At(i);
        if (cp == '.' || cp == '@' || cp == '+' || cp == '-' || cp == '_') {
            if (!scriptsGoTogether(scripts)) {
                return false;
            }
            scripts.clear();
            continue;
        }
        UErrorCode error = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(cp, &error);
        // Digits and combining marks belong to no single script and do not count towards a mix.
        if (U_SUCCESS(error) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) {
            scripts.insert(script);
        }
    }
    // The last part has no separator after it, so it is checked here.
    return scriptsGoTogether(scripts);
}

}  // namespace

std::string canonicalEmail(const std::string& raw) {
    const std::string text = trimmed(raw);
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(error);
    if (U_FAILURE(error)) {
        return {};
    }
    const icu::UnicodeString given = icu::UnicodeString::fromUTF8(text);
    std::string check;
    given.toUTF8String(check);
    if (check != text) {
        return {};  // not UTF-8: the decoder put replacement characters in
    }
    for (int32_t i = 0; i < given.length(); i = given.moveIndex32(i, 1)) {
        if (refusedInAddress(given.char32At(i))) {
            return {};
        }
    }
    // Case folding can leave text unnormalized, so it is normalized again. ICU calls do nothing
    // once error holds a failure, which lets one check cover both.
    icu::UnicodeString folded = nfkc->normalize(given, error);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString address = nfkc->normalize(folded, error);
    if (U_FAILURE(error)) {
        return {};
    }
    // "example.test." is the same domain as "example.test".
    while (address.length() > 0 && address.charAt(address.length() - 1) == u'.') {
        address.truncate(address.length() - 1);
    }
    // Checked again because normalizing and folding may have put other characters in place of
    // those given.
    for (int32_t i = 0; i < address.length(); i = address.moveIndex32(i, 1)) {
        if (refusedInAddress(address.char32At(i))) {
            return {};
        }
    }
    if (!partsKeepToOneScript(address)) {
        return {};
    }
    std::string out;
    address.toUTF8String(out);
    return out;
}

std::string lowerAscii(std::string text) {
    // Bytes of multi-byte UTF-8 characters lie above "Z" or below "A" as chars and stay as they
    // are, whatever the locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

}  // namespace tobrix::server
