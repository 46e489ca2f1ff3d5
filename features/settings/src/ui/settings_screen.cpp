/*
 * Builds the settings page and carries out its actions: a category list beside one open category
 * on wide windows, a single column of all categories on narrow ones. SettingsScreenInputs::from()
 * gathers sources and callbacks from the provider container, and the constructor subscribes to
 * them. A change of session, notifications or tab order leads to render(), which makes the rows
 * anew from the current inputs instead of patching widgets; crossing the width boundary or getting
 * new strings also rebuilds the frame around them. User actions start coroutines that write
 * through the inputs, and several report back with a toast, another render() or both. Nothing is
 * drawn before strings_ is set.
 */
#include "features/settings/public/settings_screen.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "data/src/online/online_monitor.h"
#include "features/auth/public/account_session.h"
#include "features/auth/public/session_source.h"
#include "features/offline/public/offline.h"
#include "features/settings/public/settings_widgets.h"
#include "features/settings/src/ui/settings_blocks.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"
#include "platform/desktop/link_opener.h"
#include "platform/desktop/service_origin.h"
#include "platform/providers/watched.h"
#include "platform/updater/updater_factory.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/nav_destinations.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/theme/window_class.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/ui_providers.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settings {

namespace {

constexpr int kPaneMargin = 24;
constexpr int kPaneBottom = 48;
constexpr int kHeadingWeight = 700;
constexpr int kHeadingSize = 22;

QVBoxLayout* settingsColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The stored flag is written before the push toggle runs, so a refusal leaves it at the requested
// value and setNotifications() has to put it back. Without a toggle the outcome is ok; without a
// flag the write is skipped. The parameters are taken by value because the coroutine still needs
// them after a suspension.
QCoro::Task<PushOutcome> switchNotifications(std::shared_ptr<NotificationsEnabled> flag, PushToggle toggle,
                                             bool on) {
    if (flag) {
        auto store = flag->set(on);
        co_await std::move(store);
    }
    if (!toggle) {
        co_return PushOutcome::ok;
    }
    auto task = toggle(on);
    co_return co_await std::move(task);
}

QCoro::Task<WriteResult> hideAndReport(std::shared_ptr<SettingsActions> actions, QSet<QString> next) {
    auto task = actions->setHiddenNav(next);
    co_return co_await std::move(task);
}

// The page is replaced only once stop() has finished; if stop() throws, replace() is not reached.
QCoro::Task<> stopThenGo(std::function<QCoro::Task<>()> stop, std::function<void(const QString&)> replace) {
    if (stop) {
        auto task = stop();
        co_await std::move(task);
    }
    if (replace) {
        replace(QStringLiteral("/superadmin"));
    }
}

}  // namespace

// push, replace and reopenGetStarted are not filled here. While they are empty, open() and
// reopenGetStarted() do nothing and backToAdmin() ends the impersonation without changing the
// page.
SettingsScreenInputs SettingsScreenInputs::from(platform::ProviderContainer& container) {
    SettingsScreenInputs inputs;
    // Only a bare pointer is taken, as for the theme, the transparency setting, the localisation
    // and the link opener below, so these objects must outlive the inputs.
    inputs.session = auth::sessionSourceOf(container).get();
    platform::ProviderContainer* owner = &container;
    auto online = container.read(offline::isOnlineProvider);
    // Aliasing shared_ptr: it points at the value inside the provider's object but shares
    // ownership of the object itself, so the watched value stays valid for as long as the inputs
    // hold it.
    inputs.online = std::shared_ptr<const platform::Watched<bool>>(online, &online->value());
    inputs.actions = container.read(settingsActionsProvider);
    inputs.navOrder = container.read(navOrderProvider);
    inputs.notifications = container.read(notificationsEnabledProvider);
    inputs.pushToggle = *container.read(pushToggleProvider);
    inputs.pushDenied = *container.read(pushDeniedProvider);
    inputs.openOsSettings = *container.read(openOsSettingsProvider);
    inputs.theme = container.read(ui::themePreferenceProvider).get();
    inputs.reduceTransparency = container.read(ui::reduceTransparencyProvider).get();
    l10n::L10nController* localisation = container.read(l10n::l10nProvider).get();
    inputs.languages = LanguageChoices::from(*localisation);
    inputs.updater = container.read(updater::updaterProvider);
    const QString origin = *container.read(platform::webOriginProvider);
    platform::LinkOpener* links = container.read(platform::linkOpenerProvider).get();
    // The origin is copied once, but the language code is read on each call, so a page opened
    // after a language switch uses the new language.
    inputs.openWebPage = [origin, localisation, links](const QString& page) {
        links->openInApp(platform::webPage(origin, localisation->code(), page));
    };
    inputs.logout = [owner] { return auth::logoutOf(*owner); };
    inputs.stopImpersonating = [owner] { return auth::stopImpersonatingOf(*owner); };
    auto items = container.read(offline::outboxItemsProvider);
    // Counted at the moment of the call, so logout() sees what the outbox holds then, not what it
    // held when the inputs were made.
    inputs.unsentCount = [items] { return static_cast<int>(items->items().value().size()); };
    return inputs;
}

