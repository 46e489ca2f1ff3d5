/*
 * Derives what the expense sheet displays from the form, the strings and the query state, without
 * changing any of them. The results are snapshots, so callers must ask again after the form
 * changes. payerChips and payerChipsSignature belong together: the second condenses the chips into
 * text that can be compared cheaply.
 */
#include "features/expense/src/state/expense_sheet_state.h"

#include "core/src/format/currency.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::expense {

QString moneyCode(const QString& currency) {
    return currency.size() == 3 ? currency : QStringLiteral("XXX");
}

QString personLabel(const l10n::Strings& s, const ExpenseForm& form, const Participant& member) {
    // A member without a user id is shown by name, whoever is signed in.
    return member.userId && *member.userId == form.myId() ? s.commonYou() : member.name;
}

QString optionalLabel(const l10n::Strings& s, const QString& label) {
    return label + QStringLiteral(" (") + s.commonOptional() + QLatin1Char(')');
}

QString amountLabel(const l10n::Strings& s, const QString& currency) {
    return s.commonAmount() + QStringLiteral(" (") + core::currencySymbol(currency) + QLatin1Char(')');
}

QList<PayerChip> payerChips(const l10n::Strings& s, const ExpenseForm& form) {
    QList<PayerChip> chips;
    const QList<Participant> payers = form.payers();
    bool known = false;
    for (const Participant& member : payers) {
        // A member without a user id never equals the payer here, because an empty optional
        // differs from any string.
        known = known || member.userId == form.payerId();
    }
    if (!known) {
        QString name;
        if (form.payerId() == form.myId()) {
            name = s.commonYou();
        } else if (form.editing() && !form.editing()->paidByName.isEmpty()) {
            name = form.editing()->paidByName;
        } else {
            name = QStringLiteral("?");
        }
        // This extra chip goes first and can't be selected; its name serves as both label and
        // avatar text.
        chips.append({form.payerId(), name, name, false});
    }
    for (const Participant& member : payers) {
        // The dereference relies on payers() returning only members that have a user id.
        chips.append({*member.userId, personLabel(s, form, member), member.name, true});
    }
    return chips;
}

QString payerChipsSignature(const QList<PayerChip>& chips) {
    QString signature;
    for (const PayerChip& chip : chips) {
        // Control characters end each part, so id "a" with label "bc" doesn't read the same as id
        // "ab" with label "c".
        signature += chip.id + QChar(0x1F) + chip.label + QChar(0x1E);
    }
    return signature;
}

QString splitSubtitle(const l10n::Strings& s, const ExpenseForm& form) {
    if (!form.membersLoaded()) {
        return s.commonLoading();
    }
    const int count = static_cast<int>(form.checkedList().size());
    return form.equalSplit() ? s.expensesSplitEqualCount(count) : s.expensesSplitCustomCount(count);
}

bool offersSplitRest(std::optional<ExpenseIssue> issue) {
    // With no issue the optional is empty, each comparison is false, and nothing is offered.
    return issue == ExpenseIssue::lockedOver || issue == ExpenseIssue::sharesShort ||
           issue == ExpenseIssue::sharesOver;
}

SplitTotal splitTotal(const ExpenseForm& form) {
    SplitTotal total;
    total.sum = form.splitSum();
    total.amount = form.amountCents();
    // Shares of 400 and 600 balance an amount of 1000. Zero against zero matches too, but doesn't
    // count as balanced.
    total.balanced = total.sum == total.amount && total.amount > 0;
    return total;
}

QString addPersonLabel(const l10n::Strings& s, bool online) {
    return online ? s.expensesAddPerson()
                  : s.expensesAddPerson() + QStringLiteral(" \u00B7 ") + s.commonNeedsInternet();
}

QStringList expenseCurrencyOptions(const QString& formCurrency, const QString& userCurrencies) {
    const QStringList mine = core::parseCurrencies(userCurrencies);
    QStringList options;
    // With EUR and GBP in the user's list, a form in USD gives USD, EUR, GBP; a form in GBP leaves
    // the list's order alone.
    if (!mine.contains(formCurrency)) {
        options.append(formCurrency);
    }
    options.append(mine);
    return options;
}

bool groupFailed(const data::QueryState<api::GroupDetail>& state) {
    // Data already held keeps this false even if a later fetch fails, and a running retry does so
    // too.
    return !state.hasData && !state.fetching && (state.status == data::QueryStatus::error || state.paused);
}

}  // namespace tobrix::expense
