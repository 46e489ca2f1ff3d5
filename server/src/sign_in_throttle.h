#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tobrix::server {

// Slows down password guessing: after a few failed sign-ins for one account, or from one client
// address, each further attempt must wait longer after the last failure (1 s, doubling, at most
// 5 minutes). A quiet quarter of an hour forgets the failures; a successful sign-in forgets the
// account's.
class SignInThrottle {
  public:
    static constexpr std::size_t kFreeFailuresPerAccount = 5;
    static constexpr std::size_t kFreeFailuresPerAddress = 20;

    // Milliseconds until the next attempt may be checked; 0 when it may go ahead now, and then the
    // attempt already counts as a failure, so that simultaneous guesses cannot all pass before
    // the first one is answered.
    std::int64_t reserve(const std::string& account, const std::string& address, std::int64_t nowMs);
    // The reserved attempt failed: the wait counts from now.
    void failed(const std::string& account, const std::string& address, std::int64_t nowMs);
    // The reserved attempt succeeded: the account's failures are forgotten, and this one does not
    // count against the address.
    void succeeded(const std::string& account, const std::string& address);

  private:
    struct Failures {
        std::size_t count = 0;
        std::int64_t lastMs = 0;
    };
    using Table = std::unordered_map<std::string, Failures>;

    static std::int64_t waitIn(Table& table, const std::string& key, std::size_t free, std::int64_t nowMs);
    static void record(Table& table, const std::string& key, std::int64_t nowMs);

    std::mutex mutex_;
    Table accounts_;
    Table addresses_;
};

// At most `count` events per key within any window of `windowMs`: spaces mails that anyone may
// cause to be sent.
class WindowBudget {
  public:
    WindowBudget(std::size_t count, std::int64_t windowMs) : count_(count), windowMs_(windowMs) {}

    // 0 when one more event may happen now, and then it counts; otherwise the milliseconds until one
    // may.
    std::int64_t take(const std::string& key, std::int64_t nowMs);

  private:
    std::size_t count_;
    std::int64_t windowMs_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<std::int64_t>> events_;
};

}  // namespace tobrix::server
