#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "core/src/rules/friend_stats.h"

using namespace tobrix::core;

namespace {

FriendEntryPtr expense(const QString& id, const QString& currency, qint64 amount, const QString& at,
                       bool paidByYou, qint64 youOwe) {
    return std::make_shared<FriendExpenseEntry>(id, currency, amount, at, paidByYou, youOwe);
}

FriendEntryPtr settlement(const QString& id, const QString& currency, qint64 amount, const QString& at,
                          bool fromYou) {
    return std::make_shared<FriendSettlementEntry>(id, currency, amount, at, fromYou);
}

const FixedOffsetZone& utc() {
    return FixedOffsetZone::utc();
}

}  // namespace

TEST(FriendStatsTest, DeltaOfEachKind) {
    EXPECT_EQ(expense("e", "EUR", 1000, "", true, 500)->delta(), 500);
    EXPECT_EQ(expense("e", "EUR", 1000, "", false, -400)->delta(), -400);
    EXPECT_EQ(settlement("s", "EUR", 300, "", true)->delta(), 300);
    EXPECT_EQ(settlement("s", "EUR", 300, "", false)->delta(), -300);
}

TEST(FriendStatsTest, NoEntries) {
    const auto stats = friendCycleStats({}, utc());
    EXPECT_TRUE(stats.currencies.isEmpty());
    EXPECT_TRUE(stats.balances.isEmpty());
    EXPECT_TRUE(stats.closedAt.isEmpty());
    EXPECT_TRUE(stats.openIds.isEmpty());
    EXPECT_EQ(stats.openCount, 0);
}

TEST(FriendStatsTest, SettlementClosesTheCycle) {
    const auto stats = friendCycleStats({expense("e1", "EUR", 1000, "2024-01-01T10:00:00.000Z", true, 500),
                                         settlement("s1", "EUR", 500, "2024-01-02T10:00:00.000Z", false)},
                                        utc());
    EXPECT_EQ(stats.closedAt, (QHash<QString, QStringList>{{"s1", {"EUR"}}}));
    EXPECT_TRUE(stats.currencies.isEmpty());
    EXPECT_TRUE(stats.openIds.isEmpty());
    EXPECT_EQ(stats.openCount, 0);
}

TEST(FriendStatsTest, DateOrderDecidesWhichEntryCloses) {
    // Given in input order expense first, but the settlement is dated earlier.
    const auto stats = friendCycleStats({expense("e1", "EUR", 1000, "2024-01-02T10:00:00.000Z", true, 500),
                                         settlement("s1", "EUR", 500, "2024-01-01T10:00:00.000Z", false)},
                                        utc());
    EXPECT_EQ(stats.closedAt, (QHash<QString, QStringList>{{"e1", {"EUR"}}}));
    EXPECT_EQ(stats.openCount, 0);
}

TEST(FriendStatsTest, OnlyEntriesAfterTheLastCycleAreOpen) {
    struct Case {
        bool paidByYou;
        FriendCurrencyStat expected;
    };
    for (const Case& c : {Case{true, {"EUR", 200, 0, 200}}, Case{false, {"EUR", 0, 200, 200}}}) {
        const auto stats = friendCycleStats({expense("e1", "EUR", 600, "2024-01-01", true, 300),
                                             settlement("s1", "EUR", 300, "2024-01-02", false),
                                             expense("e2", "EUR", 200, "2024-01-03", c.paidByYou, 200)},
                                            utc());
        EXPECT_EQ(stats.closedAt, (QHash<QString, QStringList>{{"s1", {"EUR"}}}));
        EXPECT_EQ(stats.openIds, QSet<QString>{"e2"});
        EXPECT_EQ(stats.openCount, 1);
        EXPECT_EQ(stats.currencies, QList<FriendCurrencyStat>{c.expected});
        EXPECT_EQ(stats.balances, (QList<FriendBalance>{{"EUR", 200}}));
    }
}

