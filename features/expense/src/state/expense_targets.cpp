/*
 * Builds the lists from which an expense's target is picked, and chooses the currency a new
 * expense starts in. targetChoices drops archived groups and friends first, then resolves the
 * recent targets against what is left. friendExpenseCurrency orders a friend's balances and hands
 * the first one's currency to defaultExpenseCurrency, which holds the order of fallbacks.
 */
#include "features/expense/public/expense_targets.h"

#include "features/settle/public/settle_model.h"

namespace tobrix::expense {

ExpenseTarget targetOf(const TargetChoice& choice) {
    return std::visit([](const auto& c) { return c.target(); }, choice);
}

QString nameOf(const TargetChoice& choice) {
    return std::visit([](const auto& c) { return c.name(); }, choice);
}

TargetChoices targetChoices(const QList<api::FriendCurrencyBalance>& friends,
                            const QList<api::GroupSummary>& groups, const QList<ExpenseTarget>& recent) {
    TargetChoices out;
    for (const api::GroupSummary& group : groups) {
        if (!group.archived()) {
            out.groups.append(GroupChoice{group});
        }
    }
    for (const api::FriendCurrencyBalance& row : friends) {
        if (!row.archived().value_or(false)) {
            out.friends.append(FriendChoice{row});
        }
    }
    // Indexed from the filtered lists, so a recent target that is archived or no longer listed
    // finds no entry and is dropped. The contains check lets the first of two choices with the
    // same target win.
    QHash<ExpenseTarget, TargetChoice> byTarget;
    for (const GroupChoice& choice : out.groups) {
        if (!byTarget.contains(choice.target())) {
            byTarget.insert(choice.target(), choice);
        }
    }
    for (const FriendChoice& choice : out.friends) {
        if (!byTarget.contains(choice.target())) {
            byTarget.insert(choice.target(), choice);
        }
    }
    // The order of recent carries over to the result, and a target listed twice there appears
    // twice.
    for (const ExpenseTarget& target : recent) {
        const auto found = byTarget.constFind(target);
        if (found != byTarget.constEnd()) {
            out.recent.append(*found);
        }
    }
    return out;
}

QString defaultExpenseCurrency(const QStringList& userCurrencies, const std::optional<QString>& last,
                               const std::optional<QString>& preferred) {
    // An empty string counts as no currency: preferred "" with last "USD" gives "USD".
    if (preferred && !preferred->isEmpty()) {
        return *preferred;
    }
    if (last && !last->isEmpty()) {
        return *last;
    }
    if (!userCurrencies.isEmpty()) {
        return userCurrencies.first();
    }
    return QStringLiteral("EUR");
}

QString friendExpenseCurrency(const api::FriendCurrencyBalance& row, const QStringList& userCurrencies,
                              const std::optional<QString>& last) {
    QList<settle::Suggestion> pairs;
    for (const api::CurrencyBalance& balance : row.balances()) {
        pairs.append(settle::Suggestion{balance.currency(), balance.net()});
    }
    const QList<settle::Suggestion> ordered = settle::sortedSuggestions(pairs);
    // The row's last currency steps in when the sorting yields nothing. Either way the result is
    // passed as preferred, so it outranks last.
    const std::optional<QString> preferred =
        ordered.isEmpty() ? row.lastCurrency() : std::optional<QString>(ordered.first().currency);
    return defaultExpenseCurrency(userCurrencies, last, preferred);
}

}  // namespace tobrix::expense
