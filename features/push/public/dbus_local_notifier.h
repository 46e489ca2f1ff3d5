#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/util/async.h"
#include "features/push/public/local_notifier.h"

namespace tobrix::push {

// Local notices through the desktop's notification service (org.freedesktop.Notifications on the
// session bus). Activating a notice reports its payload and brings the window forward; activations
// of notices this run did not raise are ignored. Bodies are escaped when the service reads markup.
// Linux knows no launch by a notice, so there is never a launch payload.
class DbusLocalNotifier final : public QObject, public LocalNotifier {
    Q_OBJECT

  public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    // `raise` brings the program's window forward; `connection` defaults to the session bus.
    explicit DbusLocalNotifier(std::function<void()> raise = {},
                               std::optional<QDBusConnection> connection = std::nullopt,
                               QObject* parent = nullptr);
    ~DbusLocalNotifier() override;

    QCoro::Task<bool> init(QString channelName) override;
    QCoro::Task<> show(QString body, int id, std::optional<QString> payload, QString title) override;
    [[nodiscard]] platform::Subscription taps(QObject* context,
                                              std::function<void(const QString&)> onTap) override;
    QCoro::Task<std::optional<QString>> launchPayload() override;
    QCoro::Task<bool> requestPermission() override;

    void setRaise(std::function<void()> raise) { raise_ = std::move(raise); }
    const QString& channelName() const { return channelName_; }
    bool readsMarkup() const { return markup_; }

  private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

  private:
    QCoro::Task<bool> start();

    std::function<void()> raise_;
    QDBusConnection bus_;
    QString channelName_ = QStringLiteral("Notifications");
    std::optional<core::SharedTask<bool>> ready_;
    bool markup_ = false;
    bool actions_ = false;
    // The service's ids of the notices this run raised, with their payloads.
    QHash<uint, QString> shown_;
    // Our ids to the service's, so a notice raised again with the same id replaces the old one.
    QHash<int, uint> serviceIds_;
    platform::Listeners<QString> taps_;
    core::LifetimeGuard guard_;
};

}  // namespace tobrix::push
