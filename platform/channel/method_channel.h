#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QtGlobal>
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

// The app's side of the host channels: one call, one answer (or a ChannelError).
class HostChannels {
  public:
    virtual ~HostChannels() = default;
    virtual QCoro::Task<ChannelValue> invoke(QString channel, QString method, ChannelValue argument) = 0;
};

}  // namespace tobrix::platform
