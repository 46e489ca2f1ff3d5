#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tobrix::core {

// One row of the currency table.
struct Currency {
    QString code;
    QString symbol;
    QString name;

    friend bool operator==(const Currency&, const Currency&) = default;
};

// The 61 known currencies, in the order the settings screen lists them.
const QList<Currency>& currencies();

// The row whose code is exactly `code` (case-sensitive), or nullptr.
const Currency* findCurrency(const QString& code);

// 0 for the fourteen currencies shown without decimals (code compared upper-cased), else 2.
int currencyFractionDigits(const QString& code);

// Known codes from a comma-separated list, upper-cased, each once, in first-seen order;
// ["EUR"] when none qualifies. A null text counts as empty.
QStringList parseCurrencies(const QString& text);

// The table's symbol for exactly this code (case-sensitive), else the code itself.
QString currencySymbol(const QString& code);

}  // namespace tobrix::core
