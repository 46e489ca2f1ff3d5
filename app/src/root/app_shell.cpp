/*
 * Frames the signed-in pages with the adaptive navigation and keeps that frame current. Changes of
 * route, session or language lead to rebuild(), which gathers the present values, has
 * appShellConfig() turn them into a configuration, adds the account callbacks and hands the result
 * to the shell. Clicks travel the other way, through selectDestination() to the router, whose
 * change signal leads to the next rebuild. The optional banner is laid out by hand in place(), run
 * on resizes and on the banner's own show, hide and layout events.
 */
#include "app/src/root/app_shell.h"

#include <QEvent>

#include "api/src/dto/account_records.h"
#include "api/src/session_source.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"
#include "platform/router/router.h"
#include "ui/src/nav/nav_destinations.h"

namespace tobrix::app {
namespace {

// -1 marks an id that is no shell area, which selectDestination() treats as a page of its own.
int branchOf(const QString& id) {
    for (int branch = 0; branch < kShellBranchCount; ++branch) {
        if (shellBranchId(branch) == id) {
            return branch;
        }
    }
    return -1;
}

}  // namespace

ui::AdaptiveShell::Config appShellConfig(const l10n::Strings& strings, const api::AuthUser* user,
                                         const std::optional<QStringList>& navOrder, bool sidebarCollapsed,
                                         const QString& currentId) {
    ui::AdaptiveShell::Config config;
    // The stored order is joined back into comma-separated text, the form fromCsv() takes: {"a",
    // "b"} becomes "a,b". Without a user or a stored order the value is absent rather than empty.
    const ui::NavPrefs prefs = ui::NavPrefs::fromCsv(
        user ? std::optional<QString>(user->hiddenNavItems()) : std::nullopt,
        navOrder ? std::optional<QString>(navOrder->join(QLatin1Char(','))) : std::nullopt);
    config.primary = ui::resolveNavDestinations(ui::NavDestination::primary(strings), prefs);
    config.secondary =
        ui::NavDestination::secondary(strings, user && user->role() == QLatin1String("superadmin"));
    config.currentId = currentId;
    config.quickAddLabel = strings.dashboardQuickAdd();
    config.sidebarCollapsed = sidebarCollapsed;
    if (user) {
        // A name of blanks counts as missing and the e-mail address stands in; other names are
        // passed on untrimmed.
        const QString name = user->name().value_or(QString());
        config.user =
            ui::AdaptiveShell::Config::User{name.trimmed().isEmpty() ? user->email() : name, {}, {}, {}};
    }
    return config;
}

void selectDestination(platform::Router& router, const QString& id, bool reselect) {
    const int branch = branchOf(id);
    if (branch >= 0) {
        // Switching to the branch shown returns it to its first page.
        router.switchBranch(branch);
        return;
    }
    if (!reselect) {
        // The id doubles as the path: "settings" opens "/settings".
        router.push(QStringLiteral("/") + id);
    }
}

AppShell::AppShell(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("appShell"));
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("shellBody"));
    // The callbacks capture the router itself through this reference, not the inputs_ member.
    platform::Router& router = inputs_.router;
    shell_ = new ui::AdaptiveShell({},
                                   {[&router](const QString& id) { selectDestination(router, id, false); },
                                    [&router](const QString& id) { selectDestination(router, id, true); },
                                    [this] {
                                        if (inputs_.onQuickAdd) {
                                            inputs_.onQuickAdd();
                                        }
                                    }},
                                   body_, this);
    if (inputs_.banner) {
        banner_ = inputs_.banner(this);
        if (banner_) {
            // The banner can appear or vanish without a resize of this widget, so its own events
            // have to trigger the layout.
            banner_->installEventFilter(this);
        }
    }
    connect(&router, &platform::Router::changed, this, [this] { rebuild(); });
    session_ = inputs_.session.sessionChanges(this, [this](const api::SessionState&) { rebuild(); });
    // Texts, again on every change of language.
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) { rebuild(); });
}

AppShell::~AppShell() = default;

void AppShell::rebuild() {
    // StringsScope::of() needs a scope to read from, and a router or session change may come
    // before there is one.
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings strings = l10n::StringsScope::of(this);
    const api::SessionState session = inputs_.session.current();
    const std::optional<QStringList> order =
        inputs_.preferences ? inputs_.preferences->getStringList(QString::fromLatin1(ui::kNavOrderKey))
                            : std::nullopt;
    const platform::NavigationState& state = inputs_.router.state();
    // Outside the shell no area is current and the id stays empty.
    const QString current = state.hasShell ? shellBranchId(state.currentBranch) : QString();
    ui::AdaptiveShell::Config config =
        appShellConfig(strings, session.user.get(), order,
                       inputs_.sidebarCollapsed ? inputs_.sidebarCollapsed() : false, current);
    if (config.user) {
        platform::Router& router = inputs_.router;
        config.user->onSettings = [&router] { router.push(QString::fromLatin1(AppRoutes::kSettings)); };
        config.user->onProfile = [&router] { router.push(QString::fromLatin1(AppRoutes::kProfile)); };
        config.user->onLogout = [this] {
            if (inputs_.onLogout) {
                inputs_.onLogout();
            }
        };
    }
    shell_->setConfig(std::move(config));
}

void AppShell::resizeEvent(QResizeEvent*) {
    place();
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banner_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                               event->type() == QEvent::LayoutRequest)) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

// The banner, when shown, takes its height at the top; the frame fills the rest.
void AppShell::place() {
    int top = 0;
    // isHidden() rather than isVisible(): a banner in a window not yet shown is invisible but not
    // hidden, and its height has to be reserved already.
    if (banner_ && !banner_->isHidden()) {
        top = banner_->heightForWidth(width());
        // A negative height means the banner's height does not depend on its width, so the size
        // hint decides. In a frame of 800 by 600, a banner 40 high leaves the shell 560, starting
        // at y = 40.
        if (top < 0) {
            top = banner_->sizeHint().height();
        }
        banner_->setGeometry(0, 0, width(), top);
        banner_->raise();
    }
    shell_->setGeometry(0, top, width(), height() - top);
}

}  // namespace tobrix::app
