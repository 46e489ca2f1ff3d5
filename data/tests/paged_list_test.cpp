/*
 * Checks how a page counter cuts a list: the count starts at one page, loadMore adds another page
 * and returns the new count, and visible gives that many rows from the front, or the whole list
 * when it is shorter.
 */
#include <gtest/gtest.h>

#include "data/src/query/paged_list.h"

using tobrix::data::PagedList;

namespace {

QList<int> numbers(int count) {
    QList<int> out;
    for (int i = 0; i < count; ++i) {
        out.append(i);
    }
    return out;
}

}  // namespace

TEST(PagedListTest, OnePageThenMore) {
    PagedList list(PagedList::kFriendActivityPageSize);
    EXPECT_EQ(list.visibleCount(), 15);
    EXPECT_EQ(list.visible(numbers(15)), numbers(15));
    EXPECT_FALSE(list.hasMore(15));
    EXPECT_TRUE(list.hasMore(16));
    EXPECT_EQ(list.visible(numbers(16)), numbers(15));
    // The counter grows by a full page although just one more row exists, so 16 rows fit under a
    // count of 30.
    EXPECT_EQ(list.loadMore(), 30);
    EXPECT_EQ(list.visible(numbers(16)), numbers(16));
    EXPECT_FALSE(list.hasMore(16));
}

TEST(PagedListTest, EmptyAndShrinkingLists) {
    PagedList list(PagedList::kGroupActivityPageSize);
    EXPECT_TRUE(list.visible(QList<QString>{}).isEmpty());
    EXPECT_FALSE(list.hasMore(0));
    list.loadMore();
    // The counter stays when the list shrinks; the shorter list is shown whole.
    EXPECT_EQ(list.visible(numbers(3)), numbers(3));
    EXPECT_EQ(list.visibleCount(), 30);
}

TEST(PagedListTest, WalletPagesOfTwenty) {
    PagedList list(PagedList::kWalletTransactionsPageSize);
    list.loadMore();
    // Starting from 20, two calls give 40 and then 60, so rows 0 to 59 are visible; 61 is the
    // smallest total that leaves something to load.
    EXPECT_EQ(list.loadMore(), 60);
    EXPECT_EQ(list.visible(numbers(100)).size(), 60);
    EXPECT_EQ(list.visible(numbers(100)).last(), 59);
    EXPECT_TRUE(list.hasMore(61));
}
