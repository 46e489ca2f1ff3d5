#pragma once

#include <QCoroTask>
#include <QUrl>
#include <functional>

#include "api/src/api_config.h"
#include "core/src/util/clock.h"

namespace tobrix::data {

// Tells whether the service answers at all.
using Probe = std::function<QCoro::Task<bool>()>;

inline constexpr qint64 kProbeConnectTimeoutMs = 4000;
inline constexpr qint64 kProbeReceiveTimeoutMs = 4000;

// A HEAD request to the service's web origin (no API path, no credentials) through one client
// kept for all later probes. Any answer, whatever its status, is true; no answer (refused,
// broken, unresolved, 4 s without connecting or 4 s without receiving) is false.
Probe reachabilityProbe(QUrl origin, core::TimerFactory& timers = core::QtTimerFactory::instance());

// The probe of the configured service origin.
inline Probe reachabilityProbe(const api::ApiConfig& config,
                               core::TimerFactory& timers = core::QtTimerFactory::instance()) {
    return reachabilityProbe(QUrl(config.base() + QLatin1Char('/')), timers);
}

}  // namespace tobrix::data
