#include "core/src/util/json.h"

namespace tobrix::core {

std::string repairUtf8(const QByteArray& bytes) {
    // QString's UTF-8 decoder replaces malformed sequences with U+FFFD.
    return QString::fromUtf8(bytes).toStdString();
}

namespace {

// Arrays and objects nested deeper than this are refused like a syntax error: copying, writing
// or comparing such a value recurses once per level, and outside input of a few hundred
// kilobytes could otherwise exhaust the stack. Numbers out of range are refused too.
constexpr int kMaxJsonDepth = 512;

// Whether arrays and objects nest deeper than limit anywhere in the text (strings skipped).
bool nestsDeeperThan(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::optional<Json> parseJson(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    const std::string text = repairUtf8(bytes);
    if (nestsDeeperThan(text, kMaxJsonDepth)) {
        return std::nullopt;
    }
    try {
        Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) {
            return std::nullopt;
        }
        return value;
    } catch (const Json::exception&) {
        return std::nullopt;  // e.g. a number out of range, which the library throws for anyway
    }
}

QByteArray writeJson(const Json& value) {
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tobrix::core
