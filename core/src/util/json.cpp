#include "core/src/util/json.h"

#include <QByteArrayView>
#include <string_view>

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
bool nestsDeeperThan(std::string_view text, int limit) {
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
    // Nearly every text is valid UTF-8 and is read where it lies; only a broken one is copied and
    // repaired first.
    const bool valid = QByteArrayView(bytes).isValidUtf8();
    const std::string repaired = valid ? std::string() : repairUtf8(bytes);
    const std::string_view text =
        valid ? std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))
              : std::string_view(repaired);
    if (nestsDeeperThan(text, kMaxJsonDepth)) {
        return std::nullopt;
    }
    try {
        Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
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
