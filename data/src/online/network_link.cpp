/*
 * Turns the system's reachability reports into a plain up or down flag. The device link takes the
 * shared QNetworkInformation instance when it is built, passes later changes on through notifyLink
 * and answers current() from the instance's present state. The fake link holds one flag, which its
 * setter changes and announces.
 */
#include "data/src/online/network_link.h"

#include <QNetworkInformation>

namespace tobrix::data {
namespace {

// Every state but "disconnected" is a link; "unknown" is the system not being able to tell.
bool isUp(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

class DeviceNetworkLink final : public NetworkLink {
  public:
    DeviceNetworkLink() {
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            info_ = QNetworkInformation::instance();
        }
        if (info_) {
            connect(
                info_, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) { notifyLink(isUp(reachability)); });
        }
    }

    QCoro::Task<bool> current() override { co_return info_ ? isUp(info_->reachability()) : true; }

  private:
    QNetworkInformation* info_ = nullptr;
};

}  // namespace

std::unique_ptr<NetworkLink> NetworkLink::device() {
    return std::make_unique<DeviceNetworkLink>();
}

QCoro::Task<bool> FakeNetworkLink::current() {
    co_return up_;
}

void FakeNetworkLink::setUp(bool up) {
    // Stored before the notification, so a listener that asks current() from its callback reads
    // the new value.
    up_ = up;
    notifyLink(up);
}

}  // namespace tobrix::data
