/*
 * Turns JSON into an optional whole number and back: integers are kept, fractions are cut, and
 * other JSON becomes an empty value written as null.
 */
#include "api/tests/dto/loose_number.h"

#include <QHash>
#include <cmath>

namespace tobrix::api {

LooseNumber LooseNumber::fromJson(const core::Json& json) {
    if (json.is_number_integer()) {
        return LooseNumber(json.get<qint64>());
    }
    if (json.is_number_float()) {
        // Cuts toward zero: 12.7 gives 12 and -12.7 gives -12.
        return LooseNumber(static_cast<qint64>(std::trunc(json.get<double>())));
    }
    return LooseNumber();
}

core::Json LooseNumber::toJson() const {
    return value_ ? core::Json(*value_) : core::Json(nullptr);
}

QString LooseNumber::toString() const {
    return value_ ? QString::number(*value_) : QStringLiteral("none");
}

size_t qHash(const LooseNumber& number, size_t seed) {
    return ::qHash(number.value().value_or(-1), seed);
}

}  // namespace tobrix::api
