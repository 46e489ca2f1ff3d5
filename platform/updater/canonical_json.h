#pragma once

#include <string>

#include "core/src/util/json.h"

namespace tobrix::updater {

// The one text a JSON value signs as: no whitespace, object members ordered by their keys in
// UTF-16 code units, integers only (|n| <= 2^53-1), minimal string escapes. Throws FormatError
// "not a safe integer" or "not canonical JSON" for values without such a form. UTF-8.
std::string canonicalJson(const core::Json& value);

}  // namespace tobrix::updater
