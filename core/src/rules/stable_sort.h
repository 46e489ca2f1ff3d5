#pragma once

#include <QList>
#include <cstddef>
#include <utility>
#include <vector>

namespace tobrix::core {

// Returns a new list sorted by compare(a, b) (< 0: a first, 0: keep input order, > 0: b first).
// A merge sort that only ever compares neighbouring runs: it stays in bounds and terminates
// even when compare is not a consistent ordering (e.g. unreadable dates equal to everything).
template <typename T, typename Compare>
QList<T> stableSorted(const QList<T>& items, Compare compare) {
    const qsizetype n = items.size();
    std::vector<qsizetype> order(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        order[static_cast<size_t>(i)] = i;
    }
    std::vector<qsizetype> buffer(order.size());
    for (qsizetype width = 1; width < n; width *= 2) {
        for (qsizetype left = 0; left < n; left += 2 * width) {
            const qsizetype mid = std::min(left + width, n);
            const qsizetype right = std::min(left + 2 * width, n);
            qsizetype i = left, j = mid, k = left;
            while (i < mid && j < right) {
                // The left run holds earlier positions, so ties take from it.
                if (compare(items[order[static_cast<size_t>(j)]], items[order[static_cast<size_t>(i)]]) < 0) {
                    buffer[static_cast<size_t>(k++)] = order[static_cast<size_t>(j++)];
                } else {
                    buffer[static_cast<size_t>(k++)] = order[static_cast<size_t>(i++)];
                }
            }
            while (i < mid) {
                buffer[static_cast<size_t>(k++)] = order[static_cast<size_t>(i++)];
            }
            while (j < right) {
                buffer[static_cast<size_t>(k++)] = order[static_cast<size_t>(j++)];
            }
        }
        std::swap(order, buffer);
    }
    QList<T> out;
    out.reserve(n);
    for (const qsizetype index : order) {
        out.append(items[index]);
    }
    return out;
}

}  // namespace tobrix::core
