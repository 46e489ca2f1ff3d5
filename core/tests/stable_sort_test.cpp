/*
 * Checks that stableSorted returns a sorted copy, keeps ties in input order and loses no element
 * even when the comparator contradicts itself. The comparator returns a negative, zero or positive
 * int, as a subtraction does.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "core/src/rules/stable_sort.h"

using tobrix::core::stableSorted;

TEST(StableSortedTest, TiesKeepInputOrderAndInputIsUnchanged) {
    const QList<QPair<int, char>> items{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {0, 'e'}};
    const auto sorted = stableSorted(items, [](const auto& x, const auto& y) { return x.first - y.first; });
    QString letters;
    for (const auto& [key, letter] : sorted) {
        letters += QLatin1Char(letter);
    }
    EXPECT_EQ(letters, "ebdac");
    EXPECT_EQ(items.front().second, 'a');
}

TEST(StableSortedTest, InconsistentComparatorStaysSafe) {
    // -1 stands for an unreadable value that compares equal to everything.
    QList<int> items;
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 500; ++i) {
        items.append(random->bounded(4) == 0 ? -1 : static_cast<int>(random->bounded(100)));
    }
    // 5 equals -1 and -1 equals 3, yet 5 is above 3, so equality is not transitive and std::sort
    // would have undefined behaviour with this rule. The input is random, so only the elements are
    // checked, not their order.
    const auto sorted = stableSorted(items, [](int a, int b) { return (a < 0 || b < 0) ? 0 : a - b; });
    ASSERT_EQ(sorted.size(), items.size());
    auto a = items;
    auto b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);  // a permutation: nothing lost, nothing duplicated
}

TEST(StableSortedTest, EmptyAndSingle) {
    EXPECT_TRUE(stableSorted(QList<int>{}, [](int, int) { return 0; }).isEmpty());
    EXPECT_EQ(stableSorted(QList<int>{7}, [](int, int) { return 0; }), QList<int>{7});
}
