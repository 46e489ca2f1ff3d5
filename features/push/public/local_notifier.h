#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "platform/providers/subscription.h"

namespace tobrix::push {

// Local notifications of the operating system: notices the program raises itself, and the
// payloads of those the user activates.
class LocalNotifier {
  public:
    virtual ~LocalNotifier() = default;
    // True when notices can be shown. Later calls answer the first outcome; only the channel name
    // is replaced.
    virtual QCoro::Task<bool> init(QString channelName) = 0;
    // Payload none becomes the empty text.
    virtual QCoro::Task<> show(QString body, int id, std::optional<QString> payload, QString title) = 0;
    // Payloads of notices the user activated while the program runs.
    [[nodiscard]] virtual platform::Subscription taps(QObject* context,
                                                      std::function<void(const QString&)> onTap) = 0;
    // The payload of the notice whose activation started the program, or none.
    virtual QCoro::Task<std::optional<QString>> launchPayload() = 0;
    virtual QCoro::Task<bool> requestPermission() = 0;
};

// Shows nothing and reports nothing.
class NoLocalNotifier final : public LocalNotifier {
  public:
    QCoro::Task<bool> init(QString channelName) override;
    QCoro::Task<> show(QString body, int id, std::optional<QString> payload, QString title) override;
    [[nodiscard]] platform::Subscription taps(QObject* context,
                                              std::function<void(const QString&)> onTap) override;
    QCoro::Task<std::optional<QString>> launchPayload() override;
    QCoro::Task<bool> requestPermission() override;

  private:
    platform::Listeners<QString> taps_;
};

}  // namespace tobrix::push
