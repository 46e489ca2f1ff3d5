#pragma once

// What the group expense sheet shows, as plain values built from the form and the strings: the
// payer chips, the split's subtitle and total, the labels that depend on the currency or the
// connection, and the currency choices. No widget here; the views paint these.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "api/src/dto/groups_records.h"
#include "data/src/query/query_client.h"
#include "features/expense/public/expense_model.h"
#include "features/expense/src/state/expense_form.h"

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::expense {

// Money widgets refuse codes that are not three letters; a queued body may carry anything.
QString moneyCode(const QString& currency);

// The name a member goes by in the sheet: "You" for the signed-in user.
QString personLabel(const l10n::Strings& s, const ExpenseForm& form, const Participant& member);

// A field's label with "(optional)" after it.
QString optionalLabel(const l10n::Strings& s, const QString& label);

// "Amount (€)".
QString amountLabel(const l10n::Strings& s, const QString& currency);

// One chip of the payer picker; an unknown payer's chip cannot be picked.
struct PayerChip {
    QString id;
    QString label;
    QString avatar;
    bool selectable = true;

    friend bool operator==(const PayerChip&, const PayerChip&) = default;
};

// The payer chips: the payer first when no member with an account is the payer (named "You", by
// the stored name of an edit, or "?"), then every member with an account.
QList<PayerChip> payerChips(const l10n::Strings& s, const ExpenseForm& form);

// What the chips were made for: equal signatures need no new chips.
QString payerChipsSignature(const QList<PayerChip>& chips);

// The line under the split's title: loading, or how many share equally or not.
QString splitSubtitle(const l10n::Strings& s, const ExpenseForm& form);

// Whether the issue line offers to share the rest equally again.
bool offersSplitRest(std::optional<ExpenseIssue> issue);

// The split editor's total: what the shares add up to, against the amount.
struct SplitTotal {
    qint64 sum = 0;
    qint64 amount = 0;
    bool balanced = false;  // the shares add up to an amount above zero
};
SplitTotal splitTotal(const ExpenseForm& form);

// The add-person control's label, which says when it needs a connection.
QString addPersonLabel(const l10n::Strings& s, bool online);

// The currency chips: the form's currency first when the user's list lacks it, then that list.
QStringList expenseCurrencyOptions(const QString& formCurrency, const QString& userCurrencies);

// No data and no fetch on its way: the load failed, or waits for a connection. The state
// delivered before the first fetch starts is still loading.
bool groupFailed(const data::QueryState<api::GroupDetail>& state);

}  // namespace tobrix::expense
