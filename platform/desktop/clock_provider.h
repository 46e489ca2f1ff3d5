#pragma once

#include "core/src/util/clock.h"
#include "platform/providers/provider.h"

namespace tobrix::platform {

// "Now" for every rule of the application; tests put a virtual clock in its place.
inline const Provider<core::Clock> clockProvider(QStringLiteral("clockProvider"), [](ProviderContainer&) {
    // The system clock lives for the whole process; the container only borrows it.
    return std::shared_ptr<core::Clock>(&core::SystemClock::instance(), [](core::Clock*) {});
});

}  // namespace tobrix::platform
