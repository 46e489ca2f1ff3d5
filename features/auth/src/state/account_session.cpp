/*
 * Forwards account actions to the container's SessionController, read through sessionProvider, and
 * hands the resulting task back to the caller.
 */
#include "features/auth/public/account_session.h"

#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"

namespace tobrix::auth {

namespace {

QCoro::Task<> refreshedQuietly(std::shared_ptr<SessionController> session) {
    // The awaited user is dropped; the shared_ptr parameter keeps the controller alive until the
    // refresh ends.
    co_await session->refreshUser();
}

}  // namespace

QCoro::Task<> refreshUserOf(platform::ProviderContainer& container) {
    return refreshedQuietly(container.read(sessionProvider));
}

QCoro::Task<> logoutOf(platform::ProviderContainer& container) {
    return container.read(sessionProvider)->logout();
}

QCoro::Task<> stopImpersonatingOf(platform::ProviderContainer& container) {
    return container.read(sessionProvider)->stopImpersonating();
}

}  // namespace tobrix::auth
