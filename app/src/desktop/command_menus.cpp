/*
 * Builds the desktop menus from two lists of specs, one for a bar inside the window and one for
 * the macOS system bar, and keeps them in step with DesktopCommandHost. rebuild() turns the specs
 * into QMenus through fill(), then applies look and visibility; it runs at construction, on the
 * host's stateChanged and on a language switch. Command entries carry their AppCommand as an
 * action property, which refreshEnabled() reads back each time a menu opens. A chosen command goes
 * to the host's run(), which checks it again.
 */
#include "app/src/desktop/command_menus.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include "app/src/desktop/command_host.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/theme/theme.h"

namespace tobrix::app {

namespace {

using C = AppCommand;

// Names the element type, so that a braced list of commands or system items converts to MenuItem
// inside the nested specs.
QVector<MenuItem> menuGroup(std::initializer_list<MenuItem> list) {
    return QVector<MenuItem>(list);
}

// Marks the actions that stand for a command. Separators and system items lack the property, and
// its missing value would read as 0, the number of newExpense, so readers must test isValid() as
// well.
const char* kCommandProperty = "tobrixCommand";

// A menu reads "&" as the mark of its access key; a label's own "&" ("Help & contact") is doubled.
QString menuLabel(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// Each menu is a single group, so none gets a separator. The list does not depend on the sign-in,
// because applyVisibility() hides the whole bar when signed out.
QVector<MenuSpec> inWindowMenus() {
    return {
        {QStringLiteral("desktop.menuFile"),
         {menuGroup(
             {C::newExpense, C::newWalletEntry, C::newReceipt, C::joinWithCode, C::exportPdf, C::settings})}},
        {QStringLiteral("desktop.menuView"),
         {menuGroup({C::dashboard, C::friends, C::wallet, C::receipts, C::refresh, C::search, C::assistant,
                     C::toggleSidebar})}},
        {QStringLiteral("desktop.menuHelp"), {menuGroup({C::shortcutsHelp, C::help, C::privacy})}},
    };
}

// The empty title key marks the application menu: rebuild() gives it the product name, and fill()
// gives its settings entry the preferences role. It must stay the only spec without a key.
QVector<MenuSpec> macMenus(bool signedIn) {
    using S = SystemItem;
    QVector<MenuSpec> menus = {
        {QString(),
         {menuGroup({S::about}), menuGroup({C::settings}), menuGroup({S::services}),
          menuGroup({S::hide, S::hideOthers, S::showAll}), menuGroup({S::quit})}},
    };
    // Signed out, only the application menu remains, so quitting stays possible. The host's
    // stateChanged brings the other menus back after a sign-in.
    if (!signedIn) {
        return menus;
    }
    menus.push_back({QStringLiteral("desktop.menuFile"),
                     {menuGroup({C::newExpense, C::newWalletEntry, C::newReceipt, C::joinWithCode}),
                      menuGroup({C::exportPdf})}});
    menus.push_back({QStringLiteral("desktop.menuEdit"),
                     {menuGroup({S::cut, S::copy, S::paste, S::selectAll}), menuGroup({C::search})}});
    menus.push_back(
        {QStringLiteral("desktop.menuView"),
         {menuGroup({C::dashboard, C::friends, C::wallet, C::receipts}),
          menuGroup({C::refresh, C::assistant}), menuGroup({C::toggleSidebar}), menuGroup({S::fullScreen})}});
    menus.push_back(
        {QStringLiteral("desktop.menuWindow"),
         {menuGroup({C::back}), menuGroup({S::minimize, S::zoom}), menuGroup({S::bringAllToFront})}});
    menus.push_back(
        {QStringLiteral("desktop.menuHelp"), {menuGroup({C::shortcutsHelp, C::help, C::privacy})}});
    return menus;
}

// Takes the combination from menuKeys(), so off macOS `back` reads "Ctrl+[" here although Escape
// works too. Commands without keys give an empty text, which fill() uses to leave out the key
// column.
QString menuKeyText(AppCommand command, KeyPlatform platform) {
    const auto keys = AppCommandInfo::menuKeys(command);
    if (!keys) {
        return {};
    }
    // Marks on both ends keep "Ctrl+," in its order inside a right-to-left menu.
    const QChar lrm(0x200E);
    return lrm + shortcutLabel(*keys, platform) + lrm;
}

// The bar owns this object. The host is held by reference and must outlive it. `look` is the
// widget whose palette, font, direction and language the menus copy; it may be null, and the bar
// then supplies the language.
CommandMenuBar::CommandMenuBar(DesktopCommandHost& host, QMenuBar* bar, QWidget* look)
    : QObject(bar), host_(host), bar_(bar), look_(look) {
    bar_->setObjectName(QStringLiteral("desktopMenuBar"));
    bar_->setAccessibleName(QStringLiteral("Menu bar"));
    // Filtered for its resizes, since the bar's visibility depends on the window's width.
    if (QWidget* window = host_.window()) {
        window->installEventFilter(this);
    }
    if (look_) {
        look_->installEventFilter(this);
    }
    connect(&host_, &DesktopCommandHost::stateChanged, this, [this] { rebuild(); });
    // The bar hears of language switches (a widget does).
    l10n::StringsScope::bind(bar_, [this](const l10n::Strings&) { rebuild(); });
    rebuild();
}

InWindowMenuBar::InWindowMenuBar(QWidget* parent) : QMenuBar(parent) {
    setObjectName(QStringLiteral("desktopMenuBar"));
}

// The base class paints first, so the line lies on top of it. It fills the lowest pixel row: a bar
// 30 high gets it at y = 29. Without a theme the palette's Mid colour stands in.
void InWindowMenuBar::paintEvent(QPaintEvent* event) {
    QMenuBar::paintEvent(event);
    QPainter painter(this);
    const ui::TobrixTheme* theme = ui::TobrixTheme::find(this);
    const QColor line = theme ? theme->tokens().hairline : palette().color(QPalette::Mid);
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}

QMenuBar* CommandMenuBar::bar() const {
    return bar_.data();
}

// The pointer holds only until the next rebuild(), which deletes the menus.
QMenu* CommandMenuBar::menuAt(int index) const {
    return index >= 0 && index < menus_.size() ? menus_[index] : nullptr;
}

// Replaces all menus at once instead of patching them, so texts, entries and order always come
// from the current specs and strings. The bar may already be gone, hence the check.
void CommandMenuBar::rebuild() {
    if (!bar_) {
        return;
    }
    // A menu that is open stays as it is; it takes its state again when it opens next.
    for (QMenu* menu : std::as_const(menus_)) {
        // This test has to come before the deletion below, which would otherwise destroy a menu
        // while the user is in it.
        if (menu->isVisible()) {
            refreshEnabled(menu);
            applyVisibility();
            return;
        }
    }
    const l10n::Strings strings =
        l10n::StringsScope::of(look_ ? static_cast<QObject*>(look_.data()) : bar_.data());
    // clear() only takes the menus' actions off the bar; the menus are its children and would live
    // on. Deleting them here keeps repeated rebuilds from piling them up.
    bar_->clear();
    qDeleteAll(menus_);
    menus_.clear();
    // The macOS list depends on the sign-in, so a change of that flag needs a full rebuild and not
    // just new enabled states.
    const QVector<MenuSpec> specs =
        host_.platform() == KeyPlatform::mac ? macMenus(host_.signedIn()) : inWindowMenus();
    for (const MenuSpec& spec : specs) {
        auto* menu = new QMenu(bar_);
        // Room between the keys and the menu's edge on either side.
        menu->setContentsMargins(4, 2, 4, 2);
        menu->setTitle(spec.titleKey.isEmpty() ? QStringLiteral("Tobrix Wallet")
                                               : menuLabel(strings.plain().translator().t(spec.titleKey)));
        fill(menu, spec, strings);
        // Enabled states are worked out again at each opening because some of what they rest on,
        // such as the text focus and whether the router can pop, changes without a stateChanged.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { refreshEnabled(menu); });
        bar_->addMenu(menu);
        menus_.push_back(menu);
    }
    // The new menus start with default looks, so both steps must follow every rebuild.
    applyLook();
    applyVisibility();
}

// Separators stand only between groups: the macOS File menu, with groups of four and one, gets
// one. System items are handled in macOS builds only; elsewhere the loop passes over them.
void CommandMenuBar::fill(QMenu* menu, const MenuSpec& spec, const l10n::Strings& strings) {
    bool first = true;
    for (const QVector<MenuItem>& group : spec.groups) {
        if (!first) {
            menu->addSeparator();
        }
        first = false;
        for (const MenuItem& item : group) {
            if (const auto* command = std::get_if<AppCommand>(&item)) {
                const AppCommand c = *command;
                // The keys are put into the text after a tab, which QMenu draws as the shortcut
                // column. The host's event filter does the actual matching.
                QString text = menuLabel(AppCommandInfo::label(c, strings.plain()));
                const QString keys = menuKeyText(c, host_.platform());
                if (!keys.isEmpty()) {
                    // Shown at the item's end; it binds nothing.
                    text += QLatin1Char('\t') + keys;
                }
                QAction* action = menu->addAction(text);
                action->setProperty(kCommandProperty, static_cast<int>(c));
                action->setEnabled(host_.isEnabled(c));
                // The command is captured by value, so the queued call still works if a rebuild
                // deletes the action meanwhile. With `this` as its context, the call is dropped if
                // the menu bar object goes first.
                connect(action, &QAction::triggered, this, [this, c] {
                    // After the menu has gone, so the command is not judged with it open.
                    QMetaObject::invokeMethod(
                        this, [this, c] { host_.run(c); }, Qt::QueuedConnection);
                });
                continue;
            }
#ifdef __APPLE__
            const SystemItem system = std::get<SystemItem>(item);
            QAction* action = nullptr;
            switch (system) {
                case SystemItem::cut:
                    action = menu->addAction(strings.l10nCutButtonLabel() + QStringLiteral("\tCmd+X"));
                    // Called by slot name because the text widgets share no base class that
                    // declares these slots. A focused widget without the slot only makes the call
                    // fail.
                    connect(action, &QAction::triggered,
                            [] { QMetaObject::invokeMethod(QApplication::focusWidget(), "cut"); });
                    break;
                case SystemItem::copy:
                    action = menu->addAction(strings.l10nCopyButtonLabel() + QStringLiteral("\tCmd+C"));
                    connect(action, &QAction::triggered,
                            [] { QMetaObject::invokeMethod(QApplication::focusWidget(), "copy"); });
                    break;
                case SystemItem::paste:
                    // Text into a focused text field, else a pasted image for the screen.
                    action = menu->addAction(strings.l10nPasteButtonLabel() + QStringLiteral("\tCmd+V"));
                    connect(action, &QAction::triggered, this, [this] {
                        if (DesktopCommandHost::textFocused()) {
                            QMetaObject::invokeMethod(QApplication::focusWidget(), "paste");
                        } else {
                            host_.run(AppCommand::pasteImage);
                        }
                    });
                    break;
                case SystemItem::selectAll:
                    action = menu->addAction(strings.l10nSelectAllButtonLabel() + QStringLiteral("\tCmd+A"));
                    connect(action, &QAction::triggered,
                            [] { QMetaObject::invokeMethod(QApplication::focusWidget(), "selectAll"); });
                    break;
                case SystemItem::about:
                    action = menu->addAction(QStringLiteral("About Tobrix Wallet"));
                    action->setMenuRole(QAction::AboutRole);
                    break;
                case SystemItem::quit:
                    action = menu->addAction(QStringLiteral("Quit Tobrix Wallet"));
                    action->setMenuRole(QAction::QuitRole);
                    connect(action, &QAction::triggered, [] { QApplication::quit(); });
                    break;
                case SystemItem::minimize:
                    action = menu->addAction(QStringLiteral("Minimize"));
                    connect(action, &QAction::triggered, this, [this] {
                        if (QWidget* w = host_.window())
                            w->showMinimized();
                    });
                    break;
                // Both entries toggle: a window already maximized or in full screen goes back to
                // its normal size. The title of the entry stays the same either way.
                case SystemItem::zoom:
                case SystemItem::fullScreen:
                    action =
                        menu->addAction(system == SystemItem::zoom ? QStringLiteral("Zoom")
                                                                   : QStringLiteral("Enter Full Screen"));
                    connect(action, &QAction::triggered, this, [this, system] {
                        QWidget* w = host_.window();
                        if (!w)
                            return;
                        if (system == SystemItem::fullScreen)
                            w->isFullScreen() ? w->showNormal() : w->showFullScreen();
                        else
                            w->isMaximized() ? w->showNormal() : w->showMaximized();
                    });
                    break;
                // `action` stays null for these, so no entry is added and the role step below is
                // skipped.
                case SystemItem::services:
                case SystemItem::hide:
                case SystemItem::hideOthers:
                case SystemItem::showAll:
                case SystemItem::bringAllToFront:
                    // The system adds these to the application and window menus itself.
                    break;
            }
            if (action && spec.titleKey.isEmpty() && system != SystemItem::about &&
                system != SystemItem::quit) {
                action->setMenuRole(QAction::NoRole);
            }
#endif
        }
    }
    // The settings item of the application menu is the system's preferences item.
    for (QAction* action : menu->actions()) {
        if (action->property(kCommandProperty).toInt() == static_cast<int>(AppCommand::settings) &&
            action->property(kCommandProperty).isValid()) {
            action->setMenuRole(spec.titleKey.isEmpty() ? QAction::PreferencesRole : QAction::NoRole);
        } else if (action->property(kCommandProperty).isValid()) {
            action->setMenuRole(QAction::NoRole);
        }
    }
}

// Touches command entries only; separators and system items keep their state.
void CommandMenuBar::refreshEnabled(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        const QVariant command = action->property(kCommandProperty);
        if (command.isValid()) {
            action->setEnabled(host_.isEnabled(static_cast<AppCommand>(command.toInt())));
        }
    }
}

// Off macOS the bar shows only while signed in and with the window at least kMinWidth wide. A
// missing window counts as too narrow.
void CommandMenuBar::applyVisibility() {
    if (!bar_) {
        return;
    }
    if (host_.platform() == KeyPlatform::mac) {
        return;  // the system's bar
    }
    QWidget* window = host_.window();
    const bool show = host_.signedIn() && window && window->width() >= kMinWidth;
    // Asks whether the bar would show with its parent, so the answer is right even before the
    // window itself is shown. Comparing first avoids a setVisible() on every resize step.
    if (bar_->isVisibleTo(bar_->parentWidget()) != show) {
        bar_->setVisible(show);
    }
}

// Menus open as windows of their own, and `look` need not be an ancestor of the bar, so palette,
// font and direction are copied by hand instead of inherited.
void CommandMenuBar::applyLook() {
    if (!bar_ || !look_) {
        return;
    }
    bar_->setPalette(look_->palette());
    bar_->setFont(look_->font());
    bar_->setLayoutDirection(look_->layoutDirection());
    for (QMenu* menu : std::as_const(menus_)) {
        menu->setPalette(look_->palette());
        menu->setFont(look_->font());
        menu->setLayoutDirection(look_->layoutDirection());
    }
}

// Only watches: it returns false throughout, so the window and the look widget still handle their
// own events.
bool CommandMenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_.window() && event->type() == QEvent::Resize) {
        applyVisibility();
    } else if (watched == look_ &&
               (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
                event->type() == QEvent::LayoutDirectionChange)) {
        applyLook();
    }
    return false;
}

}  // namespace tobrix::app
