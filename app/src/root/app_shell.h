#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/providers/subscription.h"
#include "ui/src/nav/adaptive_shell.h"

namespace tobrix::api {
class AuthUser;
class SessionSource;
}  // namespace tobrix::api
namespace tobrix::l10n {
class Strings;
}
namespace tobrix::platform {
class PreferencesStore;
class Router;
}  // namespace tobrix::platform

namespace tobrix::app {

// What the signed-in user's navigation shows: the primary areas the user keeps, in the user's
// order; settings, and administration for superadmins; the account menu when someone is signed in.
ui::AdaptiveShell::Config appShellConfig(const l10n::Strings& strings, const api::AuthUser* user,
                                         const std::optional<QStringList>& navOrder, bool sidebarCollapsed,
                                         const QString& currentId);

// What choosing a destination does: an area switches to its branch as the user left it, the
// current area goes back to its first page, any other destination opens its page over the shell
// (nothing when it is already the one shown).
void selectDestination(platform::Router& router, const QString& id, bool reselect);

// The signed-in frame around the router's areas: the design system's adaptive shell over the
// router, the session and the user's navigation order. The router view places the areas' pages in
// body().
class AppShell : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        platform::Router& router;
        const api::SessionSource& session;
        // Where the user's order of the areas is kept; without one, the natural order.
        const platform::PreferencesStore* preferences = nullptr;
        std::function<bool()> sidebarCollapsed = {};
        std::function<void()> onQuickAdd = {};
        std::function<void()> onLogout = {};
        // A strip over the whole frame that shows and hides itself (acting as another user).
        std::function<QWidget*(QWidget* parent)> banner = {};
        // A native tab bar stands in for the drawn one; never on this platform.
        bool nativeTabBar = false;
    };

    explicit AppShell(Inputs inputs, QWidget* parent = nullptr);
    ~AppShell() override;

    QWidget* body() const { return body_; }
    bool usesNativeTabBar() const { return inputs_.nativeTabBar; }
    ui::AdaptiveShell* shell() const { return shell_; }
    // Builds the configuration again (the watched values changed).
    void rebuild();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();

    Inputs inputs_;
    QWidget* body_;
    QWidget* banner_ = nullptr;
    ui::AdaptiveShell* shell_ = nullptr;
    platform::Subscription session_;
};

}  // namespace tobrix::app
