#include "host/src/channel_dispatcher.h"

namespace tobrix::host {

ChannelDispatcher::ChannelDispatcher(std::unique_ptr<ChannelBackend> backend)
    : backend_(std::move(backend)) {}

QCoro::Task<platform::ChannelValue> ChannelDispatcher::invoke(QString channel, QString method,
                                                              platform::ChannelValue argument) {
    if (channel != platform::kA11yChannel && channel != platform::kHeicChannel &&
        channel != platform::kBackupChannel) {
        throw platform::ChannelError(QStringLiteral("unknownChannel"),
                                     QStringLiteral("no handler for channel %1").arg(channel));
    }
    co_return co_await backend_->handle(std::move(channel), std::move(method), std::move(argument));
}

QCoro::Task<platform::ChannelValue> LinuxChannelBackend::handle(QString channel, QString method,
                                                                platform::ChannelValue argument) {
    (void)argument;
    throw platform::ChannelError::notImplemented(channel, method);
    co_return platform::ChannelValue{};
}

std::unique_ptr<ChannelBackend> makePlatformBackend() {
    return std::make_unique<LinuxChannelBackend>();
}

}  // namespace tobrix::host
