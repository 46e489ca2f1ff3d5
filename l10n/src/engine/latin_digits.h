#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tobrix::l10n {

// Arabic-Indic and Extended Arabic-Indic digits and the Arabic decimal and thousands separators
// become their Latin counterparts; everything else is kept.
QString toLatinDigits(const QString& text);

// An integer in Latin digits with "," between groups of three.
QString groupDigits(qint64 value);

// The state of a text field an input formatter sees: offsets in UTF-16 code units, -1 for none.
struct TextEditingValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    bool operator==(const TextEditingValue&) const = default;
};

// Keeps typed and pasted numbers in Latin digits, optionally digits only, and keeps the caret where
// the user was.
class LatinDigitsInputFormatter {
  public:
    constexpr LatinDigitsInputFormatter() = default;
    constexpr LatinDigitsInputFormatter(bool digitsOnly, bool allowNegative, std::optional<int> maxLength)
        : digitsOnly_(digitsOnly), allowNegative_(allowNegative), maxLength_(maxLength) {}

    bool digitsOnly() const { return digitsOnly_; }
    bool allowNegative() const { return allowNegative_; }
    std::optional<int> maxLength() const { return maxLength_; }

    // The old value is not consulted; an unchanged text comes back as the very same value.
    TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                      const TextEditingValue& newValue) const;
    QString clean(const QString& text) const;

  private:
    bool digitsOnly_ = false;
    bool allowNegative_ = false;
    std::optional<int> maxLength_;
};

}  // namespace tobrix::l10n
