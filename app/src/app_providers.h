#pragma once

#include "platform/providers/provider.h"

namespace tobrix::data {
class RealtimeCoordinator;
class SyncCoordinator;
}  // namespace tobrix::data

namespace tobrix::app {

// The long-lived listeners start-up starts; each is made on its first read, over the
// container's services and session.
extern const platform::Provider<data::SyncCoordinator> syncCoordinatorProvider;
extern const platform::Provider<data::RealtimeCoordinator> realtimeCoordinatorProvider;

}  // namespace tobrix::app
