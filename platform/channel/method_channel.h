#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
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
    virtual ~HostChannels() = default;
    virtual QCoro::Task<ChannelValue> invoke(QString channel, QString method, ChannelValue argument) = 0;

    // Calls from the host to the app on one channel. One handler per channel; a later one replaces
    // the earlier. A call with no handler is answered with an empty value.
    using IncomingHandler = std::function<ChannelValue(const QString& method, const ChannelValue& argument)>;
    void setIncomingHandler(const QString& channel, IncomingHandler handler) {
        incoming_.insert(channel, std::move(handler));
    }
    bool hasIncomingHandler(const QString& channel) const { return incoming_.contains(channel); }
    // The host's side: delivers one call to the app's handler.
    ChannelValue deliverIncoming(const QString& channel, const QString& method,
                                 const ChannelValue& argument) {
        const auto it = incoming_.constFind(channel);
        return it == incoming_.cend() ? ChannelValue{} : (*it)(method, argument);
    }

  private:
    QHash<QString, IncomingHandler> incoming_;
};

}  // namespace tobrix::platform
