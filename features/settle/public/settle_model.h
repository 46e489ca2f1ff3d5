#pragma once

// The rules behind recording a payment between two people: which open balance is proposed first
// and in which direction, whether a pair can settle, whether a payment can be recorded, and the
// bodies of a new payment and of an edit. No state, no storage.

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace tobrix::api {
class SettlementCreate;
class SettlementUpdate;
}  // namespace tobrix::api

namespace tobrix::core {
class Clock;
class ZoneRules;
}  // namespace tobrix::core

namespace tobrix::settle {

// The user's open balance with one other person in one currency: positive when that person owes
// the user, negative when the user owes them.
struct Suggestion {
    QString currency;
    qint64 net = 0;

    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// One person who can take part in a payment; the user's own entry carries the user's id (or ""
// without a user) and the localised "common.you".
struct SettleParty {
    QString id;
    QString name;

    friend bool operator==(const SettleParty&, const SettleParty&) = default;
};

// A complete proposed payment handed in by a caller.
struct SettlePrefill {
    QString fromUserId;
    QString toUserId;
    qint64 amountCents = 0;
    QString currency;

    friend bool operator==(const SettlePrefill&, const SettlePrefill&) = default;
};

// The starting values of the settle form.
struct SettleDraft {
    QString fromUserId;
    QString toUserId;
    QString currency;
    std::optional<qint64> amountCents;  // none: the amount field starts empty

    friend bool operator==(const SettleDraft&, const SettleDraft&) = default;
};

// A payment that settles one suggestion; the amount is always positive.
struct TransferProposal {
    qint64 amountCents = 0;
    QString fromUserId;
    QString toUserId;

    friend bool operator==(const TransferProposal&, const TransferProposal&) = default;
};

// The non-zero suggestions, largest magnitude first; equal magnitudes keep their order.
QList<Suggestion> sortedSuggestions(const QList<Suggestion>& suggestions);

// The first party that is not the user; the first party when all are; none for no parties.
std::optional<SettleParty> otherParty(const QList<SettleParty>& parties, const QString& myId);

// The user is among the parties and so is somebody else.
bool canSettle(const QList<SettleParty>& parties, const QString& myId);

// Two different, non-empty ids and at least one cent.
bool canRecord(qint64 amountCents, const QString& payerId, const QString& payeeId);

// Who pays whom to settle the suggestion; none for a zero net.
std::optional<TransferProposal> applySuggestion(const Suggestion& suggestion, const QString& myId,
                                                const QString& otherId);

// A prefill as it is; otherwise the largest open balance with the other party, or from the user
// to the other party in the fallback currency without an amount.
SettleDraft settleDefaults(const QString& fallbackCurrency, const QString& myId, const QList<SettleParty>& parties,
                           const std::optional<SettlePrefill>& prefill, const QList<Suggestion>& suggestions);

// A new payment on the day at the clock's time of day.
api::SettlementCreate settlementBody(qint64 amountCents, const QString& currency, const QString& day,
                                     const QString& payerId, const std::optional<QString>& groupId,
                                     const QString& clientId, const std::optional<QString>& note,
                                     const QString& payeeId, const core::Clock& clock);
api::SettlementCreate settlementBody(qint64 amountCents, const QString& currency, const QString& day,
                                     const QString& payerId, const std::optional<QString>& groupId,
                                     const QString& clientId, const std::optional<QString>& note,
                                     const QString& payeeId, const core::Clock& clock, const core::ZoneRules& zone);

// An edit: the note trimmed (null clears it), the day at the given time of day, payer and payee
// traded when swapped.
api::SettlementUpdate settlementEditBody(qint64 amountCents, const QString& currency, const QString& day,
                                         const QString& payerId, const QString& noteText, const core::Clock& clock,
                                         bool swapped, const QString& payeeId);
api::SettlementUpdate settlementEditBody(qint64 amountCents, const QString& currency, const QString& day,
                                         const QString& payerId, const QString& noteText, const core::Clock& clock,
                                         bool swapped, const QString& payeeId, const core::ZoneRules& zone);

}  // namespace tobrix::settle
