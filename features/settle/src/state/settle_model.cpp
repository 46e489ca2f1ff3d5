/*
 * Holds the rules of a payment between two parties: who pays whom for a given net, which values
 * can be recorded, and the request bodies for creating and editing. A positive net means the other
 * party pays the user and a negative one the reverse; applySuggestion() turns that sign into a
 * payer and a payee, and settleDefaults() builds the opening draft on it. Amounts are whole cents.
 * The current time comes in through the clock argument, and the overloads without a zone use the
 * system's.
 */
#include "features/settle/public/settle_model.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "core/src/format/js_number.h"
#include "core/src/time/dates.h"
#include "core/src/time/zone_rules.h"

namespace tobrix::settle {

namespace {

// |net| without overflow for the smallest qint64.
quint64 magnitude(qint64 net) {
    // Unsigned subtraction wraps by definition, so the smallest qint64 becomes 2^63, which qint64
    // itself cannot hold; negating it as a signed value would be undefined.
    return net < 0 ? static_cast<quint64>(0) - static_cast<quint64>(net) : static_cast<quint64>(net);
}

// Both the create and the edit body take their time from here, so the two are stamped the same
// way.
QString occurredAt(const QString& day, const core::Clock& clock, const core::ZoneRules& zone) {
    return api::isoMillis(core::dateWithCurrentTime(day, clock, zone));
}

}  // namespace

QList<Suggestion> sortedSuggestions(const QList<Suggestion>& suggestions) {
    QList<Suggestion> open;
    for (const Suggestion& suggestion : suggestions) {
        if (suggestion.net != 0) {
            open.append(suggestion);
        }
    }
    // Stable, so equal magnitudes keep the caller's order: 300, -900, 0, 900 becomes -900, 900,
    // 300.
    std::stable_sort(open.begin(), open.end(), [](const Suggestion& a, const Suggestion& b) {
        return magnitude(a.net) > magnitude(b.net);
    });
    return open;
}

// When the user is the only party listed, the user comes back as the other one. A caller that
// needs a real counterpart must compare the ids, as canSettle() does.
std::optional<SettleParty> otherParty(const QList<SettleParty>& parties, const QString& myId) {
    for (const SettleParty& party : parties) {
        if (party.id != myId) {
            return party;
        }
    }
    if (parties.isEmpty()) {
        return std::nullopt;
    }
    return parties.first();
}

bool canSettle(const QList<SettleParty>& parties, const QString& myId) {
    const bool hasMe = std::any_of(parties.begin(), parties.end(),
                                   [&](const SettleParty& party) { return party.id == myId; });
    const std::optional<SettleParty> other = otherParty(parties, myId);
    return hasMe && other && other->id != myId;
}

// SettleForm::ready() uses this for the button and recordSettlement() again at the press, so both
// follow one rule. An amount that does not parse arrives here as 0 and is refused.
bool canRecord(qint64 amountCents, const QString& payerId, const QString& payeeId) {
    return !payerId.isEmpty() && !payeeId.isEmpty() && payerId != payeeId && amountCents > 0;
}

// A net of 1250 gives otherId paying myId 1250, and -1250 gives myId paying otherId 1250, so a
// proposal's amount is above 0 in either direction. A net of 0 gives no proposal.
std::optional<TransferProposal> applySuggestion(const Suggestion& suggestion, const QString& myId,
                                                const QString& otherId) {
    if (suggestion.net > 0) {
        return TransferProposal{suggestion.net, otherId, myId};
    }
    // The smallest qint64 has no positive counterpart; such a balance cannot be paid in one go.
    if (suggestion.net < 0 && suggestion.net != std::numeric_limits<qint64>::min()) {
        return TransferProposal{-suggestion.net, myId, otherId};
    }
    return std::nullopt;
}

SettleDraft settleDefaults(const QString& fallbackCurrency, const QString& myId, const QList<SettleParty>& parties,
                           const std::optional<SettlePrefill>& prefill, const QList<Suggestion>& suggestions) {
    // A prefill wins over any open balance, and its values are taken as they are.
    if (prefill) {
        return SettleDraft{prefill->fromUserId, prefill->toUserId, prefill->currency, prefill->amountCents};
    }
    const std::optional<SettleParty> other = otherParty(parties, myId);
    const QString otherId = other ? other->id : QString();
    // Goes from the largest balance down and takes the first that yields a transfer. The smallest
    // qint64 would sort first, yield none and be passed over.
    for (const Suggestion& top : sortedSuggestions(suggestions)) {
        if (const auto transfer = applySuggestion(top, myId, otherId)) {
            return SettleDraft{transfer->fromUserId, transfer->toUserId, top.currency, transfer->amountCents};
        }
    }
    // With nothing open the user starts as payer and the amount stays unset. Without parties
    // otherId is empty, which canRecord() refuses until a payee is set.
    return SettleDraft{myId, otherId, fallbackCurrency, std::nullopt};
}

// Payer and payee are both strings and stand apart in the parameter list, so exchanging them by
// mistake still compiles.
api::SettlementCreate settlementBody(qint64 amountCents, const QString& currency, const QString& day,
                                     const QString& payerId, const std::optional<QString>& groupId,
                                     const QString& clientId, const std::optional<QString>& note,
                                     const QString& payeeId, const core::Clock& clock, const core::ZoneRules& zone) {
    return api::SettlementCreate({.id = clientId,
                                  .groupId = groupId,
                                  .fromUserId = payerId,
                                  .toUserId = payeeId,
                                  .amountCents = amountCents,
                                  .currency = currency,
                                  .note = note,
                                  .occurredAt = occurredAt(day, clock, zone)});
}

api::SettlementCreate settlementBody(qint64 amountCents, const QString& currency, const QString& day,
                                     const QString& payerId, const std::optional<QString>& groupId,
                                     const QString& clientId, const std::optional<QString>& note,
                                     const QString& payeeId, const core::Clock& clock) {
    return settlementBody(amountCents, currency, day, payerId, groupId, clientId, note, payeeId, clock,
                          core::ZoneRules::system());
}

api::SettlementUpdate settlementEditBody(qint64 amountCents, const QString& currency, const QString& day,
                                         const QString& payerId, const QString& noteText, const core::Clock& clock,
                                         bool swapped, const QString& payeeId, const core::ZoneRules& zone) {
    // The note is set in the update either way: text that trims to nothing is sent as a set
    // without a value, so emptying a note counts as a change.
    const QString note = core::jsTrim(noteText);
    // The sides are exchanged here when swapped is true, so callers pass the stored payer and
    // payee and must not exchange them first.
    return api::SettlementUpdate(
        {.amountCents = amountCents,
         .currency = currency,
         .occurredAt = occurredAt(day, clock, zone),
         .note = api::Patch<QString>::set(note.isEmpty() ? std::nullopt : std::optional<QString>(note)),
         .fromUserId = swapped ? payeeId : payerId,
         .toUserId = swapped ? payerId : payeeId});
}

api::SettlementUpdate settlementEditBody(qint64 amountCents, const QString& currency, const QString& day,
                                         const QString& payerId, const QString& noteText, const core::Clock& clock,
                                         bool swapped, const QString& payeeId) {
    return settlementEditBody(amountCents, currency, day, payerId, noteText, clock, swapped, payeeId,
                              core::ZoneRules::system());
}

}  // namespace tobrix::settle
