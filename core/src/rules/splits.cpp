/*
 * Divides cent amounts into equal shares and, in the other direction, tells which stored shares do
 * not fit such a division. splitEqually serves both sides: computeSplits in the header hands out
 * the unlocked remainder with it, and inferSplitLocks checks groups of stored shares against it
 * through isAutoGroup. Sums are overflow-checked before they are compared.
 */
#include "core/src/rules/splits.h"

#include <algorithm>

namespace tobrix::core {

QList<qint64> splitEqually(qint64 total, qsizetype count) {
    if (count < 1) {
        // computeSplits passes 0 when every member is locked; its loop over the unlocked members
        // is then empty as well.
        return {};
    }
    const qint64 n = count;
    // Floor division, also for negative totals (C++ division truncates toward zero).
    // extra = total - n * base, worked out from the remainder: n * base itself may not fit.
    qint64 base = total / n;
    // -1000 over 3 truncates to base -333, extra -1; the correction gives -334 and 2, so the
    // shares are -333, -333, -334.
    qint64 extra = total % n;
    if (extra < 0) {
        --base;
        extra += n;
    }
    QList<qint64> out;
    out.reserve(count);
    for (qint64 i = 0; i < n; ++i) {
        out.append(i < extra ? base + 1 : base);
    }
    return out;
}

namespace {

std::optional<qint64> checkedSum(const QList<qint64>& values) {
    qint64 sum = 0;
    for (const qint64 v : values) {
        if (__builtin_add_overflow(sum, v, &sum)) {
            return std::nullopt;
        }
    }
    return sum;
}

// Shares that, sorted, equal an equal split of their own sum.
bool isAutoGroup(QList<qint64> shares, qint64 sum) {
    QList<qint64> expected = splitEqually(sum, shares.size());
    std::sort(shares.begin(), shares.end());
    std::sort(expected.begin(), expected.end());
    return shares == expected;
}

bool withinOneCent(qint64 a, qint64 b) {
    qint64 difference = 0;
    // An overflowing difference means the values lie far more than a cent apart.
    if (__builtin_sub_overflow(a, b, &difference)) {
        return false;
    }
    return difference >= -1 && difference <= 1;
}

}  // namespace

QStringList inferSplitLocks(const QList<SplitEntry>& entries, qint64 total) {
    QStringList out;
    if (entries.isEmpty()) {
        return out;
    }
    QList<qint64> all;
    all.reserve(entries.size());
    for (const SplitEntry& entry : entries) {
        all.append(entry.cents);
    }
    const std::optional<qint64> entrySum = checkedSum(all);
    if (!entrySum || *entrySum != total) {
        for (const SplitEntry& entry : entries) {
            if (!out.contains(entry.memberId)) {
                out.append(entry.memberId);
            }
        }
        return out;
    }

    QList<qsizetype> best;  // entry positions
    qint64 bestSum = -1;
    auto consider = [&](const QList<qsizetype>& group) {
        if (group.isEmpty()) {
            return;
        }
        QList<qint64> shares;
        shares.reserve(group.size());
        for (const qsizetype i : group) {
            shares.append(entries[i].cents);
        }
        const std::optional<qint64> sum = checkedSum(shares);
        if (!sum || !isAutoGroup(shares, *sum)) {
            return;
        }
        // Size decides first, then the larger sum: of 7000 and 3000, the 7000 counts as the equal
        // share and 3000 is locked. A full tie keeps the earlier group.
        if (group.size() > best.size() || (group.size() == best.size() && *sum > bestSum)) {
            best = group;
            bestSum = *sum;
        }
    };
    QSet<qint64> seen;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const qint64 v = entries[i].cents;
        if (seen.contains(v)) {
            continue;
        }
        seen.insert(v);
        QList<qsizetype> near;
        for (qsizetype j = 0; j < entries.size(); ++j) {
            if (withinOneCent(entries[j].cents, v)) {
                near.append(j);
            }
        }
        // The neighbours of v can span three values, and 333, 334, 335 fails because 1002 over 3
        // is 334 each. The lone entry always passes, so best never stays empty.
        consider(near);
        consider({i});
    }

    // Marked by position, not by id: an id with one entry inside the group and another outside it
    // is still locked.
    QList<bool> inBest(entries.size(), false);
    for (const qsizetype i : best) {
        inBest[i] = true;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!inBest[i] && !out.contains(entries[i].memberId)) {
            out.append(entries[i].memberId);
        }
    }
    return out;
}

}  // namespace tobrix::core
