#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/util/clock.h"
#include "data/src/online/network_link.h"
#include "data/src/online/reachability_probe.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::data {

// The one online state: the device's link is up and the service has not been found unreachable.
// Unknown reachability counts as reachable; a probe, or the outcome of a real exchange, settles
// it. While the link is up and the service unreachable, the probe repeats every 15 s.
class OnlineMonitor final : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 kReprobeDelayMs = 15000;

    // Follows link's changes from now on; with the link up, probes at once.
    OnlineMonitor(bool linkUp, NetworkLink& link, Probe probe,
                  core::TimerFactory& timers = core::QtTimerFactory::instance(), QObject* parent = nullptr);
    ~OnlineMonitor() override;

    bool isOnline() const { return linkUp_ && reachable_ != false; }

    // An exchange failed without an answer.
    void reportNetworkFailure();
    // An exchange got through.
    void reportNetworkSuccess();

    // The new value of isOnline, each time it flips and only then.
    [[nodiscard]] platform::Subscription onlineChanges(QObject* context,
                                                       std::function<void(bool)> onChange) const {
        return listeners_.subscribe(context, std::move(onChange));
    }

  private:
    void onLink(bool up);
    void setReachable(std::optional<bool> value);
    void runProbe();
    void probeFinished(bool reachable);
    void emitIfChanged();

    static QCoro::Task<bool> probeTask(Probe probe);

    Probe probe_;
    core::TimerFactory& timers_;
    bool linkUp_;
    std::optional<bool> reachable_;
    std::unique_ptr<core::Timer> reprobeTimer_;
    bool probing_ = false;
    bool lastOnline_;
    platform::Listeners<bool> listeners_;
    platform::Subscription linkSubscription_;
};

// The watched online flag screens read: the monitor's isOnline, kept current from its changes.
class IsOnline final {
  public:
    explicit IsOnline(OnlineMonitor& monitor);
    const platform::Watched<bool>& value() const { return value_; }

  private:
    platform::Watched<bool> value_;
    QObject context_;
    platform::Subscription subscription_;
};

}  // namespace tobrix::data
