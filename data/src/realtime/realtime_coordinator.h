#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/api_client.h"
#include "api/src/realtime/realtime_client.h"
#include "api/src/realtime/realtime_message.h"
#include "api/src/session_source.h"
#include "core/src/util/clock.h"
#include "data/src/query/cache_event.h"
#include "platform/providers/subscription.h"

namespace tobrix::data {

class QueryClient;

// Gets every realtime message; isOwn is true when the signed-in user made the change.
class RealtimeListener {
  public:
    virtual ~RealtimeListener() = default;
    virtual void onMessage(const api::RealtimeMessage& message, bool isOwn) = 0;
};

using RealtimeListeners = QList<std::shared_ptr<RealtimeListener>>;

// Follows the session: at most one event-stream client, for the current user and impersonation
// state; each message invalidates the queries it affects and goes to the listeners.
class RealtimeCoordinator {
  public:
    static constexpr qint64 kReconnectDelayMs = 4000;

    struct Dependencies {
        api::SessionSource* session = nullptr;
        api::ApiClient* client = nullptr;
        // Where cache events go; by default the query client's apply, not awaited.
        QueryClient* queries = nullptr;
        std::function<void(const CacheEvent&)> applyEvent;
        // Read at every message, so a replaced list takes effect at once.
        std::function<RealtimeListeners()> listeners;
        // A new transport for each client; by default the API client's event stream.
        std::function<std::unique_ptr<api::SseTransport>()> transport;
        qint64 reconnectDelayMs = kReconnectDelayMs;
        core::TimerFactory* timers = nullptr;
    };

    explicit RealtimeCoordinator(Dependencies dependencies);
    ~RealtimeCoordinator();
    RealtimeCoordinator(const RealtimeCoordinator&) = delete;
    RealtimeCoordinator& operator=(const RealtimeCoordinator&) = delete;

    // Starts following the session; later calls do nothing.
    void start();
    // True while a client exists and runs, whether or not its stream is open right now.
    bool isConnected() const;

  private:
    void onSession(const api::SessionState& state);
    void open(const std::optional<QString>& userId);
    void onMessage(const api::RealtimeMessage& message, const std::optional<QString>& userId);
    void apply(const CacheEvent& event);
    void onTokensChanged();
    void close();

    Dependencies deps_;
    bool started_ = false;
    QObject context_;  // what the subscriptions below are bound to
    platform::Subscription sessionSubscription_;
    platform::Subscription tokenSubscription_;
    std::unique_ptr<api::SseTransport> transport_;
    std::unique_ptr<api::RealtimeClient> client_;
    platform::Subscription messageSubscription_;
    platform::Subscription reconnectSubscription_;
    std::optional<QString> key_;
};

}  // namespace tobrix::data
