#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/src/util/json_object.h"

namespace tobrix::core {

// Wire JSON keeps object keys in the order they were written or read; members are found through a
// hash index, so reading an object costs time linear in its size.
using Json = nlohmann::basic_json<IndexedOrderedMap>;

// Replaces every malformed UTF-8 sequence with U+FFFD.
std::string repairUtf8(const QByteArray& bytes);

// Parses bytes as JSON after repairing UTF-8; nullopt for a syntax error (or empty input).
std::optional<Json> parseJson(const QByteArray& bytes);

// Compact JSON text; strings that are not valid UTF-8 are written with U+FFFD.
QByteArray writeJson(const Json& value);

inline QString toQString(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string toStdString(const QString& text) {
    return text.toStdString();
}

}  // namespace tobrix::core
