/*
 * Turns a scan result into values for the form, keeping only those that pass a check. Currency is
 * settled before the amount, because the amount text is formatted for it. A field that fails stays
 * unset and does not stop the others.
 */
#include "features/receipts/public/scan_fill.h"

#include <QRegularExpression>

#include "core/src/format/js_number.h"
#include "core/src/format/money_format.h"

namespace tobrix::receipts {

ScanFill scanFillOf(const std::optional<ScanResult>& result, const QStringList& currencies,
                    const QString& language) {
    ScanFill fill;
    if (!result) {
        return fill;
    }
    if (result->merchant) {
        const QString merchant = core::jsTrim(*result->merchant);
        if (!merchant.isEmpty()) {
            fill.merchant = merchant;
        }
    }
    if (result->currency && currencies.contains(*result->currency)) {
        fill.currency = result->currency;
    }
    static const QRegularExpression isoDay(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}"));
    if (result->date && isoDay.match(*result->date).hasMatch()) {
        // The pattern is tied to the start only, so 2024-05-17T10:30:00Z gives 2024-05-17.
        fill.day = result->date->left(10);
    }
    if (result->amountCents && *result->amountCents >= 1) {
        // This fallback only shapes the text; fill.currency stays unset.
        const QString currency =
            fill.currency.value_or(currencies.isEmpty() ? QStringLiteral("EUR") : currencies.first());
        fill.amountText = core::formatAmountInput(*result->amountCents, currency, language);
    }
    // A currency alone does not count as a find.
    fill.found = fill.merchant || fill.amountText || fill.day;
    return fill;
}

}  // namespace tobrix::receipts
