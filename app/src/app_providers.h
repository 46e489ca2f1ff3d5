#pragma once

#include <QString>
#include <functional>

#include "platform/providers/provider.h"

class QWidget;

namespace tobrix::data {
class RealtimeCoordinator;
class SyncCoordinator;
}  // namespace tobrix::data

namespace tobrix::invite {
struct InviteDestination;
}

namespace tobrix::app {

class OsLocaleSync;

// The location an accepted invitation leads to.
QString locationOf(const invite::InviteDestination& destination);

// Joining by code: opens the join sheet on the given view; after a join the destination is
// pushed, so going back returns to where the user was. Always offered in this build.
using EnterCodeAction = std::function<void(QWidget* context)>;
extern const platform::Provider<EnterCodeAction> enterCodeActionProvider;

// The long-lived listeners start-up starts; each is made on its first read, over the
// container's services and session.
extern const platform::Provider<data::SyncCoordinator> syncCoordinatorProvider;
extern const platform::Provider<data::RealtimeCoordinator> realtimeCoordinatorProvider;
// The synchronisation with the system's language; only start-up makes it.
extern const platform::Provider<OsLocaleSync> osLocaleSyncProvider;

}  // namespace tobrix::app
