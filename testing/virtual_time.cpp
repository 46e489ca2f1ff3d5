/*
 * Pending callbacks sit in a map ordered by due time, then start number, and run synchronously
 * inside advance(); the handle from start() holds only the key to its entry.
 */
#include "testing/virtual_time.h"

namespace tobrix::test {

class VirtualTime::VirtualTimer final : public core::Timer {
  public:
    VirtualTimer(VirtualTime* owner, Key key) : owner_(owner), key_(key), alive_(owner->alive_) {}
    ~VirtualTimer() override { cancel(); }
    void cancel() override {
        if (!alive_.expired()) {
            owner_->timers_.erase(key_);
        }
    }
    bool isActive() const override { return !alive_.expired() && owner_->timers_.count(key_) > 0; }

  private:
    VirtualTime* owner_;
    Key key_;
    // Expires with the owner, so a handle that outlives it cancels nothing.
    std::weak_ptr<bool> alive_;
};

std::unique_ptr<core::Timer> VirtualTime::start(qint64 delayMs, std::function<void()> callback) {
    const Key key{now_ + qMax<qint64>(0, delayMs), nextSeq_++};
    timers_.emplace(key, std::move(callback));
    return std::make_unique<VirtualTimer>(this, key);
}

void VirtualTime::advance(qint64 ms) {
    const qint64 target = now_ + ms;
    while (!timers_.empty() && timers_.begin()->first.due <= target) {
        auto it = timers_.begin();
        // After setNow() has jumped past a due time, the clock stays put.
        now_ = qMax(now_, it->first.due);
        auto callback = std::move(it->second);
        // Erased before the call, so the callback can start or cancel timers freely.
        timers_.erase(it);
        callback();
    }
    now_ = target;
}

}  // namespace tobrix::test
