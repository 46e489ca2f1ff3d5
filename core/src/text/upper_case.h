#pragma once

#include <QString>

namespace tobrix::core {

// Upper-cases like ECMAScript's String.prototype.toUpperCase (Unicode 16.0 default full mapping,
// no language rules). Lone surrogates stay as they are.
QString jsToUpperCase(const QString& text);

// How many code points take the full-mapping path (exposed for tests).
int upperCaseTableSize();

}  // namespace tobrix::core
