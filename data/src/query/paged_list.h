#pragma once

#include <QList>

namespace tobrix::data {

// How many of the items a detail screen already holds are shown; "show more" adds a page.
class PagedList {
  public:
    static constexpr int kFriendActivityPageSize = 15;
    static constexpr int kGroupActivityPageSize = 15;
    static constexpr int kWalletTransactionsPageSize = 20;

    explicit PagedList(int pageSize) : pageSize_(pageSize), visibleCount_(pageSize) {}

    int pageSize() const { return pageSize_; }
    int visibleCount() const { return visibleCount_; }

    template <typename T>
    QList<T> visible(const QList<T>& items) const {
        return items.size() > visibleCount_ ? items.first(visibleCount_) : items;
    }
    bool hasMore(qsizetype total) const { return total > visibleCount_; }
    // Adds a page and returns the new visible count.
    int loadMore() {
        visibleCount_ += pageSize_;
        return visibleCount_;
    }

    friend bool operator==(const PagedList&, const PagedList&) = default;

  private:
    int pageSize_;
    int visibleCount_;
};

}  // namespace tobrix::data
