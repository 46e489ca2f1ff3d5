/*
 * Turns a service error code into an ErrorMessage and prints such messages as text; an absent
 * code, or one other than notOwn, yields nothing.
 */
#include "core/src/text/error_message.h"

#include <QStringList>

namespace tobrix::core {

QString ErrorMessage::toString() const {
    QString values = QStringLiteral("null");
    if (values_) {
        QStringList pairs;
        // QMap iterates in ascending key order, so equal values print the same text.
        for (auto it = values_->cbegin(); it != values_->cend(); ++it) {
            pairs.append(it.key() + QStringLiteral(": ") + it.value());
        }
        values = '{' + pairs.join(QStringLiteral(", ")) + '}';
    }
    return QStringLiteral("ErrorMessage(") + key_ + QStringLiteral(", ") + values + ')';
}

std::optional<ErrorMessage> apiErrorMessage(const std::optional<QString>& apiErrorCode) {
    if (apiErrorCode && *apiErrorCode == QLatin1String("notOwn")) {
        return ErrorMessage(QStringLiteral("notOwn"));
    }
    return std::nullopt;
}

}  // namespace tobrix::core
