/*
 * Lets a test play the session: set() keeps a state and announces it to listeners, while two
 * builders make an authed state, with a user parsed from JSON, and a guest state without one.
 */
#pragma once

#include <memory>

#include "api/src/session_source.h"
#include "core/src/util/json.h"

namespace tobrix::receipts::testsupport {

// A session whose state the test sets.
class FakeSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }
    void set(api::SessionState state) {
        // Stored before the notification, so a listener that calls current() already gets the new
        // state.
        state_ = std::move(state);
        notifySession(state_);
    }

  private:
    api::SessionState state_;
};

inline api::SessionState signedIn(const QString& userId) {
    // arg() replaces both %1 marks, so id and email differ per user.
    const auto user = api::AuthUser::fromJson(core::Json::parse(
        QStringLiteral(
            R"({"id":"%1","email":"%1@example.com","role":"user","locale":"en","currencies":"EUR",)"
            R"("theme":"system","hiddenNavItems":"","pdfPadTop":0,"pdfPadBottom":0,)"
            R"("hasPassword":true,"googleLinked":false})")
            .arg(userId)
            .toStdString()));
    return api::SessionState{api::SessionStatus::authed, std::make_shared<const api::AuthUser>(user), false};
}

inline api::SessionState signedOut() {
    return api::SessionState{api::SessionStatus::guest, nullptr, false};
}

}  // namespace tobrix::receipts::testsupport
