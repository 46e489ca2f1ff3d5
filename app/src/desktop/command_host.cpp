/*
 * Decides whether a desktop command may run and runs it, and keeps the popup count and sidebar
 * flag that go with it. A key press reaches eventFilter(), which finds its binding, asks
 * isEnabled() and calls run(); menus call the same two methods, so both routes obey the same
 * rules. PopupTracker feeds popupOpen(), which blocks the commands while something floats over the
 * window. Changes in the screen registry, the popup count and the sign-in flag are gathered into
 * stateChanged().
 */
#include "app/src/desktop/command_host.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>

#include "api/src/dto/account_records.h"
#include "app/src/routes/app_routes.h"
#include "platform/router/router.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/nav/nav_destinations.h"
#include "ui/src/overlays/overlay_host.h"

namespace tobrix::app {

// The three factories read nothing from the container, so they do not depend on the order in which
// they are first used.
const platform::Provider<ui::ScreenCommands> screenCommandsProvider(
    QStringLiteral("screenCommandsProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<ui::ScreenCommands>(); });
const platform::Provider<PopupTracker> popupTrackerProvider(QStringLiteral("popupTrackerProvider"),
                                                            [](platform::ProviderContainer&) {
                                                                return std::make_shared<PopupTracker>();
                                                            });
const platform::Provider<SidebarCollapsed> sidebarCollapsedProvider(
    QStringLiteral("sidebarCollapsedProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<SidebarCollapsed>(); });

PopupTracker::PopupTracker(QObject* parent) : QObject(parent) {}

void PopupTracker::didPush(bool popup) {
    if (popup)
        change(1);
}

void PopupTracker::didPop(bool popup) {
    if (popup)
        change(-1);
}

void PopupTracker::didRemove(bool popup) {
    if (popup)
        change(-1);
}

// The old popup is taken off before the new one is added, so the count at its upper limit is not
// clamped in between. Popup for popup leaves the count as it was, and nothing is published.
void PopupTracker::didReplace(bool newIsPopup, bool oldIsPopup) {
    if (oldIsPopup)
        change(-1);
    if (newIsPopup)
        change(1);
}

// Adds the host's popups to those counted through the did... calls. Only differences are applied:
// when the host goes from 1 to 3, followed_ makes that a change of 2. followed_ remembers the
// count of a single host.
void PopupTracker::follow(ui::OverlayHost* host) {
    followed_ = host->publishedPopupCount();
    change(followed_);
    connect(host, &ui::OverlayHost::popupCountChanged, this, [this](int count) {
        const int delta = count - followed_;
        followed_ = count;
        change(delta);
    });
}

// The sum is made in 64 bits so that it cannot overflow before the clamp. A pop without its push
// stops at 0 and does not go negative.
void PopupTracker::change(int delta) {
    count_ = static_cast<int>(std::clamp<qint64>(qint64(count_) + delta, 0, kMaxCount));
    // Published after the step that caused it has finished.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reads count_ when the queued call runs, not when it was posted. A push and a pop in
            // the same turn therefore end with equal numbers and emit nothing, and several pushes
            // emit once.
            if (open_ != count_) {
                open_ = count_;
                Q_EMIT openChanged(open_);
            }
        },
        Qt::QueuedConnection);
}

bool SidebarCollapsed::toggle() {
    value_ = !value_;
    Q_EMIT changed(value_);
    return value_;
}

// The window becomes the QObject parent, so the host goes when the window does. Each service
// pointer may be null; its connection is then left out.
DesktopCommandHost::DesktopCommandHost(DesktopCommandServices services, QWidget* window, KeyPlatform platform)
    : QObject(window),
      services_(std::move(services)),
      window_(window),
      platform_(platform),
      bindings_(commandBindings()) {
    if (services_.commands) {
        connect(services_.commands, &ui::ScreenCommands::changed, this, &DesktopCommandHost::stateChanged);
    }
    if (services_.popups) {
        connect(services_.popups, &PopupTracker::openChanged, this, &DesktopCommandHost::stateChanged);
    }
    if (services_.session) {
        // Taken before subscribing, so that the first report is compared with the real state and
        // not with the default false.
        signedIn_ = signedIn();
        // Only the signed-in flag matters to the menus.
        sessionSubscription_ =
            services_.session->sessionChanges(this, [this](const api::SessionState& state) {
                const bool now = state.status == api::SessionStatus::authed;
                if (now != signedIn_) {
                    signedIn_ = now;
                    Q_EMIT stateChanged();
                }
            });
    }
    // Installed on the application because a key press is delivered to the focused widget, not to
    // the window; eventFilter() narrows it down to this window again.
    qApp->installEventFilter(this);
}

// qApp is null once the application object is gone, and there is then no filter to remove.
DesktopCommandHost::~DesktopCommandHost() {
    if (qApp) {
        qApp->removeEventFilter(this);
    }
}

// Without a session source this is false, and isEnabled() then refuses every command.
bool DesktopCommandHost::signedIn() const {
    return services_.session && services_.session->current().status == api::SessionStatus::authed;
}

// Walks up from the focused widget, because the focus may sit on a child inside the editor.
// Read-only editors count too.
bool DesktopCommandHost::textFocused() {
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w)) {
            return true;
        }
    }
    return false;
}

bool DesktopCommandHost::popupOpen() const {
    // A toolkit menu (the menu bar's) counts as well as the window's sheets and dialogs.
    return (services_.popups && services_.popups->open() > 0) || QApplication::activePopupWidget() != nullptr;
}

// Dereferences the session unchecked: isEnabled() gets here only after signedIn() has found one.
// Without a user record no tab counts as hidden.
bool DesktopCommandHost::hiddenTab(const QString& id) const {
    const api::SessionState state = services_.session->current();
    if (!state.user) {
        return false;
    }
    return ui::NavPrefs::fromCsv(state.user->hiddenNavItems()).hidden.contains(id);
}