SettingsScreen::SettingsScreen(SettingsScreenInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("screen.settings"));
    // The layout must exist before the first render(), because buildFrame() adds the frame to
    // layout().
    settingsColumn(this, 0);
    watcher_ = new ui::WindowClassWatcher(this);
    connect(watcher_, &ui::WindowClassWatcher::changed, this, [this] { render(); });
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        // An empty wide_ is unequal to both true and false, so the render() that follows also
        // rebuilds the frame, whose title came from the old strings.
        wide_.reset();  // titles and labels anew
        render();
    });
    if (inputs_.session) {
        sessionWatch_ = inputs_.session->sessionChanges(this, [this](const api::SessionState&) { render(); });
    }
    if (inputs_.online) {
        // Handed straight to the scaffold without a render(). A scaffold built later gets the
        // value through options.online in buildFrame().
        onlineWatch_ = inputs_.online->changes(this, [this](const bool& online) {
            if (scaffold_) {
                scaffold_->setOnline(online);
            }
        });
    }
    if (inputs_.notifications) {
        notificationsWatch_ = inputs_.notifications->state().changes(this, [this](const bool&) { render(); });
    }
    if (inputs_.navOrder) {
        orderWatch_ = inputs_.navOrder->state().changes(this, [this](const QStringList&) { render(); });
    }
    // The answer may come after the first render(), which then works with the initial denied_; the
    // page is drawn again only if the answer differs.
    if (inputs_.pushDenied) {
        core::runFor(this, inputs_.pushDenied(), [this](bool denied) {
            if (denied != denied_) {
                denied_ = denied;
                render();
            }
        });
    }
}

SettingsScreen::~SettingsScreen() = default;

bool SettingsScreen::online() const {
    return !inputs_.online || inputs_.online->value();
}

api::SessionState SettingsScreen::session() const {
    return inputs_.session ? inputs_.session->current() : api::SessionState();
}

QStringList SettingsScreen::currencies() const {
    const api::SessionState state = session();
    return core::parseCurrencies(state.user ? state.user->currencies() : QString());
}

QSet<QString> SettingsScreen::hidden() const {
    const api::SessionState state = session();
    return hiddenNavOf(state.user ? state.user->hiddenNavItems() : QString());
}

// Needs strings_ to be set, which render() checks. The old frame is hidden at once but deleted
// only later, from the event loop, because the render() that called this goes on to hide the
// previous list and blocks, which sit inside that frame.
void SettingsScreen::buildFrame(bool wide) {
    if (frame_) {
        frame_->hide();
        frame_->deleteLater();
    }
    split_ = nullptr;
    listHost_ = nullptr;
    const l10n::Strings& s = *strings_;
    ui::CollapsingScaffold::Options options;
    options.title = s.settingsTitle();
    options.showBack = true;
    options.backTo = QStringLiteral("/dashboard");
    options.online = online();
    auto* host = new QWidget();
    settingsColumn(host, 0);
    options.children = {new ui::ContentWidth(host, kMaxWidth)};
    scaffold_ = new ui::CollapsingScaffold(options);
    // Wide: the scaffold's host takes the category list and a second scroll area takes the blocks.
    // Narrow: the same host takes the blocks, and listHost_ stays null, which tells render() to
    // make no list.
    if (wide) {
        listHost_ = host;
        auto* pane = new QScrollArea();
        // Not a tab stop of its own: the controls inside are.
        pane->setFocusPolicy(Qt::NoFocus);
        pane->setWidgetResizable(true);
        pane->setFrameShape(QFrame::NoFrame);
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::OverlayScrollBar::attach(pane);
        auto* paneBody = new QWidget();
        auto* paneLayout = settingsColumn(paneBody, 0);
        paneLayout->setContentsMargins(kPaneMargin, kPaneMargin, kPaneMargin, kPaneBottom);
        blocksHost_ = new QWidget(paneBody);
        settingsColumn(blocksHost_, 0);
        paneLayout->addWidget(new ui::ContentWidth(blocksHost_, kMaxWidth));
        paneLayout->addStretch(1);
        pane->setWidget(paneBody);
        split_ = new ui::ListDetail(scaffold_, pane, nullptr, this);
        frame_ = split_;
    } else {
        blocksHost_ = host;
        frame_ = scaffold_;
        scaffold_->setParent(this);
    }
    layout()->addWidget(frame_);
}

