#pragma once

// Readers of a queued group expense: the creation body read back from the outbox, where every
// value is read defensively because it was stored as JSON.

#include <QString>
#include <functional>

#include "core/src/util/json.h"
#include "features/expense/public/expense_model.h"

namespace tobrix::data {
struct OutboxItem;
}

namespace tobrix::expense {

// Amounts read from stored JSON: a number gives its whole part, truncated toward zero; any other
// value, and a number outside the 64-bit range, gives 0.
qint64 _cents(const core::Json& value);

// Whether the queued item is a group expense: its body's "groupId" is a text.
bool isGroupEntry(const data::OutboxItem& item);

// The stored "splits" as shares by member ref: "userId", else "e:" and the lower-cased
// "inviteEmail"; other elements are skipped, and a later share of a ref replaces an earlier one.
RefMap<qint64> queuedShares(const core::Json& splits);

// What the sheet reopens a queued group expense with.
struct QueuedGroupExpense {
    QString id;  // the client id, kept when the sheet saves
    QString groupId;
    QString currency;
    ExpensePrefill prefill;

    friend bool operator==(const QueuedGroupExpense&, const QueuedGroupExpense&) = default;
};

// Rebuilds the sheet's values from a queued creation body. A description that equals the
// category's label (it was filled in from it on saving) opens as an empty field again.
// categoryLabel: category key to its translated label; localDay: instant text to the local
// calendar day (today when unreadable).
QueuedGroupExpense queuedGroupExpense(const QString& id, const core::Json& body,
                                      const std::function<QString(const QString&)>& categoryLabel,
                                      const std::function<QString(const QString&)>& localDay);

}  // namespace tobrix::expense
