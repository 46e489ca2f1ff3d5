#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/src/sync/session_hooks.h"
#include "features/push/public/local_notifier.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class TobrixApi;
}
namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::push {

// Preference keys of the notification switch and the stored push tokens.
inline constexpr const char* kNotificationsKey = "@tobrix:notifications";
inline constexpr const char* kLegacyPushTokenKey = "@tobrix:pushToken";
inline constexpr const char* kPushTokenKey = "@tobrix:fcmToken";
inline constexpr const char* kPushTokenSentAtKey = "@tobrix:fcmSentAt";
inline constexpr const char* kPushExplainedKey = "@tobrix:pushExplained";

using PushData = QMap<QString, std::optional<QString>>;

struct PushMessage {
    std::optional<QString> title;
    std::optional<QString> body;
    PushData data;
};

// The route of the entry a notice is about: "/expense/<id>", "/settlement/<id>" or
// "/wallet-tx/<id>" with the id percent-encoded; none for another kind or without an id.
std::optional<QString> routeForPushData(const PushData& data);

// The remote push transport.
class PushGateway {
  public:
    virtual ~PushGateway() = default;
    virtual QCoro::Task<std::optional<PushMessage>> initialMessage() = 0;
    [[nodiscard]] virtual platform::Subscription foregroundMessages(
        QObject* context, std::function<void(const PushMessage&)> on) = 0;
    [[nodiscard]] virtual platform::Subscription openedMessages(
        QObject* context, std::function<void(const PushMessage&)> on) = 0;
    virtual bool remoteAvailable() const = 0;
    virtual QCoro::Task<> openSystemSettings() = 0;
};

// This build's transport: it delivers nothing.
class NoPushGateway final : public PushGateway {
  public:
    QCoro::Task<std::optional<PushMessage>> initialMessage() override;
    [[nodiscard]] platform::Subscription foregroundMessages(
        QObject* context, std::function<void(const PushMessage&)> on) override;
    [[nodiscard]] platform::Subscription openedMessages(QObject* context,
                                                        std::function<void(const PushMessage&)> on) override;
    bool remoteAvailable() const override { return false; }
    QCoro::Task<> openSystemSettings() override;

  private:
    platform::Listeners<PushMessage> none_;
};

enum class PushPlatform { android, other };
enum class PushOutcome { ok, denied, failed };

// The user's notification switch as far as the server is concerned: the stored push tokens, given
// back to the server when notifications are switched off or the user logs out.
class PushClient {
  public:
    PushClient(std::shared_ptr<PushGateway> gateway, api::TobrixApi& api,
               platform::PreferencesStore& preferences, std::function<bool()> signedIn,
               std::function<bool()> impersonating);

    // Off only when the switch holds exactly "0".
    bool switchOn() const;
    // While the switch is off, a signed-in user (not impersonating) gives back the stored tokens.
    QCoro::Task<> sync();
    QCoro::Task<PushOutcome> turnOn();
    QCoro::Task<PushOutcome> turnOff();
    // Whether the system blocks notices; never in this build.
    QCoro::Task<bool> isBlocked();
    QCoro::Task<> openSystemSettings();
    QCoro::Task<> explained();
    // Logout gives back the tokens (not while impersonating) and forgets the current one whatever
    // the server answered.
    QCoro::Task<> unregisterForLogout();

  private:
    QCoro::Task<bool> unregisterLegacy();
    QCoro::Task<bool> unregisterStored();

    std::shared_ptr<PushGateway> gateway_;
    api::TobrixApi& api_;
    platform::PreferencesStore& preferences_;
    std::function<bool()> signedIn_;
    std::function<bool()> impersonating_;
};

// The push step of the logout chain; every other hook passes to the inner hooks unchanged.
class PushSessionHooks final : public data::SessionHooks {
  public:
    PushSessionHooks(data::SessionHooks& inner, PushClient& client) : inner_(inner), client_(client) {}

    QCoro::Task<> pauseSync() override { return inner_.pauseSync(); }
    QCoro::Task<> resumeSync() override { return inner_.resumeSync(); }
    QCoro::Task<> clearQueryCache() override { return inner_.clearQueryCache(); }
    QCoro::Task<> clearOutbox() override { return inner_.clearOutbox(); }
    QCoro::Task<> clearPdfCache() override { return inner_.clearPdfCache(); }
    QCoro::Task<> syncPdfSettings(api::AuthUser user) override;
    // The client's step, then the inner one even when the first failed; that failure is passed on.
    QCoro::Task<> unregisterPush() override;

  private:
    data::SessionHooks& inner_;
    PushClient& client_;
};

// After an action shared with other people: asks the prompt host to explain notifications when
// the system blocks them.
class PushPromptController : public QObject {
    Q_OBJECT

  public:
    explicit PushPromptController(std::function<QCoro::Task<bool>()> isBlocked, QObject* parent = nullptr)
        : QObject(parent), isBlocked_(std::move(isBlocked)) {}
    int counter() const { return counter_; }
    QCoro::Task<> sharedActionDone();

  Q_SIGNALS:
    void counterChanged(int counter);

  private:
    std::function<QCoro::Task<bool>()> isBlocked_;
    int counter_ = 0;
};

// The providers. The push client and the prompt are made by start-up; without it reading them
// fails.
extern const platform::Provider<PushClient> pushClientProvider;
extern const platform::Provider<PushGateway> pushGatewayProvider;
extern const platform::Provider<PushPlatform> pushPlatformProvider;
extern const platform::Provider<LocalNotifier> localNotifierProvider;
extern const platform::Provider<bool> desktopNoticesEnabledProvider;
extern const platform::Provider<PushPromptController> pushPromptProvider;
// Called after a successful action shared with other people.
using SharedAction = std::function<void()>;
extern const platform::Provider<SharedAction> sharedActionProvider;
// The shared-action report that asks the prompt controller of the container.
SharedAction realSharedAction(platform::ProviderContainer& container);

}  // namespace tobrix::push
