/*
 * Delivers change events to waiting streams through one queue per subscription. publish writes an
 * event once as text and copies it into the queues of the users concerned, and next hands the
 * texts out one at a time. The hub's single mutex guards the queues, the closed flags and the user
 * map, while each subscription waits on its own condition variable. Closing only sets a flag and
 * wakes the waiter; the entry stays in the map until unsubscribe.
 */
#include "server/src/events.h"

#include <chrono>
#include <set>

namespace tobrix::server {

Json ChangeEvent::toJson() const {
    Json out = Json::object();
    out["type"] = type;
    const auto put = [&out](const char* key, const std::optional<std::string>& value) {
        // An empty string is left out just like an absent value; only type is written
        // unconditionally.
        if (value && !value->empty()) {
            out[key] = *value;
        }
    };
    put("groupId", groupId);
    put("walletId", walletId);
    put("actorId", actorId);
    put("entityKind", entityKind);
    put("entityId", entityId);
    return out;
}

std::optional<std::string> EventHub::Subscription::next(std::int64_t timeoutMs) {
    // The lock belongs to the hub, so the hub must outlive every subscription on which next or
    // closed is still called.
    std::unique_lock lock(hub_->mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return closed_ || !queue_.empty(); });
    // Closing wins over queued messages: whatever is still in the queue is not delivered. Since a
    // timeout also gives nullopt, a caller needs closed() to tell the two apart.
    if (closed_ || queue_.empty()) {
        return std::nullopt;
    }
    std::string message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

bool EventHub::Subscription::closed() const {
    std::lock_guard lock(hub_->mutex_);
    return closed_;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe(const std::string& userId, std::size_t limit) {
    auto subscription = std::make_shared<Subscription>();
    subscription->hub_ = this;
    subscription->userId_ = userId;
    {
        std::lock_guard lock(mutex_);
        // A stream opened after shutdown starts closed, so its first next returns at once instead
        // of waiting.
        subscription->closed_ = shuttingDown_;
        // Equal keys keep their insertion order: the first open ones are the oldest.
        byUser_.emplace(userId, subscription);
        auto [begin, end] = byUser_.equal_range(userId);
        std::size_t open = 0;
        for (auto it = begin; it != end; ++it) {
            open += it->second->closed_ ? 0 : 1;
        }
        // With a limit of 4 and a fifth open stream, open is 5, so the first one still open is
        // closed and the loop stops at 4. Streams already closed are skipped and do not count.
        for (auto it = begin; it != end && open > limit; ++it) {
            if (!it->second->closed_) {
                it->second->closed_ = true;
                it->second->wake_.notify_all();
                --open;
            }
        }
    }
    return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
    std::lock_guard lock(mutex_);
    auto [begin, end] = byUser_.equal_range(subscription->userId_);
    for (auto it = begin; it != end; ++it) {
        if (it->second == subscription) {
            // Erasing invalidates the iterator, so the loop must end here.
            byUser_.erase(it);
            break;
        }
    }
}

void EventHub::publish(const std::vector<std::string>& userIds, const ChangeEvent& event) {
    // The blank line ends one message in the event stream format. The text is built before
    // locking, which keeps the time under the mutex short.
    const std::string message = "data: " + std::string(core::writeJson(event.toJson()).constData()) + "\n\n";
    const std::set<std::string> unique(userIds.begin(), userIds.end());
    std::lock_guard lock(mutex_);
    for (const auto& userId : unique) {
        auto [begin, end] = byUser_.equal_range(userId);
        for (auto it = begin; it != end; ++it) {
            auto& subscription = *it->second;
            // With 1000 messages waiting, the next one is not queued and the stream is closed
            // instead, so a reader does not go on with a gap in its events.
            if (subscription.queue_.size() >= kMaxQueued) {
                subscription.closed_ = true;
            } else {
                subscription.queue_.push_back(message);
            }
            subscription.wake_.notify_one();
        }
    }
}

void EventHub::closeUser(const std::string& userId) {
    std::lock_guard lock(mutex_);
    auto [begin, end] = byUser_.equal_range(userId);
    for (auto it = begin; it != end; ++it) {
        it->second->closed_ = true;
        it->second->wake_.notify_all();
    }
}

void EventHub::shutdown() {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    for (auto& [user, subscription] : byUser_) {
        subscription->closed_ = true;
        subscription->wake_.notify_all();
    }
}

std::size_t EventHub::openStreams(const std::string& userId) {
    std::lock_guard lock(mutex_);
    // Counts registered streams, including closed ones that have not been unsubscribed yet.
    return byUser_.count(userId);
}

}  // namespace tobrix::server
