#pragma once

#include <QByteArray>
#include <optional>

#include "api/src/dto/groups_records.h"

namespace tobrix::api {

// The group detail from the bytes of a successful answer ({"data": …}), exactly as
// GroupDetail::fromJson reads the parsed answer, failures included. A large group's activity runs
// to thousands of rows and megabytes, and every change in the group refetches it: its rows are
// read straight from the text into records, the names and labels they repeat shared, instead of
// through a JSON tree; the rest of the answer is read as before.
GroupDetail readGroupDetailAnswer(const QByteArray& body);

namespace detail {

// The direct reading on its own: nullopt whenever the text is anything but the plain shape the
// service writes (another key, a duplicate, a number with a fraction, broken UTF-8, …), which
// readGroupDetailAnswer then leaves to the tree reader.
std::optional<GroupDetail> readGroupDetailDirect(const QByteArray& body);

}  // namespace detail

}  // namespace tobrix::api
