#pragma once

// What the facade's operations share: the result shapes, and small helpers for bodies and paths.
// Kept apart from tobrix_api.h so the callers of the facade do not see them.

#include <QCoroTask>
#include <QList>
#include <initializer_list>
#include <string>
#include <utility>

#include "api/src/tobrix_api.h"
#include "core/src/util/json.h"

namespace tobrix::api::shapes {

namespace methods {
inline const QString kGet = QStringLiteral("GET");
inline const QString kPost = QStringLiteral("POST");
inline const QString kPatch = QStringLiteral("PATCH");
inline const QString kPut = QStringLiteral("PUT");
inline const QString kDelete = QStringLiteral("DELETE");
inline constexpr bool kAnonymous = true;
}  // namespace methods

// An object answer read with the record's reader.
template <class R>
QCoro::Task<R> object(QCoro::Task<core::Json> pending) {
    const core::Json answer = co_await std::move(pending);
    co_return R::fromJson(requireObject(answer));
}

// A list answer, each element read with the record's reader.
template <class R>
QCoro::Task<QList<R>> list(QCoro::Task<core::Json> pending) {
    const core::Json answer = co_await std::move(pending);
    co_return readList<R>(answer, &R::fromJson);
}

// Done when the service answered with success; the answer is not read.
QCoro::Task<> none(QCoro::Task<core::Json> pending);

// A JSON object with these keys in this order.
core::Json body(std::initializer_list<std::pair<const char*, core::Json>> members);

// An id as one path segment: "/" inside it stays inside the segment.
QString seg(const QString& id);

inline core::Json text(const QString& value) {
    return value.toStdString();
}
inline core::Json textOrNull(const std::optional<QString>& value) {
    return value ? text(*value) : core::Json(nullptr);
}

}  // namespace tobrix::api::shapes
