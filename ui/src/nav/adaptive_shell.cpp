/*
 * Arranges a window's content with its navigation and swaps the navigation's form as the window
 * class or the configuration changes. rebuildNavigation throws away the old bar or rail and builds
 * the form that shellNavigationFor names, then applyVisibility and layoutParts fit it in.
 * setConfig takes that road only when the structure differs; otherwise it passes the new selection
 * to the existing widgets. User actions go out through the stored callbacks, and the current
 * destination's accent is published through a scope that the shell owns.
 */
#include "ui/src/nav/adaptive_shell.h"
#include "ui/src/widgets/small_components.h"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/src/nav/glass_tab_bar.h"
#include "ui/src/nav/nav_rail.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/nav/tab_bar_visibility.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/logo_glyph.h"

namespace tobrix::ui {
namespace {

constexpr int kBarSideMargin = 20;
constexpr int kQuickAddSize = 44;
constexpr int kQuickAddExtendedWidth = 232;
constexpr int kLogoSize = 40;
constexpr int kLogoGap = 16;
constexpr int kFooterWidth = 248;

// The logo mark above the quick-add button.
QWidget* railHeader(QWidget* quickAdd, bool extended) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("railHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(extended ? 8 : 0, 0, 0, 0);
    column->setSpacing(kLogoGap);
    // AlignLeading follows the layout direction, so the sidebar's logo and button sit at the right
    // in a right-to-left interface.
    const Qt::Alignment align = extended ? Qt::AlignLeading : Qt::AlignHCenter;
    column->addWidget(new LogoGlyph(kLogoSize, header), 0, align);
    quickAdd->setParent(header);
    column->addWidget(quickAdd, 0, align);
    return header;
}

}  // namespace

ShellNavigation shellNavigationFor(WindowClass windowClass, bool sidebarCollapsed) {
    switch (windowClass) {
        case WindowClass::compact:
            return ShellNavigation::tabBar;
        case WindowClass::medium:
        case WindowClass::expanded:
            // Collapsing takes the navigation one step down: here the rail vanishes, while on a
            // large window the sidebar shrinks to the rail.
            return sidebarCollapsed ? ShellNavigation::none : ShellNavigation::rail;
        case WindowClass::large:
            return sidebarCollapsed ? ShellNavigation::rail : ShellNavigation::sidebar;
    }
    return ShellNavigation::none;
}

int tabBarBottomGap(int bottomInset) {
    // An inset of 34 gives a gap of 26; up to an inset of 20 the gap stays at 12.
    return std::max(bottomInset - 8, 12);
}

AdaptiveShell::AdaptiveShell(Config config, Callbacks callbacks, QWidget* body, QWidget* parent)
    : QWidget(parent), config_(std::move(config)), callbacks_(std::move(callbacks)), body_(body) {
    setObjectName(QStringLiteral("adaptiveShell"));
    setAutoFillBackground(false);
    visibility_ = new TabBarVisibility(this);
    new TabBarVisibilityScope(visibility_, this);
    body_->setParent(this);
    body_->show();
    watcher_ = new WindowClassWatcher(this);
    // Must be set before rebuildNavigation() at the end, which picks the form by it.
    windowClass_ = watcher_->current();
    connect(watcher_, &WindowClassWatcher::changed, this, [this](WindowClass c) {
        windowClass_ = c;
        rebuildNavigation();
    });
    connect(visibility_, &TabBarVisibility::changed, this, [this] { applyVisibility(); });
    // Kept for comparison, so that other appearance changes do not rebuild the navigation.
    textScale_ = PlatformAppearance::instance().textScale();
    connect(&PlatformAppearance::instance(), &PlatformAppearance::changed, this, [this] {
        // Labels show or hide with the text scale: the navigation is built again for it.
        if (const qreal scale = PlatformAppearance::instance().textScale(); scale != textScale_) {
            textScale_ = scale;
            rebuildNavigation();
        }
        // Needed without a rebuild too, since assistive navigation may have been switched on or
        // off.
        applyVisibility();
    });
    if (const std::optional<SectionAccent> a = accent()) {
        accentScope_ = new AccentScope(*a, this);
    }
    rebuildNavigation();
}

AdaptiveShell::~AdaptiveShell() = default;

TGlassTabBar* AdaptiveShell::tabBar() const {
    return tabBar_;
}

NavRail* AdaptiveShell::rail() const {
    return rail_;
}

UserMenuButton* AdaptiveShell::userMenu() const {
    return userMenu_;
}

std::optional<SectionAccent> AdaptiveShell::accent() const {
    // The primary list is searched first, so its accent wins if an id is in both. An id in neither
    // gives no accent.
    for (const QList<NavDestination>* list : {&config_.primary, &config_.secondary}) {
        for (const NavDestination& d : *list) {
            if (d.id == config_.currentId) {
                return d.accent;
            }
        }
    }
    return std::nullopt;
}

void AdaptiveShell::setConfig(Config config) {
    // Both comparisons need the old configuration, so they must come before the move below.
    const bool moved = config.currentId != config_.currentId;
    const bool structural = config.primary != config_.primary || config.secondary != config_.secondary ||
                            config.sidebarCollapsed != config_.sidebarCollapsed ||
                            config.quickAddLabel != config_.quickAddLabel || !(config.user == config_.user) ||
                            config.user.has_value() != config_.user.has_value();
    config_ = std::move(config);
    publishOwnName();
    const std::optional<SectionAccent> a = accent();
    // An existing scope is updated in place; it is deleted only when the current destination has
    // no accent.
    if (a && accentScope_) {
        accentScope_->setAccent(*a);
    } else if (a) {
        accentScope_ = new AccentScope(*a, this);
    } else if (accentScope_) {
        delete accentScope_;
        accentScope_ = nullptr;
    }
    if (moved) {
        // A newly chosen destination starts with the bar expanded.
        visibility_->reset();
    }
    if (structural) {
        rebuildNavigation();
        return;
    }
    // From here on the destinations are the same as before, so only the current id can be new to
    // the bar or rail.
    if (tabBar_) {
        tabBar_->setDestinations(config_.primary, config_.currentId);
    }
    if (rail_) {
        rail_->setDestinations(config_.primary, config_.secondary, config_.currentId);
    }
}

void AdaptiveShell::setBottomInset(int inset) {
    bottomInset_ = inset;
    layoutParts();
}

void AdaptiveShell::rebuildNavigation() {
    const ShellNavigation next = shellNavigationFor(windowClass_, config_.sidebarCollapsed);
    delete tabBar_;
    delete rail_;
    navigation_ = next;
    // These closures look at the callback when they fire, so one that was left unset is simply
    // ignored.
    const auto select = [this](const QString& id) {
        if (callbacks_.onSelect) {
            callbacks_.onSelect(id);
        }
    };
    const auto reselect = [this](const QString& id) {
        if (callbacks_.onReselect) {
            callbacks_.onReselect(id);
        }
    };
    const auto quickAdd = [this] {
        if (callbacks_.onQuickAdd) {
            callbacks_.onQuickAdd();
        }
    };
    if (next == ShellNavigation::tabBar) {
        // Compact windows show the primary destinations only: no settings, no account menu.
        tabBar_ = new TGlassTabBar(config_.primary, config_.currentId, config_.quickAddLabel,
                                   {select, reselect, quickAdd, [this] { visibility_->expand(); }}, this);
        tabBar_->setBackdrop(body_);
        tabBar_->show();
    } else if (next != ShellNavigation::none) {
        const bool extended = next == ShellNavigation::sidebar;
        auto* quick =
            new QuickAddButton(config_.quickAddLabel, quickAdd, kQuickAddSize, extended,
                               extended ? std::optional<int>(kQuickAddExtendedWidth) : std::nullopt);
        QWidget* header = railHeader(quick, extended);
        QWidget* footer = nullptr;
        // Without a user the rail gets a null footer.
        if (config_.user) {
            const Config::User& user = *config_.user;
            auto* menu = new UserMenuButton(user.name, user.onSettings, user.onProfile, user.onLogout);
            userMenu_ = menu;
            if (extended) {
                menu->setFixedWidth(kFooterWidth);
            }
            footer = menu;
        }
        // The narrow rail on a large window takes the narrow forms inside it.
        const std::optional<WindowClass> imposed = windowClass_ == WindowClass::large && !extended
                                                       ? std::optional(WindowClass::expanded)
                                                       : std::nullopt;
        rail_ = new NavRail(config_.primary, config_.secondary, config_.currentId, extended, header, footer,
                            {select, reselect}, imposed, this);
        rail_->show();
    }
    // A new bar has yet to be told whether it is folded, and the shell's size has not changed, so
    // no resize event would place the new widgets.
    applyVisibility();
    layoutParts();
}

void AdaptiveShell::applyVisibility() {
    if (!tabBar_) {
        return;
    }
    // With assistive navigation on, the bar never folds away.
    tabBar_->setMinimized(visibility_->minimized() && !PlatformAppearance::instance().accessibleNavigation());
}

void AdaptiveShell::layoutParts() {
    const QRect all = rect();
    if (tabBar_) {
        // The body keeps the full area and the bar floats over it, which is why the bar is raised.
        // In a shell 400 wide the bar gets 360, with 20 free on each side.
        body_->setGeometry(all);
        const int h = static_cast<int>(TabBarGeometry::kHeight);
        tabBar_->setBarRect(QRect(kBarSideMargin, all.height() - tabBarBottomGap(bottomInset_) - h,
                                  std::max(0, all.width() - 2 * kBarSideMargin), h));
        tabBar_->raise();
        return;
    }
    if (rail_) {
        const int w = rail_->width();
        // In a shell 1000 wide with a rail of 80, left to right puts the rail at 0 and the body at
        // 80; right to left puts the body at 0 and the rail at 920. The body is 920 wide either
        // way.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        rail_->setGeometry(rtl ? all.width() - w : 0, 0, w, all.height());
        body_->setGeometry(rtl ? 0 : w, 0, std::max(0, all.width() - w), all.height());
        return;
    }
    body_->setGeometry(all);
}

void AdaptiveShell::resizeEvent(QResizeEvent*) {
    layoutParts();
    // The constructor does not publish the name; the resize event that Qt sends before a widget is
    // first shown sees to it.
    publishOwnName();
}

void AdaptiveShell::publishOwnName() {
    // Avatars labelled "You" anywhere in the window, its sheets included, paint these initials.
    if (config_.user) {
        window()->setProperty(kOwnNameProperty, config_.user->name);
    }
}

void AdaptiveShell::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        // Mirroring moves the rail without changing the shell's size, so no resize event would do
        // this.
        layoutParts();
    }
    QWidget::changeEvent(event);
}

void AdaptiveShell::paintEvent(QPaintEvent*) {
    // Auto-fill is off, so the shell paints its own ground. The color is looked up at each paint
    // and so follows the tokens in force at that time.
    QPainter(this).fillRect(rect(), TobrixTokens::of(this).background);
}

}  // namespace tobrix::ui
