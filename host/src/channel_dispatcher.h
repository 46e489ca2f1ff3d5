#pragma once

#include <QObject>
#include <QThreadPool>
#include <memory>

#include "host/src/host_platform.h"
#include "platform/channel/method_channel.h"

namespace tobrix::host {

inline const QString kReduceTransparencyMethod = QStringLiteral("reduceTransparency");
inline const QString kReduceTransparencyChangedMethod = QStringLiteral("reduceTransparencyChanged");
inline const QString kExcludeFromBackupMethod = QStringLiteral("excludeFromBackup");
inline const QString kToJpegMethod = QStringLiteral("toJpeg");
inline const QString kConvertFailedCode = QStringLiteral("convert_failed");
inline const QString kConvertFailedMessage = QStringLiteral("The photo could not be converted");

// The host's three channels. A method the table does not name, or an argument of another type,
// gets the not-implemented reply; so does any other channel, as a channel without a handler
// would. Replies come on the UI thread; only the JPEG conversion leaves it, one pool task per
// call, and several conversions may run at once. Every value is copied across.
//
//   "com.tobrix.wallet/backup" "excludeFromBackup" (list of paths) -> how many were marked
//   "tobrix/a11y"              "reduceTransparency" (ignored)      -> the setting
//   "tobrix/a11y"  host -> app "reduceTransparencyChanged" (flag)  on every change
//   "tobrix/heic"              "toJpeg" (bytes)                     -> JPEG bytes, or "convert_failed"
class ChannelDispatcher final : public QObject, public platform::HostChannels {
    Q_OBJECT

  public:
    // Binds the channels and starts watching the platform's reduce-transparency setting.
    explicit ChannelDispatcher(std::unique_ptr<HostPlatform> platform, QObject* parent = nullptr);
    // Waits for conversions still running.
    ~ChannelDispatcher() override;

    QCoro::Task<platform::ChannelValue> invoke(QString channel, QString method,
                                               platform::ChannelValue argument) override;

  private:
    QCoro::Task<platform::ChannelValue> toJpeg(QByteArray bytes);
    // Hands a host message to the app's handler of the channel, later on the UI thread; without
    // a handler then, it is dropped. The app's answer is not used.
    void sendToApp(const QString& channel, const QString& method, const platform::ChannelValue& argument);

    std::unique_ptr<HostPlatform> platform_;
    QThreadPool conversions_;
};

}  // namespace tobrix::host
