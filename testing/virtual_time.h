#pragma once

#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>

#include "core/src/util/clock.h"

namespace tobrix::test {

// A clock and a timer factory on one virtual timeline: nothing happens until advance().
class VirtualTime final : public core::Clock, public core::TimerFactory {
  public:
    explicit VirtualTime(qint64 startMs = 1'700'000'000'000) : now_(startMs) {}

    qint64 nowMs() const override { return now_; }
    std::unique_ptr<core::Timer> start(qint64 delayMs, std::function<void()> callback) override;

    // Moves time forward, firing every timer that falls due on the way, in due order (ties in
    // start order); a timer started by a callback fires too when it falls due within the step.
    void advance(qint64 ms);
    void setNow(qint64 ms) { now_ = ms; }
    int pendingTimers() const { return static_cast<int>(timers_.size()); }

  private:
    struct Key {
        qint64 due;
        quint64 seq;
        bool operator<(const Key& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };
    class VirtualTimer;

    qint64 now_;
    quint64 nextSeq_ = 0;
    std::map<Key, std::function<void()>> timers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tobrix::test
