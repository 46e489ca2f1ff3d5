#pragma once

#include <functional>

#include "core/src/util/async.h"
#include "platform/location/address_lookup.h"

class QGeoPositionInfoSource;
class QObject;

namespace tobrix::core {
class TimerFactory;
}  // namespace tobrix::core

namespace tobrix::platform {

// The machine's position through Qt Positioning (GeoClue on Linux). The desktop has no permission
// prompt of its own: GeoClue's agent asks the user when the position is first read, and a refusal
// stands for the rest of the run, so later calls give none without asking again.
class SystemDeviceLocator final : public DeviceLocator {
  public:
    static constexpr int kTimeLimitMs = 10'000;

    // Makes the position source for one reading (owned by the caller), or none when the machine
    // has no location service.
    using SourceFactory = std::function<QGeoPositionInfoSource*()>;

    struct Options {
        SourceFactory source;                  // the system's source when empty
        core::TimerFactory* timers = nullptr;  // Qt timers when none
        int timeLimitMs = kTimeLimitMs;
    };

    SystemDeviceLocator();
    explicit SystemDeviceLocator(Options options);
    ~SystemDeviceLocator() override;

    QCoro::Task<std::optional<Position>> current() override;

    // True once the location service refused this application.
    bool deniedForever() const { return deniedForever_; }

  private:
    Options options_;
    bool deniedForever_ = false;
    core::LifetimeGuard guard_;
};

// The system's position source: GeoClue under the application's desktop id, else whatever
// Qt offers; none when nothing answers.
QGeoPositionInfoSource* systemPositionSource();

}  // namespace tobrix::platform
