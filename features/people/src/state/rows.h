#pragma once

#include <QList>
#include <exception>

#include "core/src/util/json.h"

namespace tobrix::people::detail {

// The readable objects of a cached list, in order: a value that is not a list gives no rows, and
// an element that is not an object or does not read is skipped.
template <typename Row>
QList<Row> readRows(const core::Json& list) {
    QList<Row> rows;
    if (!list.is_array()) {
        return rows;
    }
    for (const core::Json& element : list) {
        if (!element.is_object()) {
            continue;
        }
        try {
            rows.append(Row::fromJson(element));
        } catch (const std::exception&) {
            // One bad row never spoils the list.
        }
    }
    return rows;
}

// The value under key, or null when the object has none.
inline const core::Json& member(const core::Json& object, const char* key) {
    static const core::Json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

}  // namespace tobrix::people::detail
