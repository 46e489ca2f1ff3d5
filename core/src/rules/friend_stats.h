#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/src/time/zone_rules.h"

namespace tobrix::core {

// One expense or settlement between the user and a friend.
class FriendActivityEntry {
  public:
    FriendActivityEntry(QString id, QString currency, qint64 amountCents, QString occurredAt)
        : id(std::move(id)),
          currency(std::move(currency)),
          amountCents(amountCents),
          occurredAt(std::move(occurredAt)) {}
    virtual ~FriendActivityEntry() = default;

    // The signed change to the balance with the friend (positive: the friend owes the user more).
    virtual qint64 delta() const = 0;

    QString id;
    QString currency;
    qint64 amountCents;
    QString occurredAt;
};

class FriendExpenseEntry final : public FriendActivityEntry {
  public:
    FriendExpenseEntry(QString id, QString currency, qint64 amountCents, QString occurredAt, bool paidByYou,
                       qint64 youOwe)
        : FriendActivityEntry(std::move(id), std::move(currency), amountCents, std::move(occurredAt)),
          paidByYou(paidByYou),
          youOwe(youOwe) {}
    qint64 delta() const override { return youOwe; }

    bool paidByYou;
    qint64 youOwe;
};

class FriendSettlementEntry final : public FriendActivityEntry {
  public:
    FriendSettlementEntry(QString id, QString currency, qint64 amountCents, QString occurredAt, bool fromYou)
        : FriendActivityEntry(std::move(id), std::move(currency), amountCents, std::move(occurredAt)),
          fromYou(fromYou) {}
    qint64 delta() const override { return fromYou ? amountCents : -amountCents; }

    bool fromYou;
};

using FriendEntryPtr = std::shared_ptr<const FriendActivityEntry>;

struct FriendCurrencyStat {
    QString currency;
    qint64 youPaid = 0;
    qint64 theyPaid = 0;
    qint64 net = 0;
    friend bool operator==(const FriendCurrencyStat&, const FriendCurrencyStat&) = default;
};

struct FriendBalance {
    QString currency;
    qint64 net = 0;
    friend bool operator==(const FriendBalance&, const FriendBalance&) = default;
};

// What is open with a friend per currency since the two were last even.
struct FriendStats {
    QList<FriendCurrencyStat> currencies;
    QList<FriendBalance> balances;
    QHash<QString, QStringList> closedAt;
    QSet<QString> openIds;
    int openCount = 0;
};

// Unreadable dates compare equal to every entry; the merge sort stays safe with that.
FriendStats friendCycleStats(const QList<FriendEntryPtr>& entries,
                             const ZoneRules& zone = ZoneRules::system());

}  // namespace tobrix::core
