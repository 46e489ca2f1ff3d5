#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tobrix::core {

// The typed text reduced to ASCII digits, "." and "," with at most one leading "-".
// Arabic-Indic and extended Arabic-Indic digits become ASCII digits, the Arabic decimal and
// group signs become "." and ",", U+2212 counts as a minus; a minus after the first digit or
// separator is dropped.
QString normalizeAmountInput(const QString& text);

// Reads typed or pasted text as a non-negative number of cents. The last "." or "," is the
// decimal sign, every other one a group sign; anything but ASCII digits, separators and "-" is
// ignored. Negative amounts, malformed text and amounts above 2^53 - 1 cents give nothing.
std::optional<qint64> parseAmountToCents(const QString& text);

// The state of an editable text field: text, selection (base and extent, -1 when none) and
// the composing region of an input method (-1 when none).
struct TextEditValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    friend bool operator==(const TextEditValue&, const TextEditValue&) = default;
};

// Keeps amount fields to digits and separators while the user types. Stateless.
class AmountInputFormatter {
  public:
    // The value the field shows after an edit from oldValue to newValue: newValue unchanged when
    // it is already clean, else the cleaned text with a collapsed caret where the user's caret was.
    TextEditValue formatEditUpdate(const TextEditValue& oldValue, const TextEditValue& newValue) const;
};

}  // namespace tobrix::core
