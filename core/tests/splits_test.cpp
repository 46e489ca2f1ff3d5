/*
 * Checks how a total in cents is divided among members: evenly, with some shares locked to typed
 * amounts, and backwards, when locks are inferred from given shares. Locked text is parsed to
 * cents, what remains of the total goes to the unlocked members, and leftover cents are handed out
 * one by one. Tables fix exact results, and a seeded random test checks the sums over many sizes.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <numeric>

#include "core/src/rules/splits.h"

using namespace tobrix::core;

namespace {

// Equality is needed to compare returned members with the input, and whole share lists with one
// another.
struct Member {
    QString id;
    friend bool operator==(const Member&, const Member&) = default;
};

// Passed to the split functions to get the key for the typed, previous and locked collections.
QString idOf(const Member& m) {
    return m.id;
}

const QList<Member> kABC{{"a"}, {"b"}, {"c"}};

QList<qint64> centsOf(const QList<SplitShare<Member>>& shares) {
    QList<qint64> out;
    for (const auto& s : shares) {
        out.append(s.cents);
    }
    return out;
}

}  // namespace

TEST(SplitEquallyTest, Table) {
    struct Case {
        qint64 total;
        qsizetype count;
        QList<qint64> expected;
    };
    // The quotient rounds down and the first members take the remainder one cent at a time. For -5
    // over 2 the quotient is -3 with 1 left, giving -2 and -3. For the smallest qint64 over 3, the
    // quotient times 3 lies one below the type's range, so a remainder found by multiplying back
    // would overflow. A count of 0 or less gives an empty list.
    const QList<Case> cases{
        {1000, 3, {334, 333, 333}},
        {1001, 3, {334, 334, 333}},
        {-5, 2, {-2, -3}},
        {-1000, 3, {-333, -333, -334}},
        {0, 4, {0, 0, 0, 0}},
        {7, 1, {7}},
        {5, 0, {}},
        {5, -1, {}},
        {2, 5, {1, 1, 0, 0, 0}},
        {std::numeric_limits<qint64>::max(), 2, {4611686018427387904, 4611686018427387903}},
        {std::numeric_limits<qint64>::min(),
         3,
         {-3074457345618258602, -3074457345618258603, -3074457345618258603}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitEqually(c.total, c.count), c.expected) << c.total << " / " << c.count;
    }
}

TEST(ComputeSplitsTest, Table) {
    using Typed = QHash<QString, QString>;
    using Previous = std::optional<QHash<QString, qint64>>;
    struct Case {
        const char* name;
        qint64 total;
        Typed typed;
        Previous previous;
        QSet<QString> locked;
        QList<qint64> expected;
        qint64 lockedSum;
    };
    // Previous shares decide who gets leftover cents: 1001 leaves 2, and c goes first for its
    // earlier 5, then a by list order. Locked amounts are kept even above a positive total, and
    // the others then get 0. A total of 0 or less zeroes the shares, while the locked sum still
    // counts the typed 500. Locked text that is missing, negative or without digits counts as 0.
    const QList<Case> cases{
        {"nobody locked", 1000, {}, std::nullopt, {}, {334, 333, 333}, 0},
        {"previous larger share gets the cent",
         1000,
         {},
         QHash<QString, qint64>{{"a", 300}, {"b", 400}, {"c", 300}},
         {},
         {333, 334, 333},
         0},
        {"empty previous counts as absent", 1000, {}, QHash<QString, qint64>{}, {}, {334, 333, 333}, 0},
        {"member missing from previous counts as 0",
         1001,
         {},
         QHash<QString, qint64>{{"c", 5}},
         {},
         {334, 333, 334},
         0},
        {"locked above total", 1000, {{"a", "12,50"}}, std::nullopt, {"a"}, {1250, 0, 0}, 1250},
        {"locked part", 1000, {{"b", "4"}}, std::nullopt, {"b"}, {300, 400, 300}, 400},
        {"locked empty text", 1000, {{"a", ""}}, std::nullopt, {"a"}, {0, 500, 500}, 0},
        {"locked without digits", 1000, {{"a", "abc"}}, std::nullopt, {"a"}, {0, 500, 500}, 0},
        {"locked negative", 1000, {{"a", "-3"}}, std::nullopt, {"a"}, {0, 500, 500}, 0},
        {"locked without text", 1000, {}, std::nullopt, {"a"}, {0, 500, 500}, 0},
        {"typed but unlocked is ignored", 1000, {{"a", "9"}}, std::nullopt, {}, {334, 333, 333}, 0},
        {"total 0", 0, {{"a", "5"}}, std::nullopt, {"a"}, {0, 0, 0}, 500},
        {"negative total", -100, {{"a", "5"}}, std::nullopt, {"a"}, {0, 0, 0}, 500},
        {"all locked below total",
         1000,
         {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         std::nullopt,
         {"a", "b", "c"},
         {100, 200, 300},
         600},
        {"all locked above total",
         100,
         {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         std::nullopt,
         {"a", "b", "c"},
         {100, 200, 300},
         600},
        {"unknown locked id", 1000, {{"z", "1"}}, std::nullopt, {"z"}, {334, 333, 333}, 0},
    };
    for (const auto& c : cases) {
        const auto shares = computeSplits(kABC, c.total, c.typed, c.previous, idOf, c.locked);
        // Stops on a wrong size, since the loop below indexes three shares.
        ASSERT_EQ(shares.size(), 3) << c.name;
        for (qsizetype i = 0; i < 3; ++i) {
            EXPECT_EQ(shares[i].member, kABC[i]) << c.name;
        }
        EXPECT_EQ(centsOf(shares), c.expected) << c.name;
        EXPECT_EQ(lockedTotal(kABC, c.typed, idOf, c.locked), c.lockedSum) << c.name;
        // Shares read once give the same result as the text read on every call.
        const TypedCents read = readTypedShares(c.typed);
        EXPECT_EQ(computeSplits(kABC, c.total, read, c.previous, idOf, c.locked), shares) << c.name;
        EXPECT_EQ(lockedTotal(kABC, read, idOf, c.locked), c.lockedSum) << c.name;
    }
    EXPECT_TRUE(computeSplits(QList<Member>{}, 1000, {}, std::nullopt, idOf, {}).isEmpty());
}

TEST(ComputeSplitsTest, HugeLockedAmountsSaturate) {
    QList<Member> members;
    QHash<QString, QString> typed;
    QSet<QString> locked;
    // Each text is 9007199254740989 cents, so the sum leaves the qint64 range at the 1025th
    // member.
    for (int i = 0; i < 2000; ++i) {
        members.append({QString::number(i)});
        typed.insert(QString::number(i), "90071992547409.89");
        locked.insert(QString::number(i));
    }
    members.append({"free"});
    EXPECT_EQ(lockedTotal(members, typed, idOf, locked), std::numeric_limits<qint64>::max());
    const auto shares = computeSplits(members, 1000, typed, std::nullopt, idOf, locked);
    EXPECT_EQ(shares.back().cents, 0);
}

// Any member count, any locked shares that fit the total, any previous shares: with at least one
// unlocked member the shares add up to the total exactly and differ by at most one cent.
TEST(ComputeSplitsTest, PropertySharesSumToTotal) {
    // The fixed seed repeats the same rounds, so a failing round number can be reproduced.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 3000; ++round) {
        const int count = 1 + static_cast<int>(random.bounded(round < 2500 ? 12 : 600));
        // The cast comes before the factor 1000, so totals near 10^12 are computed in 64 bits.
        const qint64 total = round % 7 == 0 ? static_cast<qint64>(random.bounded(1, 1'000'000'000)) * 1000
                                            : static_cast<qint64>(random.bounded(1, 5'000'000));
        QList<Member> members;
        QHash<QString, QString> typed;
        QSet<QString> locked;
        QHash<QString, qint64> previous;
        qint64 lockedBudget = total;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("m%1").arg(i);
            members.append({id});
            if (random.bounded(3) == 0) {
                previous.insert(id, random.bounded(1000));
            }
            // Keep the last member unlocked; lock others with amounts that fit.
            if (i + 1 < count && random.bounded(4) == 0) {
                // Takes at most half of what is left, so the budget cannot fall below 0 and the
                // locked shares fit the total.
                const qint64 cents = random.bounded(lockedBudget / 2 + 1);
                lockedBudget -= cents;
                locked.insert(id);
                // The fraction is padded to two digits: 405 cents must read 4.05, as 4.5 would
                // mean 450.
                typed.insert(
                    id, QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0')));
            }
        }
        const std::optional<QHash<QString, qint64>> prev =
            random.bounded(2) == 0 ? std::nullopt : std::optional(previous);
        const auto shares = computeSplits(members, total, typed, prev, idOf, locked);
        ASSERT_EQ(shares.size(), count);
        qint64 sum = 0;
        // Opposite extremes, so the first unlocked share sets both. The last member is never
        // locked; without an unlocked one, hi - lo would overflow.
        qint64 lo = std::numeric_limits<qint64>::max(), hi = std::numeric_limits<qint64>::min();
        for (const auto& s : shares) {
            sum += s.cents;
            ASSERT_GE(s.cents, 0);
            if (!locked.contains(s.member.id)) {
                lo = std::min(lo, s.cents);
                hi = std::max(hi, s.cents);
            }
        }
        ASSERT_EQ(sum, total) << "round " << round;
        ASSERT_LE(hi - lo, 1) << "round " << round;
        // What left the budget is what was locked, so the parsed sum is checked against numbers
        // that never went through text.
        ASSERT_EQ(lockedTotal(members, typed, idOf, locked), total - lockedBudget) << "round " << round;

        const QList<qint64> equal = splitEqually(total, count);
        // The qint64 start value sets the type of the sum; a plain 0 would add up in int.
        ASSERT_EQ(std::accumulate(equal.begin(), equal.end(), qint64{0}), total);
    }
}

TEST(InferSplitLocksTest, Table) {
    struct Case {
        QList<SplitEntry> entries;
        qint64 total;
        QStringList expected;
    };
    // Expects the fewest locked ids that leave the other shares an even split. 500, 250, 250 needs
    // only a. In 600, 300, 100 no two shares are within a cent, so just one member stays free, the
    // one with the largest share. If the shares do not add up to the total, the ids are all
    // returned. In the last row a wrapping sum would match the total by accident, as the largest
    // qint64 plus 1 wraps to the smallest.
    const QList<Case> cases{
        {{}, 0, {}},
        {{{"a", 1000}}, 1000, {}},
        {{{"a", 334}, {"b", 333}, {"c", 333}}, 1000, {}},
        {{{"a", 333}, {"b", 334}, {"c", 333}}, 1000, {}},
        {{{"a", 500}, {"b", 250}, {"c", 250}}, 1000, {"a"}},
        {{{"a", 600}, {"b", 300}, {"c", 100}}, 1000, {"b", "c"}},
        {{{"a", 700}, {"b", 300}}, 1200, {"a", "b"}},
        {{{"a", 100}, {"b", 300}, {"c", 100}, {"d", 300}}, 800, {"a", "c"}},  // equal size: larger sum wins
        {{{"a", 300}, {"b", 300}, {"c", 100}, {"d", 100}}, 800, {"c", "d"}},
        {{{"a", 335}, {"b", 333}, {"c", 333}}, 1001, {"a"}},  // 335 is two cents off the others
        {{{"a", 0}, {"b", 0}, {"c", 500}}, 500, {"c"}},
        {{{"a", 100}, {"a", 200}}, 100, {"a"}},  // sum mismatch: ids once each
        {{{"a", std::numeric_limits<qint64>::max()}, {"b", 1}},
         std::numeric_limits<qint64>::min(),
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inferSplitLocks(c.entries, c.total), c.expected) << c.total;
    }
}
