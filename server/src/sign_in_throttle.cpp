/*
 * Limits how often something may be tried, using counts and times held in memory and guarded by a
 * mutex in each object. For sign-ins, reserve checks the account and the address together and
 * books a failure in advance; the caller then reports the outcome through failed or succeeded.
 * WindowBudget is separate and keeps the times of recent events for each key.
 */
#include "server/src/sign_in_throttle.h"

#include <algorithm>

namespace tobrix::server {
namespace {

constexpr std::int64_t kForgetAfterMs = 15LL * 60 * 1000;
constexpr std::int64_t kFirstWaitMs = 1000;
constexpr std::int64_t kLongestWaitMs = 5LL * 60 * 1000;
// Past this many remembered keys, forgotten ones are swept out before a new one is added.
constexpr std::size_t kSweepAbove = 10'000;

}  // namespace

std::int64_t SignInThrottle::waitIn(Table& table, const std::string& key, std::size_t free,
                                    std::int64_t nowMs) {
    const auto it = table.find(key);
    if (it == table.end()) {
        return 0;
    }
    if (nowMs - it->second.lastMs >= kForgetAfterMs) {
        table.erase(it);
        return 0;
    }
    if (it->second.count < free) {
        return 0;
    }
    // With 5 free failures, a count of 5 gives 1 s, 6 gives 2 s and 13 gives 256 s; 14 would give
    // 512 s and is cut to 300 s. Limiting the shift to 20 keeps it from overflowing.
    const std::size_t over = std::min<std::size_t>(it->second.count - free, 20);
    const std::int64_t wait = std::min(kFirstWaitMs << over, kLongestWaitMs);
    return std::max<std::int64_t>(0, it->second.lastMs + wait - nowMs);
}

void SignInThrottle::record(Table& table, const std::string& key, std::int64_t nowMs) {
    if (table.size() > kSweepAbove) {
        std::erase_if(table,
                      [&](const auto& entry) { return nowMs - entry.second.lastMs >= kForgetAfterMs; });
    }
    Failures& failures = table[key];
    if (failures.count > 0 && nowMs - failures.lastMs >= kForgetAfterMs) {
        failures.count = 0;
    }
    ++failures.count;
    failures.lastMs = nowMs;
}

std::int64_t SignInThrottle::reserve(const std::string& account, const std::string& address,
                                     std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    const std::int64_t wait = std::max(waitIn(accounts_, account, kFreeFailuresPerAccount, nowMs),
                                       waitIn(addresses_, address, kFreeFailuresPerAddress, nowMs));
    // An attempt told to wait is not recorded, so retrying early does not lengthen the wait.
    if (wait == 0) {
        record(accounts_, account, nowMs);
        record(addresses_, address, nowMs);
    }
    return wait;
}

void SignInThrottle::failed(const std::string& account, const std::string& address, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    for (auto [table, key] : {std::pair{&accounts_, &account}, std::pair{&addresses_, &address}}) {
        Failures& failures = (*table)[*key];
        // The entry may have been erased since reserve, so at least one failure is put back; the
        // count booked there is not raised again.
        failures.count = std::max<std::size_t>(failures.count, 1);
        failures.lastMs = std::max(failures.lastMs, nowMs);
    }
}

void SignInThrottle::succeeded(const std::string& account, const std::string& address) {
    std::lock_guard lock(mutex_);
    accounts_.erase(account);
    if (const auto it = addresses_.find(address); it != addresses_.end() && it->second.count > 0) {
        --it->second.count;
    }
}

std::int64_t WindowBudget::take(const std::string& key, std::int64_t nowMs) {
    std::lock_guard lock(mutex_);
    if (events_.size() > kSweepAbove) {
        std::erase_if(events_, [&](const auto& entry) { return nowMs - entry.second.back() >= windowMs_; });
    }
    auto& times = events_[key];
    while (!times.empty() && nowMs - times.front() >= windowMs_) {
        times.pop_front();
    }
    if (times.size() >= count_) {
        // With 3 events per 60 s, at 0, 10 and 20 s, a call at 25 s must wait 35 s, until the
        // oldest leaves the window.
        return std::max<std::int64_t>(1, times.front() + windowMs_ - nowMs);
    }
    times.push_back(nowMs);
    return 0;
}

}  // namespace tobrix::server
