/*
 * Reads an event's data as JSON and picks out its text fields, treating a missing, non-text or
 * empty value alike as absent. Among the fields, only an absent type rejects the message.
 */
#include "api/src/realtime/realtime_message.h"

#include "core/src/util/json.h"

namespace tobrix::api {

namespace {
std::optional<QString> nonEmptyText(const core::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    QString text = core::toQString(it->get<std::string>());
    return text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text));
}
}  // namespace

std::optional<RealtimeMessage> RealtimeMessage::tryParse(const QString& data) {
    const auto json = core::parseJson(data.toUtf8());
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    auto type = nonEmptyText(*json, "type");
    if (!type) {
        return std::nullopt;
    }
    // With type "x", groupId 7 and walletId "", the message is accepted and both ids are nullopt;
    // other keys are ignored.
    return RealtimeMessage{*type,
                           nonEmptyText(*json, "groupId"),
                           nonEmptyText(*json, "walletId"),
                           nonEmptyText(*json, "actorId"),
                           nonEmptyText(*json, "entityKind"),
                           nonEmptyText(*json, "entityId")};
}

}  // namespace tobrix::api
