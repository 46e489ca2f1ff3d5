#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <limits>
#include <optional>

#include "core/src/format/amount_input.h"
#include "core/src/rules/stable_sort.h"

namespace tobrix::core {

// One member's share of an expense.
template <typename Member>
struct SplitShare {
    Member member;
    qint64 cents = 0;

    friend bool operator==(const SplitShare&, const SplitShare&) = default;
};

// One stored share of an expense, as the service returned it.
struct SplitEntry {
    QString memberId;
    qint64 cents = 0;

    friend bool operator==(const SplitEntry&, const SplitEntry&) = default;
};

// `count` shares that add up to `total` exactly: the floor of total / count each, the first
// ones one cent more for the remainder (1000 over 3: 334, 333, 333). Empty when count < 1.
QList<qint64> splitEqually(qint64 total, qsizetype count);

// Typed shares read into cents, member id → cents. A form reads a share once, when its text
// changes, instead of on every computation.
using TypedCents = QHash<QString, qint64>;

// A typed share's cents: unreadable, empty or negative text counts as 0.
inline qint64 typedShareCents(const QString& text) {
    const auto cents = parseAmountToCents(text);
    return cents && *cents > 0 ? *cents : 0;
}

inline TypedCents readTypedShares(const QHash<QString, QString>& typed) {
    TypedCents out;
    out.reserve(typed.size());
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        out.insert(it.key(), typedShareCents(it.value()));
    }
    return out;
}

namespace detail {

// A typed share: unreadable, missing or negative text counts as 0.
inline qint64 typedCents(const QHash<QString, QString>& typed, const QString& id) {
    return typedShareCents(typed.value(id));
}
inline qint64 typedCents(const TypedCents& typed, const QString& id) {
    return std::max<qint64>(typed.value(id, 0), 0);
}

// Sums that stop at the largest qint64 instead of wrapping.
inline qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return sum;
}

}  // namespace detail

// The shares of `members` in their order. Locked members keep their typed amount; what remains
// of the total is split equally among the others, the extra cents going to the members with the
// larger previous shares (or, without previous shares, to the first ones). A total of 0 or less
// gives every member 0. The shares add up to the total whenever a member is unlocked and the
// locked amounts do not exceed it; lockedTotal tells the form when they do.
// `typed` is the typed text (QHash<QString, QString>, read on every call) or TypedCents (read
// once per change, which saves most of the time of a computation among hundreds of members).
template <typename Member, typename IdOf, typename Typed = QHash<QString, QString>>
QList<SplitShare<Member>> computeSplits(const QList<Member>& members, qint64 total, const Typed& typed,
                                        const std::optional<QHash<QString, qint64>>& previous, IdOf idOf,
                                        const QSet<QString>& locked) {
    QList<SplitShare<Member>> out;
    out.reserve(members.size());
    if (members.isEmpty() || total <= 0) {
        for (const Member& member : members) {
            out.append(SplitShare<Member>{member, 0});
        }
        return out;
    }
    // One look-up per member; the sort below compares positions only.
    QList<qsizetype> unlocked;  // positions in members
    QList<qint64> cents(members.size(), 0);
    QList<qint64> previousShare(members.size(), 0);
    const bool hasPrevious = previous && !previous->isEmpty();
    qint64 lockedSum = 0;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString id = idOf(members[i]);
        if (locked.contains(id)) {
            cents[i] = detail::typedCents(typed, id);
            lockedSum = detail::saturatingAdd(lockedSum, cents[i]);
        } else {
            unlocked.append(i);
            if (hasPrevious) {
                previousShare[i] = previous->value(id, 0);
            }
        }
    }
    if (hasPrevious) {
        unlocked = stableSorted(unlocked, [&](qsizetype a, qsizetype b) {
            const qint64 pa = previousShare[a];
            const qint64 pb = previousShare[b];
            return pa > pb ? -1 : (pa < pb ? 1 : 0);
        });
    }
    const qint64 rest = std::max<qint64>(total - lockedSum, 0);
    const QList<qint64> shares = splitEqually(rest, unlocked.size());
    for (qsizetype k = 0; k < unlocked.size(); ++k) {
        cents[unlocked[k]] = shares[k];
    }
    for (qsizetype i = 0; i < members.size(); ++i) {
        out.append(SplitShare<Member>{members[i], cents[i]});
    }
    return out;
}

// The sum of the typed amounts of the locked members (unreadable text counts as 0).
template <typename Member, typename IdOf, typename Typed = QHash<QString, QString>>
qint64 lockedTotal(const QList<Member>& members, const Typed& typed, IdOf idOf, const QSet<QString>& locked) {
    qint64 sum = 0;
    for (const Member& member : members) {
        const QString id = idOf(member);
        if (locked.contains(id)) {
            sum = detail::saturatingAdd(sum, detail::typedCents(typed, id));
        }
    }
    return sum;
}

// The members of a stored expense whose shares the user must have typed: all of them when the
// shares do not add up to the total, else everyone outside the largest group of shares that
// looks like an equal split. Member ids in entry order, each once.
QStringList inferSplitLocks(const QList<SplitEntry>& entries, qint64 total);

}  // namespace tobrix::core
