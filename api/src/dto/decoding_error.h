#pragma once

#include <QString>
#include <stdexcept>

#include "core/src/util/json.h"

namespace tobrix::api {

// A service answer or a cached value that does not have the shape of the record asked for.
// Deliberately not an ApiError: the exchange succeeded, the content did not fit.
class DecodingError : public std::runtime_error {
  public:
    DecodingError(QString record, QString key, QString message, core::Json object = nullptr);

    // The record whose reader failed, the key it was reading (empty for the object itself),
    // what was wrong, and the JSON object that was being read.
    const QString& record() const { return record_; }
    const QString& key() const { return key_; }
    const QString& message() const { return message_; }
    const core::Json& object() const { return object_; }

  private:
    QString record_;
    QString key_;
    QString message_;
    core::Json object_;
};

}  // namespace tobrix::api
