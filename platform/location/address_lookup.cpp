/*
 * Turns the geocoder's JSON answers into suggestions or a display name, and gives the value types
 * their text and hash. Unusable input yields an empty list or none and not an error, so callers
 * cannot tell a malformed answer from one without results.
 */
#include "platform/location/address_lookup.h"

#include <QHashFunctions>

#include "core/src/util/json.h"

namespace tobrix::platform {

namespace {

constexpr qsizetype kMostSuggestions = 5;

// A string is kept as it is and null gives an empty text; other values go through their JSON form,
// so the number 123 becomes "123".
QString placeIdText(const core::Json& value) {
    if (value.is_string()) {
        return core::toQString(value.get<std::string>());
    }
    if (value.is_null()) {
        return QString();
    }
    return core::toQString(value.dump());
}

}  // namespace

QString AddressSuggestion::toString() const {
    return QStringLiteral("AddressSuggestion(") + placeId + QStringLiteral(", ") + displayName +
           QLatin1Char(')');
}

// Covers the same two fields as the equality operator, so equal suggestions hash alike.
size_t qHash(const AddressSuggestion& suggestion, size_t seed) noexcept {
    return qHashMulti(seed, suggestion.placeId, suggestion.displayName);
}

QString Position::toString() const {
    return QStringLiteral("Position(") + QString::number(lat, 'g', 10) + QStringLiteral(", ") +
           QString::number(lon, 'g', 10) + QLatin1Char(')');
}

LookupError::LookupError(Kind kind, int status, const QString& message)
    : std::runtime_error(message.toStdString()), kind_(kind), status_(status) {}

QList<AddressSuggestion> suggestionsFromAnswer(const QByteArray& body) {
    QList<AddressSuggestion> out;
    const auto json = core::parseJson(body);
    if (!json || !json->is_array()) {
        return out;
    }
    for (const core::Json& element : *json) {
        // Counts kept suggestions, not elements seen: with two nameless elements among seven, the
        // other five are still returned.
        if (out.size() == kMostSuggestions) {
            break;
        }
        if (!element.is_object()) {
            continue;
        }
        const auto name = element.find("display_name");
        if (name == element.end() || !name->is_string()) {
            continue;
        }
        const auto id = element.find("place_id");
        // A missing id does not drop the suggestion, it only leaves the id empty.
        out.append(AddressSuggestion{id == element.end() ? QString() : placeIdText(*id),
                                     core::toQString(name->get<std::string>())});
    }
    return out;
}

std::optional<QString> displayNameFromAnswer(const QByteArray& body) {
    const auto json = core::parseJson(body);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const auto name = json->find("display_name");
    // An empty name counts as no address here, while a suggestion may carry one.
    if (name == json->end() || !name->is_string() || name->get<std::string>().empty()) {
        return std::nullopt;
    }
    return core::toQString(name->get<std::string>());
}

}  // namespace tobrix::platform
