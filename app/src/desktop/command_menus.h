#pragma once

#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <variant>

#include "app/src/desktop/app_command.h"

class QMenu;
class QWidget;

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::app {

class DesktopCommandHost;

// Items of a menu that are not commands: the text-editing ones and those the system names.
enum class SystemItem {
    cut,
    copy,
    paste,
    selectAll,
    about,
    services,
    hide,
    hideOthers,
    showAll,
    quit,
    fullScreen,
    minimize,
    zoom,
    bringAllToFront
};

using MenuItem = std::variant<AppCommand, SystemItem>;
struct MenuSpec {
    QString titleKey;                   // message key; empty for the application menu
    QVector<QVector<MenuItem>> groups;  // divided by separators
};

// The three submenus of the menu bar inside the window (Linux and Windows).
QVector<MenuSpec> inWindowMenus();
// The six menus of the macOS menu bar; signed out only the first.
QVector<MenuSpec> macMenus(bool signedIn);

// The text an item shows for its keys: left to right also inside right-to-left labels.
QString menuKeyText(AppCommand command, KeyPlatform platform);

// The bar inside the window: one accessible container with a divider along its bottom edge.
class InWindowMenuBar : public QMenuBar {
    Q_OBJECT

  public:
    explicit InWindowMenuBar(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The menu bar of the window, made from the menus above over the command host. Its items carry no
// shortcuts of their own (the host's key filter is the one path), take their enabled state when
// built and again whenever their menu opens, and run their command after the menu has closed.
// Inside the window it shows only while someone is signed in and the window is at least 600 wide.
class CommandMenuBar : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMinWidth = 600;

    // The bar takes its palette, font and direction from `look` (the themed root view).
    CommandMenuBar(DesktopCommandHost& host, QMenuBar* bar, QWidget* look);

    QMenuBar* bar() const;
    // Builds the menus again (language, signed-in flag).
    void rebuild();
    QMenu* menuAt(int index) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fill(QMenu* menu, const MenuSpec& spec, const l10n::Strings& strings);
    void refreshEnabled(QMenu* menu);
    void applyVisibility();
    void applyLook();

    DesktopCommandHost& host_;
    QPointer<QMenuBar> bar_;
    QPointer<QWidget> look_;
    QVector<QMenu*> menus_;
};

}  // namespace tobrix::app
