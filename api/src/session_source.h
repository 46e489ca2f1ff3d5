#pragma once

#include <functional>
#include <memory>

#include "api/src/dto/account_records.h"
#include "platform/providers/subscription.h"

class QObject;

namespace tobrix::api {

enum class SessionStatus { loading, guest, authed };

struct SessionState {
    SessionStatus status = SessionStatus::loading;
    std::shared_ptr<const AuthUser> user;  // none unless authed
    bool impersonating = false;
};

// The one source of the session state. Subscribers are called on their context's thread while
// the context and the handle live.
class SessionSource {
  public:
    using Listener = std::function<void(const SessionState&)>;

    virtual ~SessionSource() = default;
    virtual SessionState current() const = 0;

    // The current state at once, then every later state.
    [[nodiscard]] platform::Subscription sessionValue(QObject* context, Listener onState) const {
        platform::Listeners<SessionState>::deliverOnce(context, onState, current());
        return listeners_.subscribe(context, std::move(onState));
    }
    // Every later state only.
    [[nodiscard]] platform::Subscription sessionChanges(QObject* context, Listener onState) const {
        return listeners_.subscribe(context, std::move(onState));
    }

    int subscriberCount() const { return listeners_.size(); }

  protected:
    // Implementations call this with each new state, after current() gives it.
    void notifySession(const SessionState& state) const { listeners_.notify(state); }

  private:
    platform::Listeners<SessionState> listeners_;
};

}  // namespace tobrix::api
