#include "core/src/util/json.h"

#include <QByteArrayView>

namespace tobrix::core {

std::string repairUtf8(const QByteArray& bytes) {
    // QString's UTF-8 decoder replaces malformed sequences with U+FFFD.
    return QString::fromUtf8(bytes).toStdString();
}

std::optional<Json> parseJson(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    // Nearly every text is valid UTF-8 and is parsed where it lies; only a broken one is copied
    // and repaired first.
    Json value = QByteArrayView(bytes).isValidUtf8()
                     ? Json::parse(bytes.cbegin(), bytes.cend(), nullptr, /*allow_exceptions=*/false)
                     : Json::parse(repairUtf8(bytes), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

QByteArray writeJson(const Json& value) {
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tobrix::core
