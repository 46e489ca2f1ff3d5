/*
 * Writes a JSON value as its canonical text, so that equal values give the same bytes.
 * canonicalJson() starts with an empty string, and write() appends to it recursively, going one
 * level deeper for each nested array or object. Strings and keys are first decoded by
 * codePoints(), which serves both the escaping in writeString() and the key order from
 * utf16Units(). A value without a canonical form throws FormatError from wherever it is met, and
 * the partly written text is discarded with the local string.
 */
#include "platform/updater/canonical_json.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/src/util/text_codes.h"
#include "platform/updater/format_error.h"

namespace tobrix::updater {
namespace {

constexpr std::uint64_t kMaxSafeInteger = 9007199254740991ULL;  // 2^53 - 1

// The replace handler matters here: the value may hold malformed UTF-8, and a strict dump would
// throw the library's own error instead of FormatError.
[[noreturn]] void notCanonical(const core::Json& value) {
    throw FormatError(
        QStringLiteral("not canonical JSON"),
        QString::fromStdString(value.dump(-1, ' ', false, core::Json::error_handler_t::replace)));
}

// Code points of UTF-8 text. Encoded surrogates (U+D800..U+DFFF) are let through as themselves:
// a text may carry a lone one, and it is then written as an escape. Malformed bytes give none.
std::optional<std::vector<char32_t>> codePoints(const std::string& text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        // The lead byte sets how many bytes follow and which of its bits count. C0 and C1 could
        // only begin overlong two-byte forms and F5 and up would exceed U+10FFFF, so they fall
        // through to the refusal, as does a stray continuation byte.
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // Refuses a sequence cut off by the end of the text before its bytes are read.
        if (i + static_cast<std::size_t>(extra) >= text.size()) {
            return std::nullopt;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // Each continuation byte adds six bits. For E2 82 AC, cp goes from 2 to 0x82 to
            // 0x20AC.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms and values past U+10FFFF are malformed.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return std::nullopt;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Gives the sort key of a member name. The owner is the object holding the name and serves only as
// the source text of the error.
std::u16string utf16Units(const std::string& text, const core::Json& owner) {
    const auto cps = codePoints(text);
    if (!cps) {
        notCanonical(owner);
    }
    std::u16string units;
    units.reserve(cps->size());
    for (char32_t cp : *cps) {
        if (cp < 0x10000) {
            units.push_back(static_cast<char16_t>(cp));
        } else {
            // Splits into a surrogate pair: U+1F600 leaves v = 0xF600, giving D83D and DE00.
            const char32_t v = cp - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return units;
}

void appendHex4(std::string& out, unsigned value) {
    static const char* digits = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += digits[(value >> shift) & 0xF];
    }
}

void writeString(std::string& out, const std::string& text, const core::Json& owner) {
    const auto cps = codePoints(text);
    if (!cps) {
        notCanonical(owner);
    }
    out += '"';
    for (char32_t cp : *cps) {
        switch (cp) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\b':
                out += "\\b";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\f':
                out += "\\f";
                break;
            case U'\r':
                out += "\\r";
                break;
            default:
                if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    appendHex4(out, static_cast<unsigned>(cp));
                } else {
                    core::appendUtf8(out, cp);
                }
        }
    }
    out += '"';
}

void write(std::string& out, const core::Json& value) {
    switch (value.type()) {
        case core::Json::value_t::null:
            out += "null";
            return;
        case core::Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case core::Json::value_t::number_integer: {
            const auto n = value.get<std::int64_t>();
            // Adding 1 before negating avoids overflow: the smallest int64 has no positive
            // counterpart in the signed type. For n = -5 this gives 4 + 1 = 5.
            const std::uint64_t magnitude =
                n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
            if (magnitude > kMaxSafeInteger) {
                throw FormatError(QStringLiteral("not a safe integer"), QString::number(n));
            }
            out += std::to_string(n);
            return;
        }
        case core::Json::value_t::number_unsigned: {
            const auto n = value.get<std::uint64_t>();
            if (n > kMaxSafeInteger) {
                throw FormatError(QStringLiteral("not a safe integer"), QString::number(n));
            }
            out += std::to_string(n);
            return;
        }
        case core::Json::value_t::string:
            writeString(out, value.get_ref<const std::string&>(), value);
            return;
        case core::Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                write(out, element);
            }
            out += ']';
            return;
        }
        case core::Json::value_t::object: {
            // Each member keeps its value beside its key: looking it up again would make the
            // loop quadratic in the members.
            struct Member {
                std::u16string units;
                // Points into the object being written, which stays unchanged during the call, so
                // keys and values need no copy.
                const std::string* key;
                const core::Json* value;
            };
            std::vector<Member> members;
            members.reserve(value.size());
            for (auto it = value.begin(); it != value.end(); ++it) {
                members.push_back(Member{utf16Units(it.key(), value), &it.key(), &it.value()});
            }
            // UTF-16 order differs from UTF-8 byte order above U+FFFF: U+1F600 starts with D83D
            // and sorts before U+FF5E, although its code point is larger.
            std::sort(members.begin(), members.end(),
                      [](const Member& a, const Member& b) { return a.units < b.units; });
            out += '{';
            bool first = true;
            for (const Member& member : members) {
                if (!first) {
                    out += ',';
                }
                first = false;
                writeString(out, *member.key, value);
                out += ':';
                write(out, *member.value);
            }
            out += '}';
            return;
        }
        // A number stored as floating point lands here even when it is whole, so 1.0 is refused
        // rather than written as 1.
        default:  // fractions, exponents, binary, discarded
            notCanonical(value);
    }
}

}  // namespace

std::string canonicalJson(const core::Json& value) {
    std::string out;
    write(out, value);
    return out;
}

}  // namespace tobrix::updater
