#pragma once

#include <QString>

namespace tobrix::test {

// Tests write Arabic and Kurdish text inline as UTF-8 literals.
inline QString u(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace tobrix::test
