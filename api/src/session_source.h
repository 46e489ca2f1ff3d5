#pragma once

#include <functional>
#include <memory>

#include "api/src/dto/account_records.h"

namespace tobrix::api {

enum class SessionStatus { loading, guest, authed };

struct SessionState {
    SessionStatus status = SessionStatus::loading;
    std::shared_ptr<const AuthUser> user;  // none unless authed
    bool impersonating = false;
};

// The one source of the session state. Listening delivers the current state at once, then every
// later state.
class SessionSource {
  public:
    using Listener = std::function<void(const SessionState&)>;

    virtual ~SessionSource() = default;
    virtual SessionState current() const = 0;
    // Calls the listener with the current state before returning; returns an id for unlisten.
    virtual int listen(Listener listener) = 0;
    virtual void unlisten(int id) = 0;
};

}  // namespace tobrix::api
