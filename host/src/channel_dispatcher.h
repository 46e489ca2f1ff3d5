#pragma once

#include <QHash>
#include <memory>

#include "platform/channel/method_channel.h"

namespace tobrix::host {

// One platform's answers to the host channels.
class ChannelBackend {
  public:
    virtual ~ChannelBackend() = default;
    virtual QCoro::Task<platform::ChannelValue> handle(QString channel, QString method,
                                                       platform::ChannelValue argument) = 0;
};

// Routes the app's calls on the three known channels to the platform backend; any other channel
// is refused. Arguments and answers are copied values.
class ChannelDispatcher final : public platform::HostChannels {
  public:
    explicit ChannelDispatcher(std::unique_ptr<ChannelBackend> backend);
    QCoro::Task<platform::ChannelValue> invoke(QString channel, QString method,
                                               platform::ChannelValue argument) override;

  private:
    std::unique_ptr<ChannelBackend> backend_;
};

// Linux: no native answers yet, every call is "not implemented".
class LinuxChannelBackend final : public ChannelBackend {
  public:
    QCoro::Task<platform::ChannelValue> handle(QString channel, QString method,
                                               platform::ChannelValue argument) override;
};

std::unique_ptr<ChannelBackend> makePlatformBackend();

}  // namespace tobrix::host
