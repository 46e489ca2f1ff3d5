// The device locator over Qt Positioning: a real NMEA source in simulation mode, and the cases
// where the machine gives no position.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QTimer>
#include <cmath>

#include "core/src/util/async.h"
#include "platform/location/device_locator.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"

using namespace tobrix;
using platform::Position;
using platform::SystemDeviceLocator;

namespace {

// A receiver in Erbil at 36.19° N, 44.01° E, as it would speak over a serial line.
const QByteArray kErbil =
    "$GPGGA,120000.000,3611.4000,N,04400.6000,E,1,08,0.9,420.0,M,0.0,M,,*6F\r\n"
    "$GPRMC,120000.000,A,3611.4000,N,04400.6000,E,0.0,0.0,161226,,,A*6A\r\n"
    "$GPRMC,120001.000,A,3611.4000,N,04400.6000,E,0.0,0.0,161226,,,A*6B\r\n";

// The buffer is a child of the source and is deleted with it. Simulation mode replays the
// sentences by their time stamps; with no sentences the source opens normally but has no position
// to report.
QGeoPositionInfoSource* nmeaSource(const QByteArray& sentences) {
    auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
    auto* device = new QBuffer(source);
    device->setData(sentences);
    device->open(QIODevice::ReadOnly);
    source->setDevice(device);
    return source;
}

// A location service that answers every request with one error, at once or a moment later.
class RefusingSource final : public QGeoPositionInfoSource {
  public:
    RefusingSource(Error error, bool atOnce)
        : QGeoPositionInfoSource(nullptr), error_(error), atOnce_(atOnce) {}
    void setUpdateInterval(int) override {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 1000; }
    Error error() const override { return error_; }
    void startUpdates() override {}
    void stopUpdates() override {}
    // With atOnce_ the signal fires inside this call, before the caller gets control back, so a
    // locator that starts listening only after asking would miss it. Otherwise it comes from the
    // event loop about 1 ms later.
    void requestUpdate(int) override {
        if (atOnce_) {
            Q_EMIT errorOccurred(error_);
        } else {
            // Having this as the timer's context drops the pending signal if the source is deleted
            // first.
            QTimer::singleShot(1, this, [this] { Q_EMIT errorOccurred(error_); });
        }
    }

  private:
    Error error_;
    bool atOnce_;
};

TEST(DeviceLocatorTest, GivesThePositionOrNone) {
    struct Case {
        const char* what;
        SystemDeviceLocator::SourceFactory source;
        std::optional<Position> expected;
        // What deniedForever must report after the first reading. It also decides whether the
        // second reading may create another source.
        bool deniedAfter = false;
        bool advancePastLimit = false;  // the source never answers
    };
    const std::vector<Case> cases = {
        {"a receiver that knows where it is", [] { return nmeaSource(kErbil); }, Position{36.19, 44.01}},
        {"no location service on the machine", [] { return nullptr; }, std::nullopt},
        {"a receiver that never says anything", [] { return nmeaSource(QByteArray()); }, std::nullopt, false,
         true},
        {"the service refuses this application",
         [] { return new RefusingSource(QGeoPositionInfoSource::AccessError, false); }, std::nullopt, true},
        {"the service refuses at once",
         [] { return new RefusingSource(QGeoPositionInfoSource::AccessError, true); }, std::nullopt, true},
        {"the service is switched off",
         [] { return new RefusingSource(QGeoPositionInfoSource::ClosedError, false); }, std::nullopt, false},
        {"the source's own time limit",
         [] { return new RefusingSource(QGeoPositionInfoSource::UpdateTimeoutError, false); }, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the locator, which holds a pointer to it, so that it is destroyed after
        // it.
        test::VirtualTime time;
        int made = 0;
        SystemDeviceLocator locator({.source =
                                         [&] {
                                             ++made;
                                             return c.source();
                                         },
                                     .timers = &time});
        // Shared so that the test can look at isDone while the reading is pending and still await
        // its result later.
        core::SharedTask<std::optional<Position>> reading(locator.current());
        if (c.advancePastLimit) {
            // The condition is never true, so this merely runs the real event loop for 50 ms,
            // giving the source time to answer if it were going to.
            test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
            EXPECT_FALSE(reading.isDone()) << "waits for the receiver";
            // The limit runs on virtual time, so the test jumps over it instead of sitting it out.
            time.advance(SystemDeviceLocator::kTimeLimitMs);
        }
        const std::optional<Position> got = test::runTask(core::awaited(reading));
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            // NMEA writes degrees and minutes together: 3611.4000 is 36 + 11.4 / 60 = 36.19, and
            // 04400.6000 is 44 + 0.6 / 60 = 44.01. The assertion above ensures that expected holds
            // a value here.
            EXPECT_NEAR(got->lat, c.expected->lat, 1e-6);
            EXPECT_NEAR(got->lon, c.expected->lon, 1e-6);
        }
        EXPECT_EQ(locator.deniedForever(), c.deniedAfter);
        // A second reading would wait for the virtual clock to move again.
        if (c.advancePastLimit) {
            continue;
        }
        // Once refused, the next reading gives none without asking the service again.
        const std::optional<Position> again = test::runTask(locator.current());
        EXPECT_EQ(again.has_value(), c.expected.has_value());
        // A refusal leaves the count at 1. In the other cases the factory is called again, even
        // where it returned no source the first time, so a service that is switched off or slow
        // gets another chance.
        EXPECT_EQ(made, c.deniedAfter ? 1 : 2);
    }
}

}  // namespace
