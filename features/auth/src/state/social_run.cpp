/*
 * Runs one Google or Apple sign-in at a time and publishes its progress as a state. A run marks
 * the provider as running, awaits the provider's credential, passes it to the matching session
 * callback and returns to the idle state. A failure on the way is announced by message key first.
 * The object may be destroyed during an await, so a lifetime token is checked before members are
 * touched again.
 */
#include "features/auth/src/state/social_run.h"

#include "features/auth/public/auth_error.h"

namespace tobrix::auth {

SocialRun::SocialRun(SocialServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

void SocialRun::update(State next) {
    if (next == state_) {
        return;
    }
    state_ = next;
    Q_EMIT changed();
}

QString SocialRun::failureKey(SocialProvider provider, const std::exception_ptr& error) {
    // Tested first, so being offline gives the same message for both providers.
    if (isOfflineFailure(error)) {
        return QStringLiteral("common.needsInternet");
    }
    return provider == SocialProvider::apple ? QStringLiteral("auth.appleFailed")
                                             : QStringLiteral("auth.googleFailed");
}

void SocialRun::stopWaiting() {
    // Leaves the state alone: run() resets it once the awaited flow ends.
    if (services_.social && services_.social->google) {
        services_.social->google->cancel();
    }
}

QCoro::Task<> SocialRun::run(SocialProvider provider) {
    if (state_.running) {
        co_return;
    }
    const core::LifetimeGuard::Token token = guard_.token();
    const std::shared_ptr<SocialSignIn> social = services_.social;
    // A copy held by the coroutine, so the callbacks stay usable across the awaits even if this
    // object goes.
    const SocialServices services = services_;
    State starting;
    starting.running = provider;
    update(starting);
    std::exception_ptr failure;
    try {
        if (provider == SocialProvider::google) {
            const std::shared_ptr<LoopbackGoogleSignIn> google = social ? social->google : nullptr;
            if (google) {
                const QString doneText = services.browserDoneText ? services.browserDoneText() : QString();
                // The flow starts at once and waits for the browser's redirect; the hint shows
                // while it does.
                auto flow = google->signIn(doneText);
                State waiting = starting;
                // Asked only after signIn() has started the flow. If it is false, the state equals
                // the previous one and update() emits nothing.
                waiting.waitingInBrowser = google->isWaitingInBrowser();
                update(waiting);
                const std::optional<QString> idToken = co_await std::move(flow);
                // No token means no sign-in and no failure, so the run ends quietly; the same
                // holds for a missing Apple credential.
                if (idToken && token.isAlive()) {
                    auto signing = services.signInWithGoogle(*idToken);
                    co_await std::move(signing);
                }
            }
        } else {
            const std::shared_ptr<NativeAppleSignIn> apple = social ? social->apple : nullptr;
            if (apple) {
                auto asking = apple->signIn();
                const std::optional<AppleCredential> credential = co_await std::move(asking);
                if (credential && token.isAlive()) {
                    auto signing = services.signInWithApple(credential->identityToken, credential->fullName);
                    co_await std::move(signing);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!token.isAlive()) {
        co_return;
    }
    if (failure) {
        // Emitted while the provider still counts as running, so a slot that calls run() directly
        // from here returns without starting anything.
        Q_EMIT failed(failureKey(provider, failure));
    }
    update(State{});
}

}  // namespace tobrix::auth
