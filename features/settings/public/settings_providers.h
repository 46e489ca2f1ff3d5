#pragma once

// The services of the settings feature: the writes to the server, the device settings (tab order,
// notifications) and the hooks of the push client.

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "features/settings/public/settings_model.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"

namespace tobrix::api {
struct PreferencesUpdate;
}
namespace tobrix::platform {
class PreferencesStore;
}
namespace tobrix::ui {
enum class ThemePreference;
}

namespace tobrix::settings {

inline constexpr const char* kNotificationsKey = "@tobrix:notifications";

// The user's tab order, kept on the device under "@tobrix:navOrder"; empty means natural order.
class NavOrderController {
  public:
    explicit NavOrderController(std::shared_ptr<platform::PreferencesStore> store);
    const platform::Watched<QStringList>& state() const { return state_; }
    // The new order at once, then stored.
    QCoro::Task<> save(QStringList order);

  private:
    std::shared_ptr<platform::PreferencesStore> store_;
    platform::Watched<QStringList> state_;
};

// Whether notifications are wanted, kept on the device as "1" or "0"; only "0" reads as off.
class NotificationsEnabled {
  public:
    explicit NotificationsEnabled(std::shared_ptr<platform::PreferencesStore> store);
    const platform::Watched<bool>& state() const { return state_; }
    // The new flag at once, then stored.
    QCoro::Task<> set(bool on);

  private:
    std::shared_ptr<platform::PreferencesStore> store_;
    platform::Watched<bool> state_;
};

// What the settings writes go through; the container's services by default.
struct SettingsBackend {
    std::function<QCoro::Task<>(api::PreferencesUpdate)> updatePreferences;
    std::function<QCoro::Task<>(QStringList)> updateCurrencies;
    std::function<QCoro::Task<>(bool)> setConsent;
    std::function<QCoro::Task<>()> refreshUser;  // never fails
    std::function<bool()> online;
    std::function<bool()> impersonating;
    std::function<QCoro::Task<>(ui::ThemePreference)> applyTheme;  // applies and stores on the device

    static SettingsBackend from(platform::ProviderContainer& container);
};

// The writes of the settings that live on the server. Holds no state of its own.
class SettingsActions {
  public:
    explicit SettingsActions(SettingsBackend backend) : backend_(std::move(backend)) {}

    QCoro::Task<WriteResult> setCountry(const QString& country);
    QCoro::Task<WriteResult> setCurrencies(const QStringList& codes);
    QCoro::Task<WriteResult> setConsent(bool accepted);
    QCoro::Task<WriteResult> setHiddenNav(const QSet<QString>& hidden);
    // Applied on the device; sent to the server only when online and not impersonating, and a
    // failure of that is ignored.
    QCoro::Task<> setTheme(ui::ThemePreference theme);

  private:
    // Offline: no request. Else the call, then the user refreshed.
    QCoro::Task<WriteResult> write(std::function<QCoro::Task<>()> call);

    SettingsBackend backend_;
};

// Switches notifications on or off; the push client's turn-on and turn-off at start-up.
using PushToggle = std::function<QCoro::Task<PushOutcome>(bool on)>;
// Whether the operating system blocks notifications.
using PushDenied = std::function<QCoro::Task<bool>()>;
// Opens the operating system's notification settings.
using OpenOsSettings = std::function<QCoro::Task<>()>;

extern const platform::Provider<SettingsActions> settingsActionsProvider;
extern const platform::Provider<NavOrderController> navOrderProvider;
extern const platform::Provider<NotificationsEnabled> notificationsEnabledProvider;
// Defaults: the toggle answers ok, nothing is denied, opening the settings does nothing.
extern const platform::Provider<PushToggle> pushToggleProvider;
extern const platform::Provider<PushDenied> pushDeniedProvider;
extern const platform::Provider<OpenOsSettings> openOsSettingsProvider;

}  // namespace tobrix::settings
