#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "api/src/session_source.h"
#include "app/src/desktop/app_command.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"

namespace tobrix::platform {
class Router;
}
namespace tobrix::ui {
class OverlayHost;
class ScreenCommands;
}  // namespace tobrix::ui

namespace tobrix::app {

// How many popups (dialogs, sheets, menus) float over the window. The count stays within 0 and
// 1048576 and is published one turn after each change, so a command triggered in the event that
// opened a popup is judged by the count before it.
class PopupTracker : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxCount = 1048576;

    explicit PopupTracker(QObject* parent = nullptr);

    void didPush(bool popup);
    void didPop(bool popup);
    void didRemove(bool popup);
    void didReplace(bool newIsPopup, bool oldIsPopup);
    // Follows the overlay host's count of open popups.
    void follow(ui::OverlayHost* host);

    int count() const { return count_; }
    // The published count.
    int open() const { return open_; }

  Q_SIGNALS:
    void openChanged(int open);

  private:
    void change(int delta);

    int count_ = 0;
    int open_ = 0;
    int followed_ = 0;
};

// Whether the sidebar is collapsed; false at every start and never stored.
class SidebarCollapsed : public QObject {
    Q_OBJECT

  public:
    explicit SidebarCollapsed(QObject* parent = nullptr) : QObject(parent) {}
    bool value() const { return value_; }
    bool toggle();

  Q_SIGNALS:
    void changed(bool collapsed);

  private:
    bool value_ = false;
};

// The registry of the shown screens' command handlers, the popup count and the sidebar flag: one
// each for the container's lifetime.
extern const platform::Provider<ui::ScreenCommands> screenCommandsProvider;
extern const platform::Provider<PopupTracker> popupTrackerProvider;
extern const platform::Provider<SidebarCollapsed> sidebarCollapsedProvider;

// What the commands act on. A function left empty disables the commands that call it.
struct DesktopCommandServices {
    const api::SessionSource* session = nullptr;
    PopupTracker* popups = nullptr;
    ui::ScreenCommands* commands = nullptr;
    platform::Router* router = nullptr;
    SidebarCollapsed* sidebar = nullptr;
    // The view sheets open over; none stops every command.
    std::function<QWidget*()> navContext;
    std::function<void(QWidget* context)> newExpense;
    std::function<void(QWidget* context)> newReceipt;
    std::function<void(QWidget* context)> joinWithCode;
    std::function<void()> assistant;
    std::function<void(QWidget* context)> shortcutsHelp;
    // Opens the product's web page ("contact", "privacy") in the user's language.
    std::function<void(const QString& page)> openWeb;
    // Goes back as the page's own back button does, its guard asked first; without one the router pops.
    std::function<void()> back;
};

// Decides whether a desktop command may run now and runs it, for the keys and the menus alike.
// While it lives, one application event filter matches the key bindings on every key press in
// `window` and consumes a press only when its command is enabled; otherwise the press goes on (a
// text field pastes on Ctrl+V, a sheet closes on Escape).
class DesktopCommandHost : public QObject {
    Q_OBJECT

  public:
    DesktopCommandHost(DesktopCommandServices services, QWidget* window,
                       KeyPlatform platform = currentKeyPlatform());
    ~DesktopCommandHost() override;

    bool isEnabled(AppCommand command) const;
    void run(AppCommand command);
    bool signedIn() const;
    QWidget* window() const { return window_; }
    KeyPlatform platform() const { return platform_; }
    const DesktopCommandServices& services() const { return services_; }

    // The focus is in a line edit, text edit or spin box (or inside one).
    static bool textFocused();

  Q_SIGNALS:
    // The registry, the popup count or the session changed: menus take their state again.
    void stateChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool popupOpen() const;
    bool hiddenTab(const QString& id) const;

    DesktopCommandServices services_;
    QPointer<QWidget> window_;
    KeyPlatform platform_;
    QVector<KeyBinding> bindings_;
    platform::Subscription sessionSubscription_;
    bool signedIn_ = false;
};

}  // namespace tobrix::app
