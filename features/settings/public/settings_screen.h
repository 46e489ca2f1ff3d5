#pragma once

// The settings screen: eight categories, as a list beside a detail pane on wide windows and as one
// column of all blocks on narrow ones.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/util/async.h"
#include "features/settings/public/settings_providers.h"
#include "features/settings/public/settings_sheets.h"
#include "features/settings/public/settings_state.h"
#include "l10n/src/generated/strings.h"
#include "platform/providers/subscription.h"

namespace tobrix::api {
class SessionSource;
struct SessionState;
}  // namespace tobrix::api
namespace tobrix::ui {
class CollapsingScaffold;
class ListDetail;
class ReduceTransparencyController;
class ThemePreferenceController;
class WindowClassWatcher;
enum class ThemePreference;
}  // namespace tobrix::ui
namespace tobrix::updater {
class Updater;
}

namespace tobrix::settings {

// What the screen reads and calls. Null functions hide their controls.
struct SettingsScreenInputs {
    const api::SessionSource* session = nullptr;
    std::shared_ptr<const platform::Watched<bool>> online;  // none: online
    std::shared_ptr<SettingsActions> actions;
    std::shared_ptr<NavOrderController> navOrder;
    std::shared_ptr<NotificationsEnabled> notifications;
    PushToggle pushToggle;
    PushDenied pushDenied;
    OpenOsSettings openOsSettings;
    ui::ThemePreferenceController* theme = nullptr;
    ui::ReduceTransparencyController* reduceTransparency = nullptr;
    LanguageChoices languages;
    std::shared_ptr<updater::Updater> updater;  // none: no updater section
    // Opens the service's web page of this name ("contact", "privacy") in the current language.
    std::function<void(const QString& page)> openWebPage;
    std::function<QCoro::Task<>()> logout;
    std::function<QCoro::Task<>()> stopImpersonating;
    // The signed-in user's unsent creations, which signing out drops.
    std::function<int()> unsentCount;
    // Shows the get-started card again.
    std::function<void()> reopenGetStarted;
    // The navigation, which the app adds.
    std::function<void(const QString& location)> push;
    std::function<void(const QString& location)> replace;

    static SettingsScreenInputs from(platform::ProviderContainer& container);
};

class SettingsScreen : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 640;
    static constexpr int kBlockGap = 20;

    explicit SettingsScreen(SettingsScreenInputs inputs, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    SettingsCategory selected() const { return selected_; }
    bool deniedFlag() const { return denied_; }
    bool splitLayout() const { return split_ != nullptr; }

    // The user's intents.
    void select(SettingsCategory category);
    void setNotifications(bool on);
    void setConsent(bool on);
    void setNav(const QString& id, bool on);
    void moveNav(const QString& id, int delta);
    QCoro::Task<bool> saveCurrencies(QStringList codes);
    void openCurrencySheet();
    void openLanguageSheet();
    void logout();
    void backToAdmin();
    // Goes to a location of the app, or opens a page of the service's site.
    void open(const QString& location);
    void openWebPage(const QString& page);
    void reopenGetStarted();
    void setTheme(ui::ThemePreference choice);
    void setReduceTransparency(bool on);

    // What the blocks read.
    const SettingsScreenInputs& inputs() const { return inputs_; }
    api::SessionState session() const;
    QStringList currencies() const;
    QSet<QString> hidden() const;

  private:
    void render();
    void buildFrame(bool wide);
    void report(WriteResult result, const QString& saved);
    bool online() const;

    SettingsScreenInputs inputs_;
    std::optional<l10n::Strings> strings_;
    SettingsCategory selected_ = SettingsCategory::account;
    bool denied_ = false;
    std::optional<bool> wide_;

    ui::ListDetail* split_ = nullptr;
    ui::CollapsingScaffold* scaffold_ = nullptr;
    QWidget* frame_ = nullptr;
    QWidget* listHost_ = nullptr;
    QWidget* blocksHost_ = nullptr;
    QPointer<QWidget> blocks_;
    QPointer<QWidget> list_;
    ui::WindowClassWatcher* watcher_ = nullptr;
    core::LifetimeGuard guard_;
    platform::Subscription sessionWatch_;
    platform::Subscription onlineWatch_;
    platform::Subscription notificationsWatch_;
    platform::Subscription orderWatch_;
};

}  // namespace tobrix::settings
