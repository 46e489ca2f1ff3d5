#pragma once

// Whether the signed-in user hid the get-started card and took its invite step, remembered on the
// device per user as two lists of user ids in the preferences.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::dashboard {

inline constexpr auto kGetStartedDismissedKey = "tobrix.getStarted.dismissed";
inline constexpr auto kGetStartedInvitedKey = "tobrix.getStarted.invited";

struct GetStartedState {
    bool dismissed = false;
    bool invited = false;

    friend bool operator==(const GetStartedState&, const GetStartedState&) = default;
};

// The state follows the signed-in user; each change is made at once, before its list is written.
// A failed write keeps the change for this run and is not reported.
class GetStartedController {
  public:
    GetStartedController(std::shared_ptr<platform::PreferencesStore> prefs,
                         std::shared_ptr<const api::SessionSource> session);
    ~GetStartedController();

    const GetStartedState& state() const { return state_.value(); }
    // The current state at once, then every change.
    [[nodiscard]] platform::Subscription stateValue(
        QObject* context, std::function<void(const GetStartedState&)> onState) const {
        return state_.value(context, std::move(onState));
    }

    // Hides the card for this user; completes when the list is written.
    QCoro::Task<> dismiss();
    // Shows the card again for this user.
    QCoro::Task<> reopen();
    // Marks the invite step as taken; nothing when it already is.
    QCoro::Task<> markInvited();

  private:
    QString suffix() const;
    void recompute();
    // The one writer of both lists: the user's id added (kept at its place) or removed, duplicates
    // dropped, first-insertion order kept.
    QCoro::Task<> set(QString key, bool add);

    std::shared_ptr<platform::PreferencesStore> prefs_;
    std::shared_ptr<const api::SessionSource> session_;
    platform::Watched<GetStartedState> state_;
    QString userId_;
    QObject context_;
    platform::Subscription sessionWatch_;
};

// Over the shared preferences and the container's session; lives as long as the container.
extern const platform::Provider<GetStartedController> getStartedProvider;

}  // namespace tobrix::dashboard