TEST(FriendStatsTest, CurrenciesAndBalancesOrder) {
    const auto stats = friendCycleStats(
        {expense("e1", "EUR", 200, "2024-01-01", true, 100),
         settlement("s1", "USD", 250, "2024-01-02", false),
         expense("e2", "GBP", 100, "2024-01-03", false, -250),
         expense("e3", "CHF", 100, "2024-01-04", true, 50), settlement("s2", "CHF", 50, "2024-01-05", true),
         settlement("s3", "CHF", 50, "2024-01-06", false)},
        utc());
    EXPECT_EQ(stats.currencies,
              (QList<FriendCurrencyStat>{
                  {"EUR", 200, 0, 100}, {"USD", 0, 250, -250}, {"GBP", 0, 100, -250}, {"CHF", 150, 50, 50}}));
    // Largest absolute net first; USD and GBP tie and keep their order.
    EXPECT_EQ(stats.balances,
              (QList<FriendBalance>{{"USD", -250}, {"GBP", -250}, {"EUR", 100}, {"CHF", 50}}));
    EXPECT_EQ(stats.openCount, 6);
}

TEST(FriendStatsTest, ZeroDeltaClosesAndDateOrderDecides) {
    const auto stats = friendCycleStats(
        {expense("e1", "EUR", 300, "2024-01-01", true, 300),
         expense("e2", "EUR", 300, "2024-01-02", false, -300), expense("z", "USD", 0, "2024-01-03", true, 0),
         expense("u1", "USD", 80, "2024-01-04", true, 40)},
        utc());
    // EUR: +300 then -300 closes at e2. USD: a zero delta first closes by itself.
    EXPECT_EQ(stats.closedAt, (QHash<QString, QStringList>{{"e2", {"EUR"}}, {"z", {"USD"}}}));
    EXPECT_EQ(stats.openIds, QSet<QString>{"u1"});

    const auto unequal = friendCycleStats(
        {expense("a", "EUR", 300, "2024-01-01", true, 300), settlement("c", "EUR", 400, "2024-01-03", false),
         expense("b", "EUR", 100, "2024-01-02", true, 100)},
        utc());
    // Date order puts b before c, so the balance first returns to zero at c.
    EXPECT_EQ(unequal.closedAt, (QHash<QString, QStringList>{{"c", {"EUR"}}}));
}

TEST(FriendStatsTest, UnreadableDatesMixedInStaySafe) {
    // Many entries, a quarter with dates that do not read: nothing lost or duplicated, and the
    // readable entries' sums are unaffected by where the unreadable ones land.
    QList<FriendEntryPtr> entries;
    auto* random = QRandomGenerator::global();
    qint64 net = 0;
    for (int i = 0; i < 400; ++i) {
        const QString id = QString::number(i);
        const QString at =
            random->bounded(4) == 0
                ? QStringLiteral("garbage")
                : QStringLiteral("2024-01-%1T10:00:00Z").arg(1 + random->bounded(28), 2, 10, QChar('0'));
        // Deltas all positive, so no prefix returns to zero and every entry stays open.
        const qint64 owe = 1 + random->bounded(1000);
        net += owe;
        entries.append(expense(id, "EUR", owe, at, i % 2 == 0, owe));
    }
    const auto stats = friendCycleStats(entries, utc());
    EXPECT_EQ(stats.openCount, 400);
    EXPECT_EQ(stats.openIds.size(), 400);
    ASSERT_EQ(stats.currencies.size(), 1);
    EXPECT_EQ(stats.currencies.front().net, net);
    EXPECT_TRUE(stats.closedAt.isEmpty());

    // A closing settlement with an unreadable date, mixed between readable ones.
    const auto mixed = friendCycleStats(
        {expense("e1", "EUR", 100, "2024-01-01", true, 100), settlement("s1", "EUR", 100, "later", false),
         expense("e2", "EUR", 50, "2024-01-03", true, 50)},
        utc());
    // s1 compares equal to both neighbours, so the merge keeps it between e1 and e2.
    EXPECT_EQ(mixed.closedAt, (QHash<QString, QStringList>{{"s1", {"EUR"}}}));
    EXPECT_EQ(mixed.openIds, QSet<QString>{"e2"});
}
