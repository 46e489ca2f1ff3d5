#pragma once

// The records that travel with the expense form, and the member model of a split.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <variant>

#include "api/src/dto/details_records.h"
#include "api/src/dto/record_support.h"
#include "core/src/rules/quick_amounts.h"
#include "core/src/rules/splits.h"

namespace tobrix::api {
class GroupDetail;
class GroupMember;
}  // namespace tobrix::api

namespace tobrix::core {
class Clock;
class ZoneRules;
}  // namespace tobrix::core

namespace tobrix::expense {

// Map from member ref to a value, in the order the refs were first set.
template <typename V>
using RefMap = api::OrderedMap<V>;

// The map with ref set to value: replaced in place when present, else appended.
template <typename V>
RefMap<V> withEntry(const RefMap<V>& map, const QString& ref, V value) {
    QList<typename RefMap<V>::Entry> entries = map.entries();
    for (auto& entry : entries) {
        if (entry.first == ref) {
            entry.second = std::move(value);
            return RefMap<V>(std::move(entries));
        }
    }
    entries.append({ref, std::move(value)});
    return RefMap<V>(std::move(entries));
}

// The map without ref.
template <typename V>
RefMap<V> withoutEntry(const RefMap<V>& map, const QString& ref) {
    QList<typename RefMap<V>::Entry> entries;
    for (const auto& entry : map) {
        if (entry.first != ref) {
            entries.append(entry);
        }
    }
    return RefMap<V>(std::move(entries));
}

// The refs of the map, in its order.
template <typename V>
QStringList refsOf(const RefMap<V>& map) {
    QStringList refs;
    for (const auto& entry : map) {
        refs.append(entry.first);
    }
    return refs;
}

// One person who can take part in a group expense. The ref keys every set and map of the split:
// a user id, "e:" and a lower-case invitation e-mail, or "n:<line>:<name>" for a stored line
// that matches nobody.
struct Participant {
    QString ref;
    std::optional<QString> userId;
    std::optional<QString> inviteEmail;
    QString name;

    friend bool operator==(const Participant&, const Participant&) = default;
};

size_t qHash(const Participant& participant, size_t seed = 0);

using ParticipantShare = core::SplitShare<Participant>;

// One line of a stored split.
struct StoredShare {
    Participant participant;
    qint64 amountCents = 0;

    friend bool operator==(const StoredShare&, const StoredShare&) = default;
};

// Starting values of a new group expense; every field may be absent.
struct ExpensePrefill {
    std::optional<qint64> amountCents;  // used only from 1 cent up
    std::optional<QString> description;
    std::optional<QString> note;
    std::optional<QString> category;
    std::optional<QString> day;  // ISO calendar date
    std::optional<QString> currency;
    std::optional<QString> paidById;
    std::optional<RefMap<qint64>> shares;  // typed shares by member ref

    friend bool operator==(const ExpensePrefill&, const ExpensePrefill&) = default;
};

// The stored expense being edited.
struct EditingExpense {
    QString id;
    std::optional<QString> groupId;  // absent for a one-to-one expense
    qint64 amountCents = 0;
    QString currency;
    QString description;
    QString category;
    std::optional<QString> note;
    std::optional<QString> address;
    QString occurredAt;
    QString paidById;
    QString paidByName;
    std::optional<QString> friendId;
    std::optional<QString> friendName;
    bool createdByYou = true;
    QList<api::ExpenseSplitDetail> splits;

    // createdByYou is false only when the detail says so.
    static EditingExpense fromDetail(const api::ExpenseDetail& detail);
};

// An unfinished new group expense, kept in memory by the sheet.
struct GroupExpenseDraft {
    QString groupId;
    QString amount;  // the three texts exactly as typed
    QString description;
    QString note;
    QString category;
    QString day;
    QString currency;
    QString payerId;
    QStringList included;  // member refs, each once, in insertion order
    QStringList locked;
    RefMap<QString> typedShares;

    friend bool operator==(const GroupExpenseDraft&, const GroupExpenseDraft&) = default;
};

// The pricing part of an update of a stored expense.
struct NoReprice {
    friend bool operator==(const NoReprice&, const NoReprice&) = default;
};

struct GroupReprice {
    qint64 amountCents = 0;
    QString currency;
    QString paidById;
    QList<ParticipantShare> splits;

    friend bool operator==(const GroupReprice&, const GroupReprice&) = default;
};

struct DirectReprice {
    qint64 amountCents = 0;
    QString currency;
    QString paidById;
    QString counterpartId;  // the party that is not the payer

    friend bool operator==(const DirectReprice&, const DirectReprice&) = default;
};

using Reprice = std::variant<NoReprice, GroupReprice, DirectReprice>;

// One participant per member, in order; an "e:" ref carries its e-mail.
QList<Participant> participantsOf(const QList<api::GroupMember>& members);

// The group's own expenses as samples for the quick-amount chips.
QList<core::AmountSample> groupAmountScope(const api::GroupDetail& detail);

// The fresh list, then the old participants whose refs are new to it (first occurrence wins).
QList<Participant> mergeMembers(const QList<Participant>& fresh, const QList<Participant>& old);

// The stored split lines as shares, matching name-only lines to members by exact name.
QList<StoredShare> storedShares(const QList<api::ExpenseSplitDetail>& lines, const QList<Participant>& members);

// The local calendar day of an instant as ISO date text; none when the text does not read.
std::optional<QString> readLocalDay(const QString& instant, const core::ZoneRules& zone);

// The local calendar day of an instant as ISO date text; today when the text does not read.
QString localDayOf(const QString& instant, const core::Clock& clock, const core::ZoneRules& zone);
QString localDayOf(const QString& instant, const core::Clock& clock);

}  // namespace tobrix::expense
