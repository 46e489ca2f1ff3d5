#pragma once

#include <QCoroTask>
#include <QString>

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::auth {

// Opens another user's account in the container's session: the superadmin's own tokens are set
// aside and the query cache cleared. A failure of the service call changes nothing and reaches
// the caller.
QCoro::Task<> impersonate(platform::ProviderContainer& container, QString userId);

}  // namespace tobrix::auth
