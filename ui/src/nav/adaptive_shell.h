#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/src/nav/nav_destinations.h"
#include "ui/src/theme/window_class.h"

namespace tobrix::ui {

class AccentScope;
class NavRail;
class TGlassTabBar;
class TabBarVisibility;
class UserMenuButton;

// Which navigation the shell shows around its body.
enum class ShellNavigation { tabBar, rail, sidebar, none };

// The navigation a window class and the sidebar setting give: the tab bar on compact windows, the
// rail on medium and expanded ones (nothing when the sidebar is collapsed), the sidebar on large
// ones (the rail when collapsed).
ShellNavigation shellNavigationFor(WindowClass windowClass, bool sidebarCollapsed);

// The tab bar's distance from the window's bottom edge: the inset minus 8, but at least 12.
int tabBarBottomGap(int bottomInset);

// The frame around every signed-in page: the body, and the app's top-level navigation in the form
// the window class asks for. It knows no routes: it is given destinations, the selected id and
// the body, and calls back with ids. Below itself it publishes the tab-bar visibility (fed by the
// pages' scrolling) and the accent of the selected destination.
class AdaptiveShell : public QWidget {
    Q_OBJECT

  public:
    struct Config {
        QList<NavDestination> primary;
        QList<NavDestination> secondary;
        QString currentId;
        QString quickAddLabel;
        bool sidebarCollapsed = false;
        // Absent while nobody is signed in.
        struct User {
            QString name;
            std::function<void()> onSettings;
            std::function<void()> onProfile;
            std::function<void()> onLogout;
            bool operator==(const User& o) const { return name == o.name; }
        };
        std::optional<User> user;
    };
    struct Callbacks {
        std::function<void(const QString&)> onSelect;
        std::function<void(const QString&)> onReselect;
        std::function<void()> onQuickAdd;
    };

    // Takes over `body`.
    AdaptiveShell(Config config, Callbacks callbacks, QWidget* body, QWidget* parent = nullptr);
    ~AdaptiveShell() override;

    // A new configuration, as the app shell computes it on every change; the body stays.
    void setConfig(Config config);
    const Config& config() const { return config_; }

    QWidget* body() const { return body_; }
    ShellNavigation navigation() const { return navigation_; }
    TabBarVisibility* visibility() const { return visibility_; }
    TGlassTabBar* tabBar() const;
    NavRail* rail() const;
    UserMenuButton* userMenu() const;
    // The bottom safe-area inset (none on desktop windows; kept so the rule can be set and seen).
    void setBottomInset(int inset);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void publishOwnName();
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuildNavigation();
    void applyVisibility();
    void layoutParts();
    std::optional<SectionAccent> accent() const;

    Config config_;
    Callbacks callbacks_;
    QWidget* body_;
    TabBarVisibility* visibility_;
    AccentScope* accentScope_ = nullptr;
    WindowClassWatcher* watcher_;
    WindowClass windowClass_;
    qreal textScale_ = 1;
    ShellNavigation navigation_ = ShellNavigation::none;
    QPointer<TGlassTabBar> tabBar_;
    QPointer<NavRail> rail_;
    QPointer<UserMenuButton> userMenu_;
    QPointer<WindowClassOverride> railOverride_;
    QWidget* railHost_ = nullptr;
    int bottomInset_ = 0;
};

}  // namespace tobrix::ui
