/*
 * Gives up the push tokens stored in the preferences, maps push data to in-app routes, and
 * supplies a gateway and a notifier that deliver nothing. sync, turnOff and unregisterForLogout
 * each read the legacy and the current token from the preferences and send them to
 * api_.unregisterPush. A token is forgotten once that call succeeds; logout forgets the current
 * one either way. The providers at the end supply these quiet defaults and connect the prompt
 * controller to the client, and realSharedAction starts the prompt through them.
 */
#include <QUrl>
#include <exception>

#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "features/push/public/push.h"
#include "platform/preferences/preferences_store.h"

namespace tobrix::push {

namespace {

// Percent-encodes '/' and other reserved characters too, so an id stays one path segment: "a/b c"
// becomes "a%2Fb%20c". The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
QString percentEncoded(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// One turn of the event loop, so the caller's own step finishes first.
QCoro::Task<> yieldOnce() {
    co_await core::delay(core::QtTimerFactory::instance(), 0);
}

bool hasText(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

}  // namespace

// The kind picks the path and must match exactly, case included; the id must be present and not
// empty. Kind "expense" with id "abc d" gives "/expense/abc%20d". Any other kind gives nullopt,
// which PushCoordinator::open ignores.
std::optional<QString> routeForPushData(const PushData& data) {
    const std::optional<QString> kind = data.value(QStringLiteral("entityKind"));
    const std::optional<QString> id = data.value(QStringLiteral("entityId"));
    if (!hasText(id) || !kind) {
        return std::nullopt;
    }
    if (*kind == u"expense") {
        return QStringLiteral("/expense/") + percentEncoded(*id);
    }
    if (*kind == u"settlement") {
        return QStringLiteral("/settlement/") + percentEncoded(*id);
    }
    if (*kind == u"wallet_tx") {
        return QStringLiteral("/wallet-tx/") + percentEncoded(*id);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<PushMessage>> NoPushGateway::initialMessage() {
    co_return std::nullopt;
}

// Callers get a subscription they can hold and drop as with a working gateway, but nothing here
// emits through none_.
platform::Subscription NoPushGateway::foregroundMessages(QObject* context,
                                                         std::function<void(const PushMessage&)> on) {
    return none_.subscribe(context, std::move(on));
}

platform::Subscription NoPushGateway::openedMessages(QObject* context,
                                                     std::function<void(const PushMessage&)> on) {
    return none_.subscribe(context, std::move(on));
}

QCoro::Task<> NoPushGateway::openSystemSettings() {
    co_return;
}

PushClient::PushClient(std::shared_ptr<PushGateway> gateway, api::TobrixApi& api,
                       platform::PreferencesStore& preferences, std::function<bool()> signedIn,
                       std::function<bool()> impersonating)
    : gateway_(std::move(gateway)),
      api_(api),
      preferences_(preferences),
      signedIn_(std::move(signedIn)),
      impersonating_(std::move(impersonating)) {}

// Only a stored "0" means off. A missing key is an empty optional, which differs from "0", so
// notifications count as on until someone switches them off.
bool PushClient::switchOn() const {
    return preferences_.getString(QLatin1String(kNotificationsKey)) !=
           std::optional<QString>(QStringLiteral("0"));
}

// True means no legacy token is left: none was stored, or the server call succeeded and the key
// was removed. On a failed call the key stays, so a later sync, turnOff or logout sends the same
// token again.
QCoro::Task<bool> PushClient::unregisterLegacy() {
    const std::optional<QString> token = preferences_.getString(QLatin1String(kLegacyPushTokenKey));
    if (!hasText(token)) {
        co_return true;
    }
    bool failed = false;
    try {
        auto sending = api_.unregisterPush(*token);
        co_await std::move(sending);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        co_return false;
    }
    // Comes after the server call on purpose: with the key removed first, a failed call would
    // leave no token to retry with.
    auto removing = preferences_.remove(QLatin1String(kLegacyPushTokenKey));
    co_await std::move(removing);
    co_return true;
}

// A failed legacy step does not stop the current token from being given up, but it still decides
// the result. If the legacy call fails and the current one succeeds, the current keys are removed
// and the answer is false.
QCoro::Task<bool> PushClient::unregisterStored() {
    auto legacyStep = unregisterLegacy();
    const bool legacy = co_await std::move(legacyStep);
    const std::optional<QString> token = preferences_.getString(QLatin1String(kPushTokenKey));
    if (!hasText(token)) {
        co_return legacy;
    }
    bool failed = false;
    try {
        auto sending = api_.unregisterPush(*token);
        co_await std::move(sending);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        co_return false;
    }
    // Both removals stand outside the try, so an error from the preferences reaches the caller as
    // an exception and not as false.
    auto removeToken = preferences_.remove(QLatin1String(kPushTokenKey));
    co_await std::move(removeToken);
    auto removeSentAt = preferences_.remove(QLatin1String(kPushTokenSentAtKey));
    co_await std::move(removeSentAt);
    co_return legacy;
}

// Acts only when the switch is off, someone is signed in and nobody is being impersonated. The
// result is dropped: a token that could not be given up stays stored, and the next sync tries
// again.
QCoro::Task<> PushClient::sync() {
    if (switchOn() || !signedIn_() || impersonating_()) {
        co_return;
    }
    auto giving = unregisterStored();
    co_await std::move(giving);
}

// Has nothing to do here, so it answers ok at once and PushPromptHost::explain shows no error
// toast.
QCoro::Task<PushOutcome> PushClient::turnOn() {
    co_return PushOutcome::ok;
}

// A failed outcome means at least one token is still stored. Those already given up are gone, so
// calling again sends only the rest.
QCoro::Task<PushOutcome> PushClient::turnOff() {
    co_await yieldOnce();
    auto giving = unregisterStored();
    const bool done = co_await std::move(giving);
    co_return done ? PushOutcome::ok : PushOutcome::failed;
}

QCoro::Task<bool> PushClient::isBlocked() {
    co_return false;
}

QCoro::Task<> PushClient::openSystemSettings() {
    auto opening = gateway_->openSystemSettings();
    co_await std::move(opening);
}

QCoro::Task<> PushClient::explained() {
    auto storing = preferences_.setBool(QLatin1String(kPushExplainedKey), true);
    co_await std::move(storing);
}

// Differs from unregisterStored in what a failure leaves behind: the current token is removed even
// when the server call throws, while a legacy token whose call failed stays. During impersonation
// neither token is touched.
QCoro::Task<> PushClient::unregisterForLogout() {
    co_await yieldOnce();
    if (impersonating_()) {
        co_return;
    }
    auto legacyStep = unregisterLegacy();
    co_await std::move(legacyStep);
    const std::optional<QString> token = preferences_.getString(QLatin1String(kPushTokenKey));
    if (!hasText(token)) {
        co_return;
    }
    try {
        auto sending = api_.unregisterPush(*token);
        co_await std::move(sending);
    } catch (...) {
        // Logout forgets the token whatever the server said.
    }
    auto removeToken = preferences_.remove(QLatin1String(kPushTokenKey));
    co_await std::move(removeToken);
    auto removeSentAt = preferences_.remove(QLatin1String(kPushTokenSentAtKey));
    co_await std::move(removeSentAt);
}

QCoro::Task<> PushSessionHooks::syncPdfSettings(api::AuthUser user) {
    auto inner = inner_.syncPdfSettings(std::move(user));
    co_await std::move(inner);
}

// The client's own step must not keep the inner hook from running, so its exception is held back
// and rethrown only after the inner hook has finished. If the inner hook throws, that exception
// leaves first.
QCoro::Task<> PushSessionHooks::unregisterPush() {
    // C++ forbids co_await inside a catch handler, so the failure is carried out of it in this
    // pointer.
    std::exception_ptr failure;
    try {
        auto own = client_.unregisterForLogout();
        co_await std::move(own);
    } catch (...) {
        failure = std::current_exception();
    }
    auto inner = inner_.unregisterPush();
    co_await std::move(inner);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The counter rises only on a blocked answer. The signal carries the new value, which
// PushPromptHost compares with the last one it saw.
QCoro::Task<> PushPromptController::sharedActionDone() {
    auto asking = isBlocked_();
    const bool blocked = co_await std::move(asking);
    if (blocked) {
        ++counter_;
        Q_EMIT counterChanged(counter_);
    }
}

QCoro::Task<> NoLocalNotifier::show(QString, int, std::optional<QString>, QString) {
    co_return;
}
// Answering false makes PushCoordinator stop before it calls show or launchPayload.
QCoro::Task<bool> NoLocalNotifier::init(QString) {
    co_return false;
}
platform::Subscription NoLocalNotifier::taps(QObject* context, std::function<void(const QString&)> onTap) {
    return taps_.subscribe(context, std::move(onTap));
}
QCoro::Task<std::optional<QString>> NoLocalNotifier::launchPayload() {
    co_return std::nullopt;
}
QCoro::Task<bool> NoLocalNotifier::requestPermission() {
    co_return false;
}

const platform::Provider<PushClient> pushClientProvider(
    QStringLiteral("pushClientProvider"),
    platform::Provider<PushClient>::bootstrapOnly(QStringLiteral("The push client")));
const platform::Provider<PushGateway> pushGatewayProvider(QStringLiteral("pushGatewayProvider"),
                                                          [](platform::ProviderContainer&) {
                                                              return std::make_shared<NoPushGateway>();
                                                          });
const platform::Provider<PushPlatform> pushPlatformProvider(QStringLiteral("pushPlatformProvider"),
                                                            [](platform::ProviderContainer&) {
                                                                return std::make_shared<PushPlatform>(
                                                                    PushPlatform::other);
                                                            });
const platform::Provider<LocalNotifier> localNotifierProvider(QStringLiteral("localNotifierProvider"),
                                                              [](platform::ProviderContainer&) {
                                                                  return std::make_shared<NoLocalNotifier>();
                                                              });
const platform::Provider<bool> desktopNoticesEnabledProvider(QStringLiteral("desktopNoticesEnabledProvider"),
                                                             [](platform::ProviderContainer&) {
                                                                 return std::make_shared<bool>(false);
                                                             });
const platform::Provider<PushPromptController> pushPromptProvider(
    QStringLiteral("pushPromptProvider"), [](platform::ProviderContainer& container) {
        // The controller's function keeps a bare pointer and does not hold the client alive, so
        // the client must outlive the controller.
        PushClient* client = container.read(pushClientProvider).get();
        return std::make_shared<PushPromptController>([client] { return client->isBlocked(); });
    });
// By default a shared action does nothing; realSharedAction builds the one that leads to the
// prompt.
const platform::Provider<SharedAction> sharedActionProvider(QStringLiteral("sharedActionProvider"),
                                                            [](platform::ProviderContainer&) {
                                                                return std::make_shared<SharedAction>([] {});
                                                            });

// The returned action keeps the container's address and must not outlive it. The controller is
// looked up at each call, not when the action is built, and the work is spawned, so the caller
// does not wait for the answer.
SharedAction realSharedAction(platform::ProviderContainer& container) {
    platform::ProviderContainer* c = &container;
    return [c] {
        core::spawn(c->read(pushPromptProvider)->sharedActionDone(), QStringLiteral("notification prompt"));
    };
}

}  // namespace tobrix::push