void SettingsScreen::render() {
    if (!strings_) {
        return;
    }
    const bool wide = ui::windowClassOf(this) >= ui::WindowClass::expanded;
    // Only crossing the expanded boundary rebuilds the frame; a change between two classes on the
    // same side of it just renews the contents.
    if (wide_ != wide) {
        wide_ = wide;
        buildFrame(wide);
    }
    // hide() takes the old list out of view at once, so it does not show beside the new one.
    // Deletion is deferred because the widgets being replaced, here and for blocks_ below, may
    // contain the control whose handler led to this call.
    if (list_) {
        list_->hide();
        list_->deleteLater();
    }
    // view is gone when render() returns, so what it builds must keep no pointer to it.
    const SettingsBlocks view(*this, *strings_, [this] { render(); });
    if (listHost_) {
        list_ = view.categoryList(selected_, listHost_);
        listHost_->layout()->addWidget(list_);
    }
    if (blocks_) {
        blocks_->hide();
        blocks_->deleteLater();
    }
    auto* blocks = new QWidget(blocksHost_);
    QVBoxLayout* column = settingsColumn(blocks, kBlockGap);
    // The wide pane shows only selected_, under its own heading. The narrow column shows all of
    // settingsCategories() in order and ignores selected_, which is kept for when the window
    // widens again.
    if (wide) {
        blocks->setObjectName(QStringLiteral("settings-pane-") + categoryName(selected_));
        auto* heading = new ui::TextLabel(
            categoryLabel(selected_, *strings_),
            ui::TobrixTypeScale::of(this).title2.withSize(kHeadingSize).withWeight(kHeadingWeight), blocks);
        heading->setAccessibleName(categoryLabel(selected_, *strings_));
        heading->setHeading(true);
        column->addWidget(heading);
        view.fill(column, selected_, true);
    } else {
        blocks->setObjectName(QStringLiteral("settings-column"));
        for (SettingsCategory category : settingsCategories()) {
            view.fill(column, category, false);
        }
    }
    blocksHost_->layout()->addWidget(blocks);
    blocks_ = blocks;
}

void SettingsScreen::select(SettingsCategory category) {
    if (category == selected_) {
        return;
    }
    selected_ = category;
    render();
}

void SettingsScreen::open(const QString& location) {
    if (inputs_.push) {
        inputs_.push(location);
    }
}

void SettingsScreen::openWebPage(const QString& page) {
    if (inputs_.openWebPage) {
        inputs_.openWebPage(page);
    }
}

void SettingsScreen::reopenGetStarted() {
    if (!inputs_.reopenGetStarted) {
        return;
    }
    inputs_.reopenGetStarted();
    ui::Toast::show(this, strings_->settingsSaved(), ui::ToastKind::success);
}

void SettingsScreen::setTheme(ui::ThemePreference choice) {
    if (inputs_.actions) {
        core::spawn(inputs_.actions->setTheme(choice), QStringLiteral("theme"));
    }
}

void SettingsScreen::setReduceTransparency(bool on) {
    if (inputs_.reduceTransparency) {
        core::spawn(inputs_.reduceTransparency->setUser(on), QStringLiteral("reduce transparency"));
    }
}

// An empty saved text makes success silent, which setNav() uses. A write that is offline or failed
// shows an error whatever the text is.
void SettingsScreen::report(WriteResult result, const QString& saved) {
    switch (result) {
        case WriteResult::ok:
            if (!saved.isEmpty()) {
                ui::Toast::show(this, saved, ui::ToastKind::success);
            }
            return;
        case WriteResult::offline:
            ui::Toast::show(this, strings_->pwaOffline(), ui::ToastKind::error);
            return;
        case WriteResult::failed:
            break;
    }
    ui::Toast::show(this, strings_->errorsGeneric(), ui::ToastKind::error);
}

