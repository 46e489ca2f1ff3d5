#include "features/auth/public/impersonation.h"

#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"

namespace tobrix::auth {

QCoro::Task<> impersonate(platform::ProviderContainer& container, QString userId) {
    // The session lives as long as the container, so the task may outlive this call.
    return container.read(sessionProvider)->impersonate(std::move(userId));
}

}  // namespace tobrix::auth
