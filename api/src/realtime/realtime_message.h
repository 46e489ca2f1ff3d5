#pragma once

#include <QString>
#include <optional>

namespace tobrix::api {

// One change announced on the event stream. Every field but type is either non-empty or absent.
struct RealtimeMessage {
    QString type;
    std::optional<QString> groupId;
    std::optional<QString> walletId;
    std::optional<QString> actorId;
    std::optional<QString> entityKind;
    std::optional<QString> entityId;

    bool operator==(const RealtimeMessage&) const = default;
    QString toString() const { return QStringLiteral("RealtimeMessage(%1)").arg(type); }

    // The message in an event's data; nothing when the data is not a JSON object with a text "type".
    static std::optional<RealtimeMessage> tryParse(const QString& data);
};

}  // namespace tobrix::api
