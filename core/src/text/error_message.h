#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <optional>

namespace tobrix::core {

// A service error that has a message of its own: the message key after "errors." and the values
// of its placeholders.
class ErrorMessage {
  public:
    using Values = QMap<QString, QString>;

    explicit ErrorMessage(QString key, std::optional<Values> values = std::nullopt)
        : key_(std::move(key)), values_(std::move(values)) {}

    const QString& key() const { return key_; }
    const std::optional<Values>& values() const { return values_; }

    friend bool operator==(const ErrorMessage& a, const ErrorMessage& b) {
        return a.key_ == b.key_ && a.values_ == b.values_;
    }
    friend size_t qHash(const ErrorMessage& m, size_t seed = 0) {
        size_t h = qHash(m.key_, seed);
        if (m.values_) {
            for (auto it = m.values_->cbegin(); it != m.values_->cend(); ++it) {
                h = qHashMulti(h, it.key(), it.value());
            }
        } else {
            h = qHashMulti(h, -1);
        }
        return h;
    }
    // "ErrorMessage(key, null)" or "ErrorMessage(key, {name: value, …})".
    QString toString() const;

  private:
    QString key_;
    std::optional<Values> values_;
};

// The message of a failed service call: `apiErrorCode` is the ApiError's code, or nothing when
// the failure was not an ApiError. Only "notOwn" has a message of its own.
std::optional<ErrorMessage> apiErrorMessage(const std::optional<QString>& apiErrorCode);

}  // namespace tobrix::core
