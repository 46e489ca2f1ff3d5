/*
 * Routes calls from the app to the platform object by channel, method and argument type, and posts
 * platform changes back to the app as messages. Backup and transparency calls are answered in
 * place, while a JPEG conversion runs on the thread pool and is awaited.
 */
#include "host/src/channel_dispatcher.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace tobrix::host {
namespace {

// A plain function, not a coroutine: g++ 12 miscompiles lambdas made inside coroutines.
QFuture<std::optional<QByteArray>> convertInBackground(QThreadPool* pool, const HostPlatform* platform,
                                                       const QByteArray& bytes) {
    // The task holds its own QByteArray, which shares the data without a deep copy, but only a raw
    // pointer to the platform.
    return QtConcurrent::run(pool, [platform, bytes] { return platform->jpegFromImage(bytes); });
}

}  // namespace

ChannelDispatcher::ChannelDispatcher(std::unique_ptr<HostPlatform> platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)) {
    // The callback may outlive this object; QPointer turns null on destruction, and a late change
    // is then ignored.
    QPointer<ChannelDispatcher> self(this);
    platform_->watchReduceTransparency([self](bool reduce) {
        if (self) {
            self->sendToApp(platform::kA11yChannel, kReduceTransparencyChangedMethod, reduce);
        }
    });
}

ChannelDispatcher::~ChannelDispatcher() {
    // Runs before the members are destroyed, so running tasks can still use platform_.
    conversions_.waitForDone();
}

QCoro::Task<platform::ChannelValue> ChannelDispatcher::invoke(QString channel, QString method,
                                                              platform::ChannelValue argument) {
    if (channel == platform::kBackupChannel && method == kExcludeFromBackupMethod &&
        std::holds_alternative<QStringList>(argument)) {
        co_return qint64(platform_->excludeFromBackup(std::get<QStringList>(argument)));
    }
    if (channel == platform::kA11yChannel && method == kReduceTransparencyMethod) {
        co_return platform_->reduceTransparency();
    }
    if (channel == platform::kHeicChannel && method == kToJpegMethod &&
        std::holds_alternative<QByteArray>(argument)) {
        auto conversion = toJpeg(std::get<QByteArray>(argument));
        co_return co_await std::move(conversion);
    }
    throw platform::ChannelError::notImplemented(channel, method);
}

QCoro::Task<platform::ChannelValue> ChannelDispatcher::toJpeg(QByteArray bytes) {
    // The pool outlives every task: the destructor waits for them.
    const std::optional<QByteArray> jpeg =
        co_await convertInBackground(&conversions_, platform_.get(), bytes);
    // The exception passes through the co_await in invoke and reaches its caller.
    if (!jpeg) {
        throw platform::ChannelError(kConvertFailedCode, kConvertFailedMessage);
    }
    co_return *jpeg;
}

void ChannelDispatcher::sendToApp(const QString& channel, const QString& method,
                                  const platform::ChannelValue& argument) {
    // Queued, so this returns before delivery. The lambda owns copies of its arguments, and Qt
    // drops the call if this object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, channel, method, argument] { deliverIncoming(channel, method, argument); },
        Qt::QueuedConnection);
}

}  // namespace tobrix::host
