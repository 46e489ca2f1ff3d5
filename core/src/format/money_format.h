#pragma once

#include <QString>
#include <QtGlobal>
#include <concepts>

#include "core/src/format/number_locale.h"

namespace tobrix::core {

// A money text cut for large displays: prefix and grouped whole part, decimal sign and
// decimals (empty when they are all zeros or the currency has none), suffix.
struct MoneyParts {
    QString head;
    QString fraction;
    QString tail;

    friend bool operator==(const MoneyParts&, const MoneyParts&) = default;
    QString toString() const;
};

// The full money text, e.g. "€1,234.56" in English, "1.234,56 €" in German.
// Throws ArgumentError (name "currency") when the code is not three ASCII letters; text-drawing
// callers must catch it and fall back to the raw code.
QString formatMoney(qint64 cents, const QString& localeTag, const QString& currency = QStringLiteral("EUR"));

// formatMoney cut into three parts. Throws ArgumentError like formatMoney.
MoneyParts formatMoneyParts(qint64 cents, const QString& currency, const QString& localeTag);

// The grouped plain number with the currency's decimals and no symbol.
QString formatAmount(qint64 cents, const QString& currency, const QString& localeTag);

// The plain, ungrouped number that pre-fills an editable amount field. Whole main units use the
// currency's decimals, anything else two decimals.
QString formatAmountInput(qint64 cents, const QString& currency, const QString& localeTag);
// Same for a value that may carry a fraction of a cent; NaN and the infinities count as 0.
QString formatAmountInput(double cents, const QString& currency, const QString& localeTag);
// Other integer types read as whole cents (keeps int literals from being ambiguous).
template <std::integral T>
requires(!std::same_as<T, qint64>) QString
    formatAmountInput(T cents, const QString& currency, const QString& localeTag) {
    return formatAmountInput(static_cast<qint64>(cents), currency, localeTag);
}

namespace detail {

struct Rounded {
    QString whole;     // digits without sign
    QString fraction;  // `digits` digits, empty for 0
    bool negative = false;
};

// Cents to main units with 0 or 2 decimals. Integers round half away from zero; doubles go
// through their shortest decimal form and round half up on the first dropped digit.
Rounded rounded(qint64 cents, int digits);
Rounded rounded(double cents, int digits);

// Digits with a separator before every group of three from the right.
QString groupDigits(const QString& digits, const QString& separator);

QString plainNumber(qint64 cents, int digits, const NumberLocale& locale, bool grouping);
QString plainNumber(double cents, int digits, const NumberLocale& locale, bool grouping);

// True for the space, currency signs and other symbols: no space is needed between such a
// symbol and the number.
bool isSymbolOrSpace(char32_t codePoint);

struct FormattedMoney {
    QString head;
    QString decimal;
    QString fraction;  // digits only
    QString tail;
};

// Throws ArgumentError when the code is not three ASCII letters.
FormattedMoney formatCurrency(qint64 cents, const QString& code, const QString& localeTag);

}  // namespace detail

}  // namespace tobrix::core
