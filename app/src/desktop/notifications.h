#pragma once

#include <functional>
#include <memory>

#include "data/src/realtime/realtime_coordinator.h"
#include "platform/providers/provider.h"

namespace tobrix::push {
class LocalNotifier;
class PushCoordinator;
}  // namespace tobrix::push

namespace tobrix::app {

// The realtime listeners after the query cache: the desktop notifier, once start-up made it.
extern const platform::Provider<data::RealtimeListeners> realtimeListenersProvider;

// The coordinator that opens activated notices over the container's session and router.
extern const platform::Provider<push::PushCoordinator> pushCoordinatorProvider;

// The local notifier of this system: the desktop's notification service on Linux; `raise` brings
// the window forward when a notice is activated.
std::shared_ptr<push::LocalNotifier> localNotifierFor(std::function<void()> raise = {});

}  // namespace tobrix::app
