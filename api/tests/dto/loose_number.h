#pragma once

#include <QString>
#include <optional>

#include "core/src/util/json.h"

namespace tobrix::api {

// A hand-written field type: takes any JSON value and keeps it only when it is a number.
class LooseNumber {
  public:
    explicit LooseNumber(std::optional<qint64> value = std::nullopt) : value_(value) {}

    static LooseNumber fromJson(const core::Json& json);
    core::Json toJson() const;
    QString toString() const;
    bool operator==(const LooseNumber& other) const = default;

    std::optional<qint64> value() const { return value_; }

  private:
    std::optional<qint64> value_;
};

size_t qHash(const LooseNumber& number, size_t seed = 0);

}  // namespace tobrix::api
