#include "data/src/online/online_monitor.h"

#include "core/src/util/async.h"

namespace tobrix::data {

OnlineMonitor::OnlineMonitor(bool linkUp, NetworkLink& link, Probe probe, core::TimerFactory& timers,
                             QObject* parent)
    : QObject(parent), probe_(std::move(probe)), timers_(timers), linkUp_(linkUp), lastOnline_(isOnline()) {
    linkSubscription_ = link.linkChanges(this, [this](bool up) { onLink(up); });
    if (linkUp_) {
        runProbe();
    }
}

OnlineMonitor::~OnlineMonitor() = default;

void OnlineMonitor::reportNetworkFailure() {
    if (isOnline()) {
        setReachable(false);
    }
}

void OnlineMonitor::reportNetworkSuccess() {
    if (reachable_ != true) {
        setReachable(true);
    }
}

void OnlineMonitor::onLink(bool up) {
    linkUp_ = up;
    reprobeTimer_.reset();
    if (up) {
        reachable_.reset();
        runProbe();
    }
    emitIfChanged();
}

void OnlineMonitor::setReachable(std::optional<bool> value) {
    reachable_ = value;
    reprobeTimer_.reset();
    if (value != true && linkUp_) {
        reprobeTimer_ = timers_.start(kReprobeDelayMs, [this] { runProbe(); });
    }
    emitIfChanged();
}

void OnlineMonitor::runProbe() {
    if (probing_) {
        return;
    }
    probing_ = true;
    core::runFor(
        this, probeTask(probe_), [this](bool reachable) { probeFinished(reachable); },
        QStringLiteral("reachability probe"));
}

QCoro::Task<bool> OnlineMonitor::probeTask(Probe probe) {
    try {
        co_return co_await probe();
    } catch (...) {
        co_return false;  // a probe that throws counts as no answer
    }
}

void OnlineMonitor::probeFinished(bool reachable) {
    probing_ = false;
    // An answer that arrives after the link went down says nothing about the present.
    if (linkUp_) {
        setReachable(reachable);
    }
}

// Compared with the last value sent rather than the value before this one change, so that a
// probe that answers synchronously inside a link event cannot repeat a value.
void OnlineMonitor::emitIfChanged() {
    const bool online = isOnline();
    if (online != lastOnline_) {
        lastOnline_ = online;
        listeners_.notify(online);
    }
}

IsOnline::IsOnline(OnlineMonitor& monitor) : value_(monitor.isOnline()) {
    subscription_ = monitor.onlineChanges(&context_, [this](bool online) { value_.set(online); });
}

}  // namespace tobrix::data