void SettingsScreen::setNotifications(bool on) {
    core::runFor(this, switchNotifications(inputs_.notifications, inputs_.pushToggle, on),
                 [this, on](PushOutcome outcome) {
                     // Example: turning on stores true first, then push is denied. The flag is set
                     // back to false and denied_ becomes true, and the page is redrawn. A denial
                     // while turning off matches none of the branches and only redraws.
                     if (on && outcome == PushOutcome::denied) {
                         if (inputs_.notifications) {
                             core::spawn(inputs_.notifications->set(false), QStringLiteral("notifications"));
                         }
                         denied_ = true;
                     } else if (outcome == PushOutcome::failed) {
                         ui::Toast::show(this, strings_->errorsGeneric(), ui::ToastKind::error);
                     } else if (on) {
                         denied_ = false;
                     }
                     render();
                 });
}

void SettingsScreen::setConsent(bool on) {
    if (!inputs_.actions) {
        return;
    }
    core::runFor(this, inputs_.actions->setConsent(on), [this, on](WriteResult result) {
        report(result, on ? strings_->settingsSaved() : strings_->assistantConsentRevoked());
    });
}

void SettingsScreen::setNav(const QString& id, bool on) {
    if (!inputs_.actions) {
        return;
    }
    // Taken before the write, because undo needs the hidden set as it was. If a was hidden and b
    // is now switched off, next holds both, and undo writes the set with only a back.
    const QSet<QString> before = hidden();
    const QSet<QString> next = withNavItem(before, id, on);
    std::shared_ptr<SettingsActions> actions = inputs_.actions;
    core::runFor(this, hideAndReport(actions, next), [this, id, on, before, actions](WriteResult result) {
        if (result != WriteResult::ok || on) {
            report(result, QString());
            render();
            return;
        }
        QString item;
        for (const ui::NavDestination& destination : ui::NavDestination::primary(*strings_)) {
            if (destination.id == id) {
                item = destination.label;
            }
        }
        // The undo handler captures the actions and the old set but not the screen, so it does not
        // depend on the page still being there. The result of the undo is not reported.
        ui::Toast::show(this, strings_->settingsNavHiddenToast(item), ui::ToastKind::info,
                        strings_->commonUndo(), [actions, before] {
                            core::spawn(hideAndReport(actions, before), QStringLiteral("undo hidden tab"));
                        });
    });
}

// When movedNavOrder() returns nothing, nothing is saved. A new order reaches the page through
// orderWatch_, so there is no render() here.
void SettingsScreen::moveNav(const QString& id, int delta) {
    if (!inputs_.navOrder) {
        return;
    }
    const std::optional<QStringList> moved =
        movedNavOrder(inputs_.navOrder->state().value(), hidden(), id, delta);
    if (moved) {
        core::spawn(inputs_.navOrder->save(*moved), QStringLiteral("tab order"));
    }
}

QCoro::Task<bool> SettingsScreen::saveCurrencies(QStringList codes) {
    if (!inputs_.actions) {
        co_return false;
    }
    // The token is taken before the wait, because the screen may be destroyed during it. After the
    // co_await no member may be touched until isAlive() has been checked; report() uses both the
    // widget and strings_. The false returned for a dead screen or a failed write keeps the
    // currency sheet open.
    const core::LifetimeGuard::Token token = guard_.token();
    auto task = inputs_.actions->setCurrencies(codes);
    const WriteResult result = co_await std::move(task);
    if (!token.isAlive()) {
        co_return false;
    }
    report(result, strings_->settingsSaved());
    co_return result == WriteResult::ok;
}

void SettingsScreen::openCurrencySheet() {
    // A plain function that returns a task, not a coroutine, so the captures are read right at the
    // call. The sheet's state holds this callback and may call it once the screen has gone, hence
    // the check before saveCurrencies() is entered.
    CurrencyDone done = [this, token = guard_.token()](QStringList codes) -> QCoro::Task<bool> {
        if (!token.isAlive()) {
            return core::ready(false);
        }
        return saveCurrencies(std::move(codes));
    };
    core::spawn(showCurrencySheet(this, std::move(done), currencies()), QStringLiteral("currency sheet"));
}

void SettingsScreen::openLanguageSheet() {
    core::spawn(showLanguageSheet(this, inputs_.languages), QStringLiteral("language sheet"));
}

void SettingsScreen::logout() {
    // A missing counter counts as nothing unsent, so logoutAfterCheck() then signs out without a
    // question.
    const int unsent = inputs_.unsentCount ? inputs_.unsentCount() : 0;
    core::spawn(logoutAfterCheck(this, unsent, inputs_.logout), QStringLiteral("sign-out"));
}

void SettingsScreen::backToAdmin() {
    core::spawn(stopThenGo(inputs_.stopImpersonating, inputs_.replace), QStringLiteral("back to admin"));
}

}  // namespace tobrix::settings
