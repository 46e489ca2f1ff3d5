#pragma once

#include <QString>
#include <QStringList>

namespace tobrix::core {

// ECMAScript white space and line terminators: 9-13, 32, 160, 5760, 8192-8202, 8232, 8233,
// 8239, 8287, 12288, 65279 (UTF-16 code units).
bool isJsWhiteSpace(char16_t unit);

// The text without ECMAScript white space at both ends.
QString jsTrim(const QString& text);

// Splits at runs of ECMAScript white space, dropping empty words (like split(/\s+/) after a trim).
QStringList jsWords(const QString& text);

// ECMAScript's string-to-number conversion: decimal and exponent forms with an optional sign,
// 0x/0o/0b literals without a sign, "Infinity" with an optional sign; empty text gives 0;
// anything else gives NaN.
double jsNumber(const QString& text);

}  // namespace tobrix::core
