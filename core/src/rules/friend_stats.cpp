/*
 * Works out what is still open between the user and one friend, separately for each currency.
 * Entries are grouped by currency, sorted by time and summed; wherever the sum returns to zero a
 * cycle closes, and only entries after the last such point count as open. The open entries then
 * feed the totals per currency, and the nets that are not zero become the balances.
 */
#include "core/src/rules/friend_stats.h"

#include <optional>

#include "core/src/rules/stable_sort.h"
#include "core/src/time/dates.h"

namespace tobrix::core {

namespace {

// Keeps the parsed time beside the entry, so sorting does not parse the date again for each
// comparison.
struct Dated {
    FriendEntryPtr entry;
    std::optional<qint64> at;
};

}  // namespace

FriendStats friendCycleStats(const QList<FriendEntryPtr>& entries, const ZoneRules& zone) {
    FriendStats stats;

    // QHash has no dependable order; this list keeps the currencies in order of first appearance.
    QStringList currencyOrder;
    QHash<QString, QList<Dated>> groups;
    for (const auto& entry : entries) {
        if (!groups.contains(entry->currency)) {
            currencyOrder.append(entry->currency);
        }
        groups[entry->currency].append(Dated{entry, parseJsDate(entry->occurredAt, zone)});
    }

    QList<FriendEntryPtr> open;
    for (const auto& currency : currencyOrder) {
        const auto sorted = stableSorted(groups.value(currency), [](const Dated& a, const Dated& b) {
            if (!a.at || !b.at) {
                return 0;
            }
            return *a.at < *b.at ? -1 : (*a.at > *b.at ? 1 : 0);
        });
        // Deltas of 500, -200, -300 and 100 run to 500, 300, 0 and 100: the third entry closes a
        // cycle and only the fourth stays open.
        qint64 running = 0;
        qsizetype openFrom = 0;
        for (qsizetype i = 0; i < sorted.size(); ++i) {
            running += sorted[i].entry->delta();
            if (running == 0) {
                stats.closedAt[sorted[i].entry->id].append(currency);
                openFrom = i + 1;
            }
        }
        for (qsizetype i = openFrom; i < sorted.size(); ++i) {
            open.append(sorted[i].entry);
        }
    }

    stats.openCount = static_cast<int>(open.size());
    QHash<QString, qsizetype> statIndex;
    for (const auto& entry : open) {
        stats.openIds.insert(entry->id);
        if (!statIndex.contains(entry->currency)) {
            statIndex.insert(entry->currency, stats.currencies.size());
            stats.currencies.append(FriendCurrencyStat{entry->currency});
        }
        auto& stat = stats.currencies[statIndex.value(entry->currency)];
        if (const auto* expense = dynamic_cast<const FriendExpenseEntry*>(entry.get())) {
            (expense->paidByYou ? stat.youPaid : stat.theyPaid) += expense->amountCents;
            // youOwe is already signed the way delta() returns it, so who paid matters only for
            // the paid totals.
            stat.net += expense->youOwe;
        } else if (const auto* settlement = dynamic_cast<const FriendSettlementEntry*>(entry.get())) {
            if (settlement->fromYou) {
                stat.youPaid += settlement->amountCents;
                stat.net += settlement->amountCents;
            } else {
                stat.theyPaid += settlement->amountCents;
                stat.net -= settlement->amountCents;
            }
        }
    }

    QList<FriendBalance> balances;
    for (const auto& stat : stats.currencies) {
        if (stat.net != 0) {
            balances.append(FriendBalance{stat.currency, stat.net});
        }
    }
    // Largest debt first in either direction: -900 comes before 500.
    stats.balances = stableSorted(balances, [](const FriendBalance& a, const FriendBalance& b) {
        const qint64 x = a.net < 0 ? -a.net : a.net;
        const qint64 y = b.net < 0 ? -b.net : b.net;
        return x > y ? -1 : (x < y ? 1 : 0);
    });
    return stats;
}

}  // namespace tobrix::core
