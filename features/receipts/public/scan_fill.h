#pragma once
// What a receipt's text reading can fill into the new-expense sheet.

#include <QString>
#include <QStringList>
#include <optional>

#include "features/receipts/public/receipt_writes.h"

namespace tobrix::receipts {

struct ScanFill {
    std::optional<QString> merchant;
    std::optional<QString> amountText;  // for an editable amount field
    std::optional<QString> day;         // ISO calendar date
    std::optional<QString> currency;    // one of the user's
    bool found = false;                 // a merchant, an amount or a day; a currency alone is not

    friend bool operator==(const ScanFill&, const ScanFill&) = default;
};

// `currencies` is the user's list, `language` the language code the amount is written for.
ScanFill scanFillOf(const std::optional<ScanResult>& result, const QStringList& currencies,
                    const QString& language);

}  // namespace tobrix::receipts
