#pragma once

#include <QString>
#include <QStringList>

// Small ECMAScript text rules used by the date, title and avatar rules. Kept in their own
// namespace so they never clash with the money rules' public reading functions.
namespace tobrix::core::ecma {

// White space and line terminators as ECMAScript's trim and "\s" see them.
bool isSpace(char16_t c);
QString trim(const QString& text);
// Splits at runs of white space, dropping empty words.
QStringList words(const QString& text);
// ECMAScript's Number(text): NaN when the text does not read.
double toNumber(const QString& text);

}  // namespace tobrix::core::ecma
