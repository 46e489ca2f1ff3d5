/*
 * Reads the position once per call by turning Qt's signals into a result that a coroutine can wait
 * for. The position signal, the error signal and a timer all lead to one shared reading; the first
 * to arrive completes it and wakes the coroutine. A refused access is remembered in the locator,
 * so later calls return before a source is made.
 */
#include "platform/location/device_locator.h"

#include <QGeoPositionInfoSource>
#include <QGuiApplication>
#include <QVariantMap>
#include <memory>

#include "core/src/util/clock.h"

namespace tobrix::platform {

namespace {

// The first answer of one reading: a position, an error or the end of the time limit.
struct Reading {
    bool done = false;
    bool refused = false;
    std::optional<Position> position;
    core::Wakeup wakeup;
    std::unique_ptr<core::Timer> limit;

    // Later answers are ignored once one has arrived. The result is stored before the wakeup,
    // because the waiting coroutine reads it as soon as it resumes.
    void finish(std::optional<Position> found, bool accessRefused) {
        if (done) {
            return;
        }
        done = true;
        position = found;
        refused = accessRefused;
        if (limit) {
            limit->cancel();
        }
        wakeup.notify();
    }
};

// Starts the reading. Plain function: lambdas with captures misbehave when made in a coroutine.
void startReading(QGeoPositionInfoSource* source, const std::shared_ptr<Reading>& reading,
                  core::TimerFactory& timers, int timeLimitMs) {
    // The reading owns the timer whose callback refers back to it, so a shared pointer there would
    // form a cycle. A signal that comes after the reading is gone finds nothing to finish.
    std::weak_ptr<Reading> weak = reading;
    QObject::connect(
        source, &QGeoPositionInfoSource::positionUpdated, source, [weak](const QGeoPositionInfo& info) {
            if (auto r = weak.lock()) {
                const QGeoCoordinate c = info.coordinate();
                r->finish(c.isValid() ? std::optional<Position>(Position{c.latitude(), c.longitude()})
                                      : std::nullopt,
                          false);
            }
        });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                     [weak](QGeoPositionInfoSource::Error error) {
                         if (auto r = weak.lock()) {
                             // Only an access error counts as a refusal; after other errors the
                             // next call tries again.
                             r->finish(std::nullopt, error == QGeoPositionInfoSource::AccessError);
                         }
                     });
    // The source keeps its own limit too; this one holds should it never answer at all.
    reading->limit = timers.start(timeLimitMs, [weak] {
        if (auto r = weak.lock()) {
            r->finish(std::nullopt, false);
        }
    });
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    // Comes last, so that an answer given during this very call finds the signals connected and
    // the limit there to cancel.
    source->requestUpdate(timeLimitMs);
}

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

SystemDeviceLocator::SystemDeviceLocator() : SystemDeviceLocator(Options{}) {}

SystemDeviceLocator::SystemDeviceLocator(Options options) : options_(std::move(options)) {
    if (!options_.source) {
        options_.source = &systemPositionSource;
    }
    if (!options_.timers) {
        options_.timers = &core::QtTimerFactory::instance();
    }
}

SystemDeviceLocator::~SystemDeviceLocator() = default;

QCoro::Task<std::optional<Position>> SystemDeviceLocator::current() {
    if (deniedForever_) {
        co_return std::nullopt;
    }
    // Deleted later: the reading may end inside one of the source's own signals.
    std::unique_ptr<QGeoPositionInfoSource, LaterDeleter> source(options_.source());
    // A source without positioning methods gives none at once and does not use up the time limit.
    if (!source || source->supportedPositioningMethods() == QGeoPositionInfoSource::NoPositioningMethods) {
        co_return std::nullopt;
    }
    // Taken before the wait, since the locator may be destroyed while the coroutine is suspended;
    // the token then keeps the code below from writing to a dead member.
    const auto alive = guard_.token();
    auto reading = std::make_shared<Reading>();
    startReading(source.get(), reading, *options_.timers, options_.timeLimitMs);
    // If the source has already answered, the wakeup is past and there is nothing to wait for.
    if (!reading->done) {
        co_await reading->wakeup.wait();
    }
    if (alive.isAlive() && reading->refused) {
        deniedForever_ = true;
    }
    co_return std::optional<Position>(reading->position);
}

QGeoPositionInfoSource* systemPositionSource() {
    QVariantMap parameters;
    const QString desktopId = QGuiApplication::desktopFileName();
    parameters.insert(QStringLiteral("desktopId"),
                      desktopId.isEmpty() ? QStringLiteral("tobrix-wallet") : desktopId);
    // Null when Qt cannot provide this source, and the default one is then tried. Neither gets a
    // parent, so the caller must delete what is returned.
    if (auto* geoclue =
            QGeoPositionInfoSource::createSource(QStringLiteral("geoclue2"), parameters, nullptr)) {
        return geoclue;
    }
    return QGeoPositionInfoSource::createDefaultSource(nullptr);
}

}  // namespace tobrix::platform