// The sign-in and popup checks come before any per-command rule. With a popup open even `back` is
// off, so Escape is left to the popup.
bool DesktopCommandHost::isEnabled(AppCommand command) const {
    if (!signedIn() || popupOpen()) {
        return false;
    }
    // Pass only commands for which AppCommandInfo::screen() has a value; the optional is
    // dereferenced without a check.
    const auto canRun = [this](AppCommand c) {
        return services_.commands && services_.commands->canRun(*AppCommandInfo::screen(c));
    };
    switch (command) {
        case AppCommand::newExpense:
            return bool(services_.newExpense);
        case AppCommand::newReceipt:
            return bool(services_.newReceipt);
        case AppCommand::joinWithCode:
            return bool(services_.joinWithCode);
        case AppCommand::assistant:
            return bool(services_.assistant);
        case AppCommand::help:
        case AppCommand::privacy:
            return bool(services_.openWeb);
        case AppCommand::exportPdf:
        case AppCommand::refresh:
        case AppCommand::search:
            return canRun(command);
        case AppCommand::friends:
            return !hiddenTab(QStringLiteral("friends"));
        case AppCommand::wallet:
            return !hiddenTab(QStringLiteral("wallet"));
        case AppCommand::receipts:
            return !hiddenTab(QStringLiteral("receipts"));
        // A focused text field is enough, with no page to go back to, because run() then only
        // takes the focus out of the field.
        case AppCommand::back:
            return textFocused() || (services_.router && services_.router->canPop());
        // With the focus in a text field the command is off, so eventFilter() lets Ctrl+V through
        // to the field.
        case AppCommand::pasteImage:
            return !textFocused() && canRun(command);
        case AppCommand::newWalletEntry:
        case AppCommand::settings:
        case AppCommand::dashboard:
        case AppCommand::toggleSidebar:
        case AppCommand::shortcutsHelp:
            return true;
    }
    return false;
}

// Asks isEnabled() again, since a menu queues its call and the state may have changed by then. The
// cases below rely on this check when they call service functions without testing them.
void DesktopCommandHost::run(AppCommand command) {
    if (!isEnabled(command)) {
        return;
    }
    QWidget* context = services_.navContext ? services_.navContext() : nullptr;
    if (context == nullptr) {
        return;
    }
    platform::Router* router = services_.router;
    const auto go = [router](const char* path) {
        if (router)
            router->go(QString::fromLatin1(path));
    };
    switch (command) {
        case AppCommand::newExpense:
            services_.newExpense(context);
            break;
        // When no shown screen takes the command, the wallet page is opened instead, which is why
        // isEnabled() needs no handler for it.
        case AppCommand::newWalletEntry:
            if (!services_.commands || !services_.commands->run(ui::ScreenCommand::newWalletEntry)) {
                go(AppRoutes::kWallet);
            }
            break;
        case AppCommand::newReceipt:
            services_.newReceipt(context);
            break;
        case AppCommand::joinWithCode:
            services_.joinWithCode(context);
            break;
        case AppCommand::exportPdf:
        case AppCommand::search:
        case AppCommand::pasteImage:
            services_.commands->run(*AppCommandInfo::screen(command));
            break;
        case AppCommand::refresh:
            services_.commands->run(ui::ScreenCommand::refresh, true);
            break;
        // Pushed, so that going back returns to the page beneath. The path check keeps a second
        // Ctrl+, from stacking the settings on themselves.
        case AppCommand::settings:
            if (router &&
                AppRoutes::normalise(router->location().path) != QLatin1String(AppRoutes::kSettings)) {
                router->push(QString::fromLatin1(AppRoutes::kSettings));
            }
            break;
        case AppCommand::dashboard:
            go(AppRoutes::kDashboard);
            break;
        case AppCommand::friends:
            go(AppRoutes::kFriends);
            break;
        case AppCommand::wallet:
            go(AppRoutes::kWallet);
            break;
        case AppCommand::receipts:
            go(AppRoutes::kReceipts);
            break;
        case AppCommand::assistant:
            services_.assistant();
            break;
        case AppCommand::toggleSidebar:
            if (services_.sidebar)
                services_.sidebar->toggle();
            break;
        // The order gives Escape two steps: the first press leaves the text field, the next goes
        // back. The page's own back function comes before a plain pop so that its guard is asked.
        case AppCommand::back:
            if (textFocused()) {
                QApplication::focusWidget()->clearFocus();
            } else if (services_.back) {
                services_.back();
            } else if (router && router->canPop()) {
                router->pop();
            }
            break;
        case AppCommand::shortcutsHelp:
            if (services_.shortcutsHelp)
                services_.shortcutsHelp(context);
            break;
        case AppCommand::help:
            services_.openWeb(QStringLiteral("contact"));
            break;
        case AppCommand::privacy:
            services_.openWeb(QStringLiteral("privacy"));
            break;
    }
}

bool DesktopCommandHost::eventFilter(QObject* watched, QEvent* event) {
    // Key events also pass through objects that are not widgets; the type check makes the cast
    // below valid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || window_.isNull()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // The menu bar's own keyboard navigation (arrows, Escape) stays the bar's.
    if (widget->window() != window_ || qobject_cast<QMenuBar*>(widget) != nullptr) {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // The first matching binding settles the press; later ones are not tried, even if its command
    // is disabled.
    for (const KeyBinding& binding : std::as_const(bindings_)) {
        if (keyMatches(binding.keys, key, platform_)) {
            if (!isEnabled(binding.command)) {
                return false;
            }
            run(binding.command);
            return true;
        }
    }
    return false;
}

}  // namespace tobrix::app
