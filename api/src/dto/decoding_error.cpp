/*
 * Builds the exception for JSON that does not fit a record, composing its what() text from the
 * same parts it stores.
 */
#include "api/src/dto/decoding_error.h"

namespace tobrix::api {

namespace {

// Record "FriendNet" with key "net" gives "FriendNet.net: message"; an empty key drops the dot.
std::string describe(const QString& record, const QString& key, const QString& message) {
    const QString where = key.isEmpty() ? record : record + QLatin1Char('.') + key;
    return (where + QLatin1String(": ") + message).toStdString();
}

}  // namespace

// The base class is initialized first, so describe reads the strings before the moves empty them.
DecodingError::DecodingError(QString record, QString key, QString message, core::Json object)
    : std::runtime_error(describe(record, key, message)),
      record_(std::move(record)),
      key_(std::move(key)),
      message_(std::move(message)),
      object_(std::move(object)) {}

}  // namespace tobrix::api
