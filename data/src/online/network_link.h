#pragma once

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>

#include "platform/providers/subscription.h"

namespace tobrix::data {

// The device's network link: is any connection up at all.
class NetworkLink : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // True when a connection of any kind is up, or when the system cannot tell.
    virtual QCoro::Task<bool> current() = 0;

    // The link over the system's connectivity service (QNetworkInformation); where no backend
    // loads, the link counts as up and never changes.
    static std::unique_ptr<NetworkLink> device();

    // One call for every change the connectivity service reports.
    [[nodiscard]] platform::Subscription linkChanges(QObject* context,
                                                     std::function<void(bool)> onChange) const {
        return listeners_.subscribe(context, std::move(onChange));
    }

  protected:
    void notifyLink(bool up) const { listeners_.notify(up); }

  private:
    platform::Listeners<bool> listeners_;
};

// A link set by hand, for tests and for machines without a connectivity service.
class FakeNetworkLink final : public NetworkLink {
    Q_OBJECT

  public:
    explicit FakeNetworkLink(bool up = true, QObject* parent = nullptr) : NetworkLink(parent), up_(up) {}

    QCoro::Task<bool> current() override;
    void setUp(bool up);

  private:
    bool up_;
};

}  // namespace tobrix::data
