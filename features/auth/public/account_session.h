#pragma once

#include <QCoro/QCoroTask>

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::auth {

// The container's session, for the account screens. The session lives as long as the container,
// so the tasks may outlive the call.

// Fetches the signed-in user again after a change on the service; never fails.
QCoro::Task<> refreshUserOf(platform::ProviderContainer& container);
// Signs out: the session turns guest.
QCoro::Task<> logoutOf(platform::ProviderContainer& container);
// Goes back to the administrator's own account.
QCoro::Task<> stopImpersonatingOf(platform::ProviderContainer& container);

}  // namespace tobrix::auth
