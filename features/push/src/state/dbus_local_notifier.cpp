/*
 * Sends notices to the desktop's notification service by asynchronous bus calls and turns the
 * service's signals back into payloads. The first init() runs start() once, which learns what the
 * service can do and then listens for its signals; show() waits for that outcome before it sends
 * anything. Two maps carry the state between calls and signals: one leads from the caller's id to
 * the service's, the other from the service's id to the payload. start() and show() take a
 * lifetime token before they wait and leave the members alone if the notifier has gone meanwhile.
 */
#include "features/push/public/dbus_local_notifier.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace tobrix::push {

namespace {

// Escapes what a service that reads markup would interpret.
QString escapedBody(const QString& body) {
    // A single pass over the input, so the ampersand of an inserted entity is not escaped again:
    // "a<b" becomes "a&lt;b".
    QString out;
    out.reserve(body.size());
    for (const QChar c : body) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QDBusMessage notificationsCall(const char* method) {
    return QDBusMessage::createMethodCall(
        QLatin1String(DbusLocalNotifier::kService), QLatin1String(DbusLocalNotifier::kPath),
        QLatin1String(DbusLocalNotifier::kInterface), QLatin1String(method));
}

QDBusMessage notifyCall(uint replaces, const QString& title, const QString& body, bool withAction,
                        const QString& channel) {
    QDBusMessage call = notificationsCall("Notify");
    QStringList actions;
    // Actions go in pairs of key and label, here with the title as the label. Without the pair a
    // click has no action to report to onActionInvoked().
    if (withAction) {
        // "default" is the notice's own click.
        actions << QStringLiteral("default") << title;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tobrix-wallet"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("x-tobrix-channel"), channel);
    // The order and the types must match the signature of Notify. The final -1 leaves the time on
    // screen to the service.
    call << QStringLiteral("Tobrix Wallet") << replaces << QStringLiteral("tobrix-wallet") << title << body
         << actions << hints << qint32(-1);
    return call;
}

}  // namespace

DbusLocalNotifier::DbusLocalNotifier(std::function<void()> raise, std::optional<QDBusConnection> connection,
                                     QObject* parent)
    : QObject(parent), raise_(std::move(raise)), bus_(connection.value_or(QDBusConnection::sessionBus())) {}

DbusLocalNotifier::~DbusLocalNotifier() = default;

QCoro::Task<bool> DbusLocalNotifier::init(QString channelName) {
    channelName_ = std::move(channelName);
    // Callers that come while start() is still running wait for the same task. A failure is kept
    // too: if the service did not answer the first time, later calls give false without asking
    // again.
    if (!ready_) {
        ready_.emplace(start());
    }
    const core::SharedTask<bool> ready = *ready_;
    co_return co_await ready;
}

QCoro::Task<bool> DbusLocalNotifier::start() {
    const auto token = guard_.token();
    if (!bus_.isConnected()) {
        co_return false;
    }
    QDBusPendingCall pending = bus_.asyncCall(notificationsCall("GetCapabilities"), 3000);
    const QDBusMessage reply = co_await pending;
    // An error or a timeout (3000 ms) also arrives as a message, but not as a ReplyMessage, so
    // both end here as "not ready".
    if (!token.isAlive() || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return false;
    }
    const QStringList capabilities = reply.arguments().first().toStringList();
    markup_ = capabilities.contains(QStringLiteral("body-markup"));
    actions_ = capabilities.contains(QStringLiteral("actions"));
    const QString service = QLatin1String(kService);
    const QString path = QLatin1String(kPath);
    const QString interface = QLatin1String(kInterface);
    // show() waits for start(), so these connections are requested before the first notice goes
    // out and a quick click on it can be matched.
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onClosed(uint, uint)));
    co_return true;
}

QCoro::Task<> DbusLocalNotifier::show(QString body, int id, std::optional<QString> payload, QString title) {
    const auto token = guard_.token();
    auto initialising = init(channelName_);
    const bool ready = co_await std::move(initialising);
    if (!ready || !token.isAlive()) {
        co_return;
    }
    const QString route = payload.value_or(QString());
    // 0 asks for a new notice. If our id 4 was given the service's id 17, showing 4 again passes
    // 17 and replaces that notice; once onClosed() has dropped the pair, 4 gives 0 again.
    const uint replaces = serviceIds_.value(id, 0);
    QDBusPendingCall pending = bus_.asyncCall(notifyCall(replaces, title, markup_ ? escapedBody(body) : body,
                                                         actions_ && !route.isEmpty(), channelName_),
                                              3000);
    const QDBusMessage reply = co_await pending;
    if (!token.isAlive() || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return;
    }
    const uint serviceId = reply.arguments().first().toUInt();
    serviceIds_.insert(id, serviceId);
    shown_.insert(serviceId, route);
}

platform::Subscription DbusLocalNotifier::taps(QObject* context, std::function<void(const QString&)> onTap) {
    return taps_.subscribe(context, std::move(onTap));
}

QCoro::Task<std::optional<QString>> DbusLocalNotifier::launchPayload() {
    // No notice starts the program here.
    co_return std::nullopt;
}

QCoro::Task<bool> DbusLocalNotifier::requestPermission() {
    // No question is put to the user: the answer is whether the service could be reached. Passing
    // the current name leaves the channel unchanged.
    auto initialising = init(channelName_);
    co_return co_await std::move(initialising);
}

void DbusLocalNotifier::onActionInvoked(uint id, const QString& action) {
    const auto it = shown_.constFind(id);
    if (it == shown_.constEnd() || action != u"default") {
        return;
    }
    // A copy, because the callbacks below may lead to changes in the map and so invalidate the
    // iterator.
    const QString payload = it.value();
    if (raise_) {
        raise_();
    }
    if (!payload.isEmpty()) {
        taps_.notify(payload);
    }
}

void DbusLocalNotifier::onClosed(uint id, uint) {
    shown_.remove(id);
    // The map is keyed by our id, so the service's id has to be searched for by value; erase()
    // returns the next valid position.
    for (auto it = serviceIds_.begin(); it != serviceIds_.end();) {
        it = it.value() == id ? serviceIds_.erase(it) : std::next(it);
    }
}

}  // namespace tobrix::push
