#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/util/async.h"
#include "features/auth/src/state/social_sign_in.h"

namespace tobrix::auth {

// What the social buttons call: the implementations, the session's two sign-ins and the text the
// browser shows when the Google flow is done.
struct SocialServices {
    std::shared_ptr<SocialSignIn> social;
    std::function<QCoro::Task<>(QString idToken)> signInWithGoogle;
    std::function<QCoro::Task<>(QString identityToken, std::optional<QString> fullName)> signInWithApple;
    std::function<QString()> browserDoneText;
};

// One provider's sign-in at a time, as the social buttons run it. Failures become toasts; a
// refusal or cancellation by the user ends quietly.
class SocialRun : public QObject {
    Q_OBJECT

  public:
    struct State {
        std::optional<SocialProvider> running;
        bool waitingInBrowser = false;
        bool operator==(const State&) const = default;
    };

    explicit SocialRun(SocialServices services, QObject* parent = nullptr);

    const State& state() const { return state_; }
    const SocialServices& services() const { return services_; }

    // Nothing while a provider runs. Completes when the run ends.
    QCoro::Task<> run(SocialProvider provider);
    // The "cancel" link under the browser hint: ends a waiting Google flow.
    void stopWaiting();

    // The message key of a failed sign-in of the provider.
    static QString failureKey(SocialProvider provider, const std::exception_ptr& error);

  Q_SIGNALS:
    void changed();
    // An error toast with this message key.
    void failed(const QString& key);

  private:
    void update(State next);

    SocialServices services_;
    State state_;
    core::LifetimeGuard guard_;
};

}  // namespace tobrix::auth
