#pragma once

#include <QString>

namespace tobrix::core {

// A random (version 4) UUID as 36 lower-case characters, e.g. "1b4e28ba-2fa1-4d2e-883f-0016d3cca427".
QString uuidV4();

}  // namespace tobrix::core
