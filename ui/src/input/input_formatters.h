#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "l10n/src/engine/latin_digits.h"

namespace tobrix::ui {

// What a text field holds while it is edited: text, selection and an input method's composing
// range, in UTF-16 code units (-1 for none).
using TextEditingValue = l10n::TextEditingValue;

// Turns an edit (old value, new value) into the value the field shows. Formatters run in a chain,
// each given the previous one's result as its new value.
using TextInputFormatter =
    std::function<TextEditingValue(const TextEditingValue& oldValue, const TextEditingValue& newValue)>;
using TextInputFormatters = std::vector<TextInputFormatter>;

// Runs the chain in order. An empty chain gives the new value unchanged.
TextEditingValue applyFormatters(const TextInputFormatters& chain, const TextEditingValue& oldValue,
                                 const TextEditingValue& newValue);

// The length limit of text fields, in UTF-16 code units. Never splits a grapheme cluster (a
// surrogate pair, a letter with its marks, an emoji sequence): a cluster stays whole or goes whole.
class Utf16LengthLimitFormatter {
  public:
    explicit Utf16LengthLimitFormatter(int maxLength) : maxLength_(maxLength) {}

    int maxLength() const { return maxLength_; }
    TextEditingValue format(const TextEditingValue& oldValue, const TextEditingValue& newValue) const;
    // The longest prefix of whole grapheme clusters at most maxLength units long.
    static QString truncate(const QString& text, int maxLength);

    operator TextInputFormatter() const;  // NOLINT: used as a chain element

  private:
    int maxLength_;
};

// Keeps what cannot belong in a typed text out of a field, whatever was pasted: unpaired surrogate
// halves, control characters, the explicit bidirectional embeddings, overrides and isolates (which
// would reorder how the text shows elsewhere) and non-characters. In a single-line field line and
// paragraph breaks and tabs become spaces; a multi-line field keeps line breaks (CR LF and CR become
// LF) and tabs. Direction marks (LRM, RLM, ALM) and joiners stay: people type them.
TextInputFormatter inputHygieneFormatter(bool multiLine);
QString cleanTypedText(const QString& text, bool multiLine);

// The core rule sets as chain elements.
TextInputFormatter amountInputFormatter();
TextInputFormatter latinDigitsFormatter(const l10n::LatinDigitsInputFormatter& formatter);

}  // namespace tobrix::ui
