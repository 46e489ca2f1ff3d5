#pragma once

#include <QObject>
#include <optional>

#include "api/src/session_source.h"
#include "platform/providers/subscription.h"

namespace tobrix::data {

class OnlineMonitor;
class Outbox;
class QueryClient;

// Binds the local store to the online state and the session: refetches watched queries and
// replays the outbox when the connection returns or the application comes back to the
// foreground, and gives queued creations without owner to the user who turns out to own them,
// or drops them. Everything it starts runs without being awaited.
class SyncCoordinator {
  public:
    SyncCoordinator(OnlineMonitor& monitor, api::SessionSource& session, Outbox& outbox, QueryClient& cache);
    ~SyncCoordinator();
    SyncCoordinator(const SyncCoordinator&) = delete;
    SyncCoordinator& operator=(const SyncCoordinator&) = delete;

    // Once, right after the root view is shown; later calls do nothing.
    void start();
    // Each time the application returns to the foreground.
    void onResumed();
    // Closes the subscriptions.
    void dispose();

    bool isStarted() const { return started_; }

  private:
    void resync();
    void onSession(const std::optional<api::SessionState>& previous, const api::SessionState& next);

    OnlineMonitor& monitor_;
    api::SessionSource& session_;
    Outbox& outbox_;
    QueryClient& cache_;
    bool started_ = false;
    QObject context_;  // what the subscriptions below are bound to
    platform::Subscription onlineSubscription_;
    platform::Subscription sessionSubscription_;
    std::optional<api::SessionState> lastSession_;
};

}  // namespace tobrix::data
