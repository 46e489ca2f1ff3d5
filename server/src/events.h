#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/src/util/json.h"

namespace tobrix::server {

using core::Json;

// One change announced on the event stream, in the member order the client reads.
struct ChangeEvent {
    std::string type;
    std::optional<std::string> groupId;
    std::optional<std::string> walletId;
    std::optional<std::string> actorId;
    std::optional<std::string> entityKind;
    std::optional<std::string> entityId;

    // The members that are set, in order; absent ones are left out.
    Json toJson() const;
};

// Fans events out to every open stream of the users concerned. Stream handlers run on server
// threads and block in next(); publish() may be called from any handler thread.
class EventHub {
  public:
    class Subscription {
      public:
        // Waits up to timeoutMs for the next message text; nullopt on timeout or after shutdown.
        std::optional<std::string> next(std::int64_t timeoutMs);
        bool closed() const;

      private:
        friend class EventHub;
        EventHub* hub_ = nullptr;
        std::string userId_;
        std::deque<std::string> queue_;
        bool closed_ = false;
        // Each stream waits on its own: an event wakes only the streams it is for.
        std::condition_variable wake_;
    };

    EventHub() = default;
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // A new stream of the user; when the user then holds more than `limit` open streams, the
    // oldest are closed.
    std::shared_ptr<Subscription> subscribe(const std::string& userId, std::size_t limit = 4);
    void unsubscribe(const std::shared_ptr<Subscription>& subscription);

    // Sends the event to every stream of each listed user (each user once, the actor included).
    void publish(const std::vector<std::string>& userIds, const ChangeEvent& event);
    // Closes every stream of the user (signed out everywhere, account gone).
    void closeUser(const std::string& userId);
    // Wakes and closes every stream so the server can stop.
    void shutdown();

    std::size_t openStreams(const std::string& userId);

  private:
    // A queue that grows past this many messages belongs to a stalled reader and is dropped.
    static constexpr std::size_t kMaxQueued = 1000;

    std::mutex mutex_;
    std::multimap<std::string, std::shared_ptr<Subscription>> byUser_;
    bool shuttingDown_ = false;
};

}  // namespace tobrix::server
