/*
 * Connects the settings choices to the server, the device store and the running app. Server
 * changes go through one shared write path that checks the connection, makes the call, turns
 * errors into a result and then refreshes the user. The theme takes its own path: it is applied
 * locally first and sent afterwards with errors ignored. Navigation order and the notifications
 * flag live only in the device store, with a state copy that changes before the store is written.
 * The providers at the end build these objects from the container.
 */
#include "features/settings/public/settings_providers.h"

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/async.h"
#include "data/src/online/online_monitor.h"
#include "data/src/providers.h"
#include "features/auth/public/account_session.h"
#include "features/auth/public/session_source.h"
#include "features/offline/public/offline.h"
#include "platform/preferences/preferences_store.h"
#include "ui/src/nav/nav_destinations.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/ui_providers.h"

namespace tobrix::settings {

namespace {

QString notificationsKey() {
    return QString::fromLatin1(kNotificationsKey);
}

// Awaits the API call and drops any value it yields, which gives the plain Task<> that the
// backend's consent function returns.
QCoro::Task<> consentThrough(api::TobrixApi* api, bool accepted) {
    co_await api->assistantConsent(accepted);
}

// Both parameters are taken by value, so the coroutine owns them while it is suspended.
QCoro::Task<> sendTheme(std::function<QCoro::Task<>(api::PreferencesUpdate)> send, QString name) {
    try {
        auto task = send(api::PreferencesUpdate({.theme = name}));
        co_await std::move(task);
    } catch (...) {
        // Best effort: the device keeps the theme whatever the server says.
    }
}

}  // namespace

// With no store, or nothing saved under the key, the order starts empty; movedNavOrder fills an
// empty order from the default table.
NavOrderController::NavOrderController(std::shared_ptr<platform::PreferencesStore> store)
    : store_(std::move(store)),
      state_(store_ ? store_->getStringList(QString::fromLatin1(ui::kNavOrderKey)).value_or(QStringList())
                    : QStringList()) {}

QCoro::Task<> NavOrderController::save(QStringList order) {
    // The state changes before the store is awaited, so readers see the new order without waiting
    // for the write. Without a store the order lasts only as long as this object.
    state_.set(order);
    if (store_) {
        co_await store_->setStringList(QString::fromLatin1(ui::kNavOrderKey), order);
    }
}

// Only a stored "0" means off. A missing store, a missing key or any other text gives on, so
// notifications are on until they have been switched off.
NotificationsEnabled::NotificationsEnabled(std::shared_ptr<platform::PreferencesStore> store)
    : store_(std::move(store)),
      state_(!store_ || store_->getString(notificationsKey()).value_or(QString()) != QLatin1String("0")) {}

QCoro::Task<> NotificationsEnabled::set(bool on) {
    state_.set(on);
    if (store_) {
        co_await store_->setString(notificationsKey(), on ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

// Binds each backend function to an object from the container. The closures keep raw pointers, so
// the backend must not be used after the container is gone. Connection and impersonation are read
// when the function is called, not when the backend is built, so later changes are seen.
SettingsBackend SettingsBackend::from(platform::ProviderContainer& container) {
    // All of these live as long as the container, which holds the actions.
    api::TobrixApi* api = container.read(data::apiProvider).get();
    api::SessionSource* session = auth::sessionSourceOf(container).get();
    platform::ProviderContainer* owner = &container;
    std::shared_ptr<data::IsOnline> online = container.read(offline::isOnlineProvider);
    ui::ThemePreferenceController* theme = container.read(ui::themePreferenceProvider).get();
    SettingsBackend backend;
    backend.updatePreferences = [api](api::PreferencesUpdate update) {
        return api->updatePreferences(update);
    };
    backend.updateCurrencies = [api](QStringList codes) { return api->updateCurrencies(codes); };
    backend.setConsent = [api](bool accepted) { return consentThrough(api, accepted); };
    backend.refreshUser = [owner] { return auth::refreshUserOf(*owner); };
    data::IsOnline* flag = online.get();
    backend.online = [flag] { return flag->value().value(); };
    backend.impersonating = [session] { return session->current().impersonating; };
    backend.applyTheme = [theme](ui::ThemePreference preference) { return theme->set(preference); };
    return backend;
}

// Runs one server change and reports how it ended. The callable is taken by value so that it, and
// all it has captured, stays alive in the coroutine while the request is pending.
QCoro::Task<WriteResult> SettingsActions::write(std::function<QCoro::Task<>()> call) {
    // Without an online function the check is skipped and the call is tried anyway.
    if (backend_.online && !backend_.online()) {
        co_return WriteResult::offline;
    }
    try {
        auto task = call();
        co_await std::move(task);
    } catch (const api::ApiError& error) {
        // Status 0 is reported as offline, the same result as the check above, so a connection
        // lost during the call looks no different to the caller. Another status, such as 500,
        // gives failed.
        co_return error.status() == 0 ? WriteResult::offline : WriteResult::failed;
    } catch (...) {
        co_return WriteResult::failed;
    }
    // Reached only after the call has succeeded, so a failed change triggers no refresh. It sits
    // outside the try block: an exception from the refresh goes to the caller and is not turned
    // into failed.
    if (backend_.refreshUser) {
        auto refresh = backend_.refreshUser();
        co_await std::move(refresh);
    }
    co_return WriteResult::ok;
}

QCoro::Task<WriteResult> SettingsActions::setCountry(const QString& country) {
    auto send = backend_.updatePreferences;
    // The closure copies the country because the reference parameter may be gone before the task
    // finishes. If the backend function is empty, calling it throws inside the try block of write,
    // and the result is failed.
    return write([send, country] { return send(api::PreferencesUpdate({.country = country})); });
}

QCoro::Task<WriteResult> SettingsActions::setCurrencies(const QStringList& codes) {
    auto send = backend_.updateCurrencies;
    return write([send, codes] { return send(codes); });
}

QCoro::Task<WriteResult> SettingsActions::setConsent(bool accepted) {
    auto send = backend_.setConsent;
    return write([send, accepted] { return send(accepted); });
}

QCoro::Task<WriteResult> SettingsActions::setHiddenNav(const QSet<QString>& hidden) {
    auto send = backend_.updatePreferences;
    // The text is built before the write starts, so later changes to the caller's set do not
    // affect what is sent.
    const QString csv = hiddenNavCsv(hidden);
    return write([send, csv] { return send(api::PreferencesUpdate({.hiddenNavItems = csv})); });
}

// The local theme is applied before any check, so it changes even when offline. No result is
// returned, and the user is not refreshed afterwards.
QCoro::Task<> SettingsActions::setTheme(ui::ThemePreference theme) {
    if (backend_.applyTheme) {
        auto apply = backend_.applyTheme(theme);
        co_await std::move(apply);
    }
    // While impersonating, the choice stays on the device and is not written to the preferences of
    // the account being viewed.
    if (backend_.impersonating && backend_.impersonating()) {
        co_return;
    }
    if (backend_.online && !backend_.online()) {
        co_return;
    }
    if (backend_.updatePreferences) {
        co_await sendTheme(backend_.updatePreferences, ui::themePreferenceName(theme));
    }
}

const platform::Provider<SettingsActions> settingsActionsProvider(
    QStringLiteral("settingsActionsProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<SettingsActions>(SettingsBackend::from(container));
    });

// This controller and the notifications flag below take the same shared preferences store, each
// under its own key.
const platform::Provider<NavOrderController> navOrderProvider(
    QStringLiteral("navOrderProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<NavOrderController>(container.read(platform::sharedPreferencesProvider));
    });

const platform::Provider<NotificationsEnabled> notificationsEnabledProvider(
    QStringLiteral("notificationsEnabledProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<NotificationsEnabled>(container.read(platform::sharedPreferencesProvider));
    });

// This function, like the two below, uses nothing from the container and returns a task that is
// already complete; the requested state is ignored and the outcome is ok.
const platform::Provider<PushToggle> pushToggleProvider(QStringLiteral("pushToggleProvider"),
                                                        [](platform::ProviderContainer&) {
                                                            return std::make_shared<PushToggle>([](bool) {
                                                                return core::ready(PushOutcome::ok);
                                                            });
                                                        });

const platform::Provider<PushDenied> pushDeniedProvider(QStringLiteral("pushDeniedProvider"),
                                                        [](platform::ProviderContainer&) {
                                                            return std::make_shared<PushDenied>(
                                                                [] { return core::ready(false); });
                                                        });

const platform::Provider<OpenOsSettings> openOsSettingsProvider(QStringLiteral("openOsSettingsProvider"),
                                                                [](platform::ProviderContainer&) {
                                                                    return std::make_shared<OpenOsSettings>(
                                                                        [] { return core::ready(); });
                                                                });

}  // namespace tobrix::settings
