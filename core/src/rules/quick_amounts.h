#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace tobrix::core {

enum class AmountDirection { give, get };

// One amount the user entered before in the same place.
struct AmountSample {
    qint64 amountCents = 0;
    QString currency;
    qint64 atMs = 0;  // 0 when the entry's date does not read
    bool mine = false;
    std::optional<AmountDirection> direction;
};

// Up to three amount chips in cents, ascending: learned from the user's own samples (most
// frequent, then most recent), then the service's suggestions, then the currency's round amounts.
QList<qint64> quickAmountChips(const QString& currency, std::optional<AmountDirection> direction,
                               const std::optional<QList<qint64>>& serverAmounts,
                               const QList<AmountSample>& samples);

// The decimals a chip shows: 2 when the cents have a fraction and the currency has decimals, else 0.
int chipDigits(qint64 cents, const QString& currency);

// The text a tapped chip writes into the amount field (no grouping, e.g. "15" or "15,50").
QString quickAmountInputValue(qint64 cents, const QString& currency, const QString& localeTag);

// The label of a chip, written like every other amount: "€12.50", "€20" (no zero decimals),
// "12,50 €" in German. A code that is not three letters follows the number as it is.
QString quickAmountLabel(qint64 cents, const QString& currency, const QString& localeTag);

// Whether the amount field's text reads as exactly this chip's amount.
bool isQuickAmountActive(const QString& fieldText, qint64 cents);

// Five round amounts of the currency (code compared upper-cased), in main units.
QList<qint64> quickAmountsFor(const QString& currency);

// The currency of an ISO 3166 alpha-2 country (compared upper-cased); "EUR" when unknown or empty.
QString currencyForCountry(const QString& country);

}  // namespace tobrix::core
