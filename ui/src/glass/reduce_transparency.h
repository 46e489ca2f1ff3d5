#pragma once

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>

#include "platform/providers/subscription.h"

namespace tobrix::platform {
class HostChannels;
}

namespace tobrix::ui {

class PreferenceStore;

inline const QString kReduceTransparencyKey = QStringLiteral("@tobrix:reduceTransparency");

// The host's accessibility setting "reduce transparency".
class A11yBridge {
  public:
    using Listener = std::function<void(const bool&)>;

    virtual ~A11yBridge() = default;
    virtual QCoro::Task<bool> reduceTransparency() = 0;
    // Every later change the host reports.
    [[nodiscard]] virtual platform::Subscription reduceTransparencyChanges(QObject* context,
                                                                          Listener onChange) = 0;
};

// Answers false and never calls back.
class NoopA11yBridge final : public A11yBridge {
  public:
    QCoro::Task<bool> reduceTransparency() override;
    platform::Subscription reduceTransparencyChanges(QObject* context, Listener onChange) override;
};

// Over the host channel "tobrix/a11y": asks "reduceTransparency" and receives
// "reduceTransparencyChanged". Errors and non-bool answers count as false.
class ChannelA11yBridge final : public A11yBridge {
  public:
    explicit ChannelA11yBridge(platform::HostChannels& channels) : channels_(channels) {}
    QCoro::Task<bool> reduceTransparency() override;
    // The first subscription installs the channel's handler.
    platform::Subscription reduceTransparencyChanges(QObject* context, Listener onChange) override;

  private:
    platform::HostChannels& channels_;
    // Shared with the channel's handler, which may outlive the bridge.
    std::shared_ptr<platform::Listeners<bool>> listeners_;
};

// Combines the user's own switch (stored under "@tobrix:reduceTransparency") with the operating
// system's setting reported by the host. Either one asks for solid surfaces instead of glass.
class ReduceTransparencyController : public QObject {
    Q_OBJECT

  public:
    // `store` may be null: no user switch is read or written then.
    ReduceTransparencyController(std::shared_ptr<A11yBridge> bridge, PreferenceStore* store,
                                 QObject* parent = nullptr);
    // The stand-by controller before start-up has built the real one: both flags false, no channel.
    static std::unique_ptr<ReduceTransparencyController> fixed(QObject* parent = nullptr);

    bool systemFlag() const { return systemFlag_; }
    bool userFlag() const { return userFlag_; }
    bool reduced() const { return systemFlag_ || userFlag_; }

    // Listens to the host first, then asks it once.
    QCoro::Task<void> start();
    // Changes the user's switch, notifies, then stores it; a failed write reaches the caller.
    QCoro::Task<void> setUser(bool value);

  Q_SIGNALS:
    void changed();

  private:
    void setSystem(bool value);

    std::shared_ptr<A11yBridge> bridge_;
    platform::Subscription systemChanges_;
    PreferenceStore* store_;
    bool systemFlag_ = false;
    bool userFlag_ = false;
};

// Carries a controller to everything below its host; changed() follows the controller.
class ReduceTransparencyScope : public QObject {
    Q_OBJECT

  public:
    ReduceTransparencyScope(ReduceTransparencyController* controller, QObject* host);
    ReduceTransparencyController* controller() const { return controller_; }

    // True when the nearest scope's controller asks for reduced transparency; false without one.
    static bool of(const QObject* place);
    static ReduceTransparencyScope* find(const QObject* place);

  Q_SIGNALS:
    void changed();

  private:
    ReduceTransparencyController* controller_;
};

}  // namespace tobrix::ui
