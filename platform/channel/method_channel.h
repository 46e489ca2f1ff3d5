#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <stdexcept>
#include <variant>

namespace tobrix::platform {

// The names of the host's three channels.
inline const QString kA11yChannel = QStringLiteral("tobrix/a11y");
inline const QString kHeicChannel = QStringLiteral("tobrix/heic");
inline const QString kBackupChannel = QStringLiteral("com.tobrix.wallet/backup");

// What crosses between the app and its host: copied values only, never shared memory.
using ChannelValue = std::variant<std::monostate, bool, qint64, QString, QByteArray, QStringList>;

// A channel call that the host refused or could not answer.
class ChannelError : public std::runtime_error {
  public:
    ChannelError(QString code, QString message)
        : std::runtime_error(message.toStdString()), code_(std::move(code)), message_(std::move(message)) {}
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }

    static ChannelError notImplemented(const QString& channel, const QString& method) {
        return ChannelError(QStringLiteral("notImplemented"),
                            QStringLiteral("%1.%2 is not implemented on this platform").arg(channel, method));
    }

  private:
    QString code_;
    QString message_;
};

// The app's side of the host channels: one call, one answer (or a ChannelError). A method the
// host does not answer, and a channel without a host handler, fail with the code
// "notImplemented".
class HostChannels {
  public:
    // A message the host sends on its own, such as "reduceTransparencyChanged".
    using AppHandler = std::function<void(const QString& method, const ChannelValue& argument)>;

    virtual ~HostChannels() = default;
    virtual QCoro::Task<ChannelValue> invoke(QString channel, QString method, ChannelValue argument) = 0;

    // The app's one handler of the host's messages on a channel, called on the UI thread;
    // an empty handler removes it. A host that never sends anything ignores it.
    virtual void setAppHandler(const QString& channel, AppHandler handler) {
        (void)channel;
        (void)handler;
    }
};

}  // namespace tobrix::platform
