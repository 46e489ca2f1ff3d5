#pragma once

// The groups and friends a new expense can be recorded for, and the currency it starts in.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "features/expense/public/expense_prefs.h"

namespace tobrix::expense {

// One group of the picker.
struct GroupChoice {
    api::GroupSummary group;

    ExpenseTarget target() const { return {TargetKind::group, group.id()}; }
    QString name() const { return group.name(); }
};

// One friend of the picker, as the friends answer lists them by currency.
struct FriendChoice {
    api::FriendCurrencyBalance row;

    ExpenseTarget target() const { return {TargetKind::friend_, row.id()}; }
    QString name() const { return row.name(); }
};

// One line of the picker.
using TargetChoice = std::variant<GroupChoice, FriendChoice>;

ExpenseTarget targetOf(const TargetChoice& choice);
QString nameOf(const TargetChoice& choice);

struct TargetChoices {
    QList<FriendChoice> friends;
    QList<GroupChoice> groups;
    QList<TargetChoice> recent;  // in recent order; archived and vanished targets left out
};

// The active groups and friends in the given order, and the recent targets among them.
TargetChoices targetChoices(const QList<api::FriendCurrencyBalance>& friends,
                            const QList<api::GroupSummary>& groups, const QList<ExpenseTarget>& recent);

// The preferred currency, else the last used one, else the user's first, else "EUR" (empty texts
// count as absent).
QString defaultExpenseCurrency(const QStringList& userCurrencies, const std::optional<QString>& last,
                               const std::optional<QString>& preferred);

// A friend's expense opens in the currency of the largest open balance with the friend, else in
// the currency of the latest entry with them, else as defaultExpenseCurrency says.
QString friendExpenseCurrency(const api::FriendCurrencyBalance& row, const QStringList& userCurrencies,
                              const std::optional<QString>& last);

}  // namespace tobrix::expense
