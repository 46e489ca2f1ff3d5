/*
 * Turns API records into the plain values the expense form edits, and stored instants into
 * calendar days. People are identified by a ref: a user id, the e-mail prefix plus an address, or
 * an "n:" form built from position and name. participantsOf takes a member's ref as delivered,
 * while storedShares derives one for each split line, so the two must agree for a share to meet
 * its member. mergeMembers then removes duplicates by that ref alone.
 */
#include "features/expense/public/expense_model.h"

#include <QHash>
#include <QSet>

#include "api/src/dto/groups_records.h"
#include "core/src/time/dates.h"
#include "core/src/time/zone_rules.h"
#include "core/src/util/clock.h"

namespace tobrix::expense {

namespace {

const QString kEmailPrefix = QStringLiteral("e:");

size_t hashOptional(const std::optional<QString>& value, size_t seed) {
    // Absence also changes the seed, so the same text held as userId or as inviteEmail normally
    // gives different hashes.
    return value ? ::qHash(*value, seed) : seed ^ 0x5bd1e995u;
}

QString isoDay(const core::CivilDateTime& fields) {
    // Padding applies only to years of up to four digits: 987 becomes "0987", while 12024 or a
    // negative year is written as it is.
    const QString year = fields.year >= 0 && fields.year <= 9999
                             ? QStringLiteral("%1").arg(fields.year, 4, 10, QLatin1Char('0'))
                             : QString::number(fields.year);
    return year + QLatin1Char('-') + QStringLiteral("%1").arg(fields.month, 2, 10, QLatin1Char('0')) +
           QLatin1Char('-') + QStringLiteral("%1").arg(fields.day, 2, 10, QLatin1Char('0'));
}

}  // namespace

size_t qHash(const Participant& participant, size_t seed) {
    seed = ::qHash(participant.ref, seed);
    seed = hashOptional(participant.userId, seed);
    seed = hashOptional(participant.inviteEmail, seed);
    return ::qHash(participant.name, seed);
}

EditingExpense EditingExpense::fromDetail(const api::ExpenseDetail& detail) {
    EditingExpense editing;
    editing.id = detail.id();
    editing.groupId = detail.groupId();
    editing.amountCents = detail.amountCents();
    editing.currency = detail.currency();
    editing.description = detail.description();
    editing.category = detail.category();
    editing.note = detail.note();
    editing.address = detail.address();
    editing.occurredAt = detail.occurredAt();
    editing.paidById = detail.paidBy().id();
    editing.paidByName = detail.paidBy().name();
    editing.friendId = detail.friendId();
    editing.friendName = detail.friendName();
    // When the record doesn't say who created the expense, it counts as the user's own.
    editing.createdByYou = detail.createdByYou().value_or(true);
    editing.splits = detail.splits();
    return editing;
}

QList<Participant> participantsOf(const QList<api::GroupMember>& members) {
    QList<Participant> out;
    out.reserve(members.size());
    for (const api::GroupMember& member : members) {
        std::optional<QString> email;
        if (member.ref().startsWith(kEmailPrefix)) {
            // The 2 is the length of kEmailPrefix; change both together.
            email = member.ref().mid(2);
        }
        out.append(Participant{member.ref(), member.userId(), email, member.name()});
    }
    return out;
}

QList<core::AmountSample> groupAmountScope(const api::GroupDetail& detail) {
    QList<core::AmountSample> samples;
    for (const api::GroupActivity& row : detail.activity()) {
        if (row.kind() != QLatin1String("expense")) {
            continue;
        }
        core::AmountSample sample;
        sample.amountCents = row.amountCents();
        sample.currency = row.currency();
        // A date that can't be parsed becomes 0, the epoch, so the row stays in the samples
        // instead of being dropped.
        sample.atMs = core::parseJsDate(row.occurredAt()).value_or(0);
        sample.mine = row.enteredByMe().value_or(false);
        samples.append(sample);
    }
    return samples;
}

QList<Participant> mergeMembers(const QList<Participant>& fresh, const QList<Participant>& old) {
    // Fresh entries keep their order and win over old ones: fresh [a, b] with old [b, c] gives [a,
    // b, c], with b taken from fresh.
    QList<Participant> merged = fresh;
    QSet<QString> taken;
    for (const Participant& participant : fresh) {
        taken.insert(participant.ref);
    }
    for (const Participant& participant : old) {
        if (!taken.contains(participant.ref)) {
            taken.insert(participant.ref);
            merged.append(participant);
        }
    }
    return merged;
}

QList<StoredShare> storedShares(const QList<api::ExpenseSplitDetail>& lines, const QList<Participant>& members) {
    QList<StoredShare> shares;
    shares.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const api::ExpenseSplitDetail& line = lines[i];
        const Participant* match = nullptr;
        // Names are compared only for a line with neither user id nor e-mail, since names needn't
        // be unique; the first member with that name wins.
        if (!line.userId() && !line.inviteEmail()) {
            for (const Participant& member : members) {
                if (member.name == line.name()) {
                    match = &member;
                    break;
                }
            }
        }
        std::optional<QString> userId = line.userId();
        if (!userId && match) {
            userId = match->userId;
        }
        std::optional<QString> email;
        // The e-mail is looked up only without a user id, so a resolved share carries one identity
        // or the other, never both.
        if (!userId) {
            email = line.inviteEmail();
            if (!email && match) {
                email = match->inviteEmail;
            }
        }
        QString ref;
        if (userId) {
            ref = *userId;
        } else if (email) {
            // Lower-casing makes the ref independent of how the address was typed; the
            // participant's own e-mail field keeps its case.
            ref = kEmailPrefix + email->toLower();
        } else {
            ref = QStringLiteral("n:") + QString::number(i) + QLatin1Char(':') + line.name();
        }
        shares.append(StoredShare{Participant{ref, userId, email, line.name()}, line.amountCents()});
    }
    return shares;
}

std::optional<QString> readLocalDay(const QString& instant, const core::ZoneRules& zone) {
    const std::optional<qint64> ms = core::parseJsDate(instant, zone);
    if (!ms) {
        return std::nullopt;
    }
    // The day is the one on the zone's wall clock: 23:30 UTC on 1 March falls on 2 March in a zone
    // two hours ahead.
    return isoDay(zone.wallFields(*ms));
}

QString localDayOf(const QString& instant, const core::Clock& clock, const core::ZoneRules& zone) {
    // The argument of value_or is evaluated either way, so the clock is read even when the instant
    // parses.
    return readLocalDay(instant, zone).value_or(core::todayISO(clock, zone));
}

QString localDayOf(const QString& instant, const core::Clock& clock) {
    return localDayOf(instant, clock, core::ZoneRules::system());
}

}  // namespace tobrix::expense
