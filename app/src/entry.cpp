#include "app/src/entry.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>
#include <cstdio>

#include "app/src/app_providers.h"
#include "app/src/bootstrap.h"
#include "app/src/desktop/command_host.h"
#include "app/src/desktop/command_menus.h"
#include "app/src/desktop/deep_links.h"
#include "app/src/desktop/notifications.h"
#include "app/src/desktop/shortcuts_help.h"
#include "app/src/desktop/window_geometry.h"
#include "app/src/feature_links.h"
#include "app/src/os_locale_sync.h"
#include "app/src/root/app_shell.h"
#include "app/src/root/device_shell.h"
#include "app/src/root/root_view.h"
#include "app/src/root/router_view.h"
#include "app/src/routes/route_table.h"
#include "app/src/service_factory.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/sync/sync_coordinator.h"
#include "features/assistant/public/assistant.h"
#include "features/assistant/src/ui/assistant_host.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/offline/public/offline.h"
#include "features/push/public/dbus_local_notifier.h"
#include "features/push/public/push.h"
#include "features/push/public/push_coordinator.h"
#include "features/settings/public/settings_providers.h"
#include "features/settings/public/settings_widgets.h"
#include "features/superadmin/src/ui/acting_as_banner.h"
#include "features/superadmin/src/ui/debug_host.h"
#include "features/update/public/update_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/application_locale.h"
#include "platform/desktop/link_opener.h"
#include "platform/desktop/service_origin.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"
#include "platform/router/router.h"
#include "platform/updater/update_service.h"
#include "platform/updater/updater_factory.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/glass/glass_material.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/ui_providers.h"
#include "ui/src/widgets/logo_glyph.h"

namespace tobrix::app {
namespace {

// The desktop pieces around the root view; they use the container's services and go before them.
struct DesktopParts {
    QPointer<DesktopCommandHost> host;
    QPointer<QMenuBar> menuBar;
    // On the window, so that sheets, dialogs and menus (its children, beside the root view) reach
    // them; they point at the container's services and go before them.
    std::vector<QPointer<QObject>> scopes;
};

// The draft store of whoever is signed in, for everything in the window.
class SessionDraftScope final : public ui::FormDraftScope {
  public:
    SessionDraftScope(const offline::FormDraftStores& stores, QObject* host)
        : ui::FormDraftScope(stores.current().value(), host) {
        subscription_ = stores.current().changes(
            this, [this](const std::shared_ptr<ui::FormDraftStore>& store) { setStore(store); });
    }

  private:
    platform::Subscription subscription_;
};

// A sign-in the credential store refused lasts only this run: the user is told, once a sign-in.
class UnkeptSignInNotice final : public QObject {
  public:
    UnkeptSignInNotice(api::SessionSource& session, const auth::TokenVault& vault,
                       ui::ToastController& toasts, QWidget* place)
        : QObject(place), session_(session), vault_(vault), toasts_(toasts) {
        sessionChanges_ = session.sessionChanges(this, [this](const api::SessionState&) { consider(); });
        storeChanges_ =
            vault.storageUnavailable().changes(this, [this](const std::optional<QString>&) { consider(); });
    }

  private:
    void consider() {
        if (session_.current().status != api::SessionStatus::authed) {
            told_ = false;
            return;
        }
        if (told_ || !vault_.storageUnavailable().value()) {
            return;
        }
        told_ = true;
        ui::ToastMessage message;
        message.text = l10n::StringsScope::of(parent()).authSignInNotKept();
        message.kind = ui::ToastKind::error;
        toasts_.show(std::move(message));
    }

    api::SessionSource& session_;
    const auth::TokenVault& vault_;
    ui::ToastController& toasts_;
    bool told_ = false;
    platform::Subscription sessionChanges_;
    platform::Subscription storeChanges_;
};

// The window-wide scopes the screens and sheets look up.
std::vector<QPointer<QObject>> placeWindowScopes(QMainWindow& window,
                                                 platform::ProviderContainer& container) {
    std::vector<QPointer<QObject>> scopes;
    scopes.emplace_back(
        new ui::ReduceTransparencyScope(container.read(ui::reduceTransparencyProvider).get(), &window));
    scopes.emplace_back(new SessionDraftScope(*container.read(offline::formDraftStoreProvider), &window));
    return scopes;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// After the assistant consent: the signed-in user with the consent time.
// Builds the shell's navigation again whenever the user's tab order changes.
class NavOrderFollower final : public QObject {
  public:
    NavOrderFollower(const settings::NavOrderController& order, AppShell* shell) : QObject(shell) {
        // Queued: the order reaches the preferences the shell reads right after the state changes.
        subscription_ = order.state().changes(this, [shell](const QStringList&) {
            QMetaObject::invokeMethod(
                shell, [shell] { shell->rebuild(); }, Qt::QueuedConnection);
        });
    }

  private:
    platform::Subscription subscription_;
};

// The acting session ends first; the administration then replaces whatever the user was on.
QCoro::Task<> backToAdministration(auth::SessionController* controller, platform::Router* router) {
    auto stopping = controller->stopImpersonating();
    co_await std::move(stopping);
    router->go(QStringLiteral("/superadmin"));
}

QCoro::Task<> refreshSignedInUser(auth::SessionController* controller) {
    auto refreshing = controller->refreshUser();
    co_await std::move(refreshing);
}

// What the desktop commands act on, from the container.
DesktopCommandServices desktopCommandServices(platform::ProviderContainer& container, QWidget* root) {
    DesktopCommandServices services;
    services.session = container.read(auth::sessionProvider).get();
    services.popups = container.read(popupTrackerProvider).get();
    services.commands = container.read(screenCommandsProvider).get();
    services.router = &container.read(routerProvider)->router();
    services.sidebar = container.read(sidebarCollapsedProvider).get();
    QPointer<QWidget> context(root);
    services.navContext = [context]() -> QWidget* { return context.data(); };
    services.joinWithCode = *container.read(enterCodeActionProvider);
    platform::ProviderContainer* owner = &container;
    services.newExpense = [owner](QWidget* context) { startNewExpense(*owner, context); };
    QPointer<RootView> view(qobject_cast<RootView*>(root));
    services.back = [view, owner] {
        if (view && view->routerView()) {
            view->routerView()->requestPop();
        } else if (owner->read(routerProvider)->router().canPop()) {
            owner->read(routerProvider)->router().pop();
        }
    };
    services.newReceipt = [owner](QWidget* context) { startNewReceipt(*owner, context); };
    assistant::AssistantGate* gate = container.read(assistant::assistantGateProvider).get();
    services.assistant = [gate] { gate->open(); };
    services.shortcutsHelp = [](QWidget* context) {
        core::spawn(showShortcutsHelp(context), QStringLiteral("shortcuts sheet"));
    };
    auto opener = container.read(platform::linkOpenerProvider);
    auto origin = container.read(platform::webOriginProvider);
    auto localisation = container.read(l10n::l10nProvider);
    services.openWeb = [opener, origin, localisation](const QString& page) {
        opener->openInApp(platform::webPage(*origin, localisation->code(), page));
    };
    return services;
}

// The desktop commands over the root view: the registry the screens register with, the popup
// count, the key filter and the menu bar.
DesktopParts placeDesktopCommands(QMainWindow& window, platform::ProviderContainer& container,
                                  QWidget* root) {
    new ui::ScreenCommandScope(container.read(screenCommandsProvider).get(), root);
    container.read(popupTrackerProvider)->follow(ui::OverlayHost::of(root));
    DesktopParts parts;
    parts.host = new DesktopCommandHost(desktopCommandServices(container, root), &window);
    parts.menuBar = new InWindowMenuBar(&window);
    window.setMenuBar(parts.menuBar);
    new CommandMenuBar(*parts.host, parts.menuBar, root);
    return parts;
}

// The root view over the container's session, router and theme.
DesktopParts showRootView(QMainWindow& window, platform::ProviderContainer& container) {
    RootView::Inputs inputs{*container.read(auth::sessionProvider), container.read(routerProvider)->router(),
                            core::QtTimerFactory::instance()};
    inputs.screens = [&container](const platform::Page& page, QWidget* parent) {
        return screenFor(container, page, parent);
    };
    inputs.theme = container.read(ui::themePreferenceProvider).get();
    auto localisation = container.read(l10n::l10nProvider);
    inputs.translator = [localisation] { return localisation->translator(); };
    auto session = container.read(auth::sessionProvider);
    auto sync = container.read(syncCoordinatorProvider);
    auto locale = container.read(osLocaleSyncProvider);
    auto updater = container.read(updater::updaterProvider);
    // In this order, none awaited; the push coordinator joins with its feature.
    inputs.onResumed = {
        [session] { session->onResumed(); }, [sync] { sync->onResumed(); },
        [locale] { core::spawn(locale->adoptFromOs(), QStringLiteral("language adoption")); }};
    auto pushCoordinator = container.read(pushCoordinatorProvider);
    inputs.onResumed.push_back([pushCoordinator] { pushCoordinator->onResumed(); });
    if (updater) {
        inputs.onResumed.push_back([updater] { updater->onResumed(); });
    }
    platform::Router& router = container.read(routerProvider)->router();
    const platform::PreferencesStore* preferences = container.read(platform::sharedPreferencesProvider).get();
    SidebarCollapsed* sidebar = container.read(sidebarCollapsedProvider).get();
    auto navOrder = container.read(settings::navOrderProvider);
    auto outboxItems = container.read(offline::outboxItemsProvider);
    inputs.shell = [session, preferences, &router, sidebar, &container, navOrder,
                    outboxItems](QWidget* parent) {
        AppShell::Inputs shellInputs{router, *session, preferences};
        auto place = std::make_shared<QPointer<QWidget>>();
        // Signing out drops unsent creations: with some, the user is asked first.
        shellInputs.onLogout = [session, outboxItems, place] {
            const int unsent = static_cast<int>(outboxItems->items().value().size());
            core::spawn(settings::logoutAfterCheck(*place, unsent, [session] { return session->logout(); }),
                        QStringLiteral("log out"));
        };
        shellInputs.sidebarCollapsed = [sidebar] { return sidebar->value(); };
        shellInputs.nativeTabBar =
            container.read(nativeTabBarSetupProvider)->native(container.read(nativeTabBarHostProvider).get());
        shellInputs.onQuickAdd = [&container, place] {
            if (*place) {
                showQuickAddOver(container, *place);
            }
        };
        auth::SessionController* controller = session.get();
        platform::Router* routing = &router;
        shellInputs.banner = [controller, routing](QWidget* host) -> QWidget* {
            return new superadmin::ActingAsBanner(
                {controller, [controller, routing] { return backToAdministration(controller, routing); }},
                host);
        };
        auto* shell = new AppShell(std::move(shellInputs), parent);
        *place = shell;
        new NavOrderFollower(*navOrder, shell);
        QObject::connect(sidebar, &SidebarCollapsed::changed, shell, [shell] { shell->rebuild(); });
        return std::pair<QWidget*, QWidget*>(shell, shell->body());
    };
    auto* root = new RootView(std::move(inputs), &window);
    window.setCentralWidget(root);
    new OrientationPolicy(&window, *container.read(orientationRequestProvider));
    // The assistant from everywhere while signed in: Ctrl+K and Cmd+K, the header buttons, consent.
    auth::SessionController* controller = session.get();
    new assistant::AssistantHost(
        assistant::assistantHostInputs(container, [controller] { return refreshSignedInUser(controller); }),
        root);
    // The notices and the offline banner float over every page.
    new ui::ToastHost(&window, container.read(offline::toastControllerProvider).get());
    new UnkeptSignInNotice(*session, *container.read(auth::tokenVaultProvider),
                           *container.read(offline::toastControllerProvider), root);
    new offline::AppOfflineBanner(offline::OfflineServices::from(container), root);
    // The question about notifications after an action shared with others, while signed in.
    QPointer<QWidget> promptContext(root);
    api::SessionSource* sessionSource = session.get();
    new push::PushPromptHost(
        *container.read(push::pushPromptProvider), *container.read(push::pushClientProvider),
        [promptContext, sessionSource]() -> QWidget* {
            return sessionSource->current().status == api::SessionStatus::authed ? promptContext.data()
                                                                                 : nullptr;
        },
        container.read(offline::toastControllerProvider).get(), root);
    // Activating a notice brings the window forward.
    if (auto* notices =
            dynamic_cast<push::DbusLocalNotifier*>(container.read(push::localNotifierProvider).get())) {
        QPointer<QMainWindow> target(&window);
        notices->setRaise([target] {
            if (target) {
                if (target->isMinimized()) {
                    target->showNormal();
                }
                target->raise();
                target->activateWindow();
            }
        });
    }
    // Unexpected failures of service calls, for a superadmin.
    new superadmin::AdminDebugHost(superadmin::debugHostInputs(container), root);
    // Topmost: the update banner or the page that blocks the app for a required release.
    auto dismissed = updater ? container.read(updater::dismissedUpdateProvider) : nullptr;
    new update::AppUpdateLayer(updater, std::move(dismissed), root);
    const std::vector<QPointer<QObject>> scopes = placeWindowScopes(window, container);
    DesktopParts parts = placeDesktopCommands(window, container, root);
    parts.scopes = scopes;
    return parts;
}

// The store was damaged and started afresh: the user hears it once, over the first screen.
void tellStoreSetAside(QMainWindow& window, platform::ProviderContainer& container) {
    ui::ToastMessage message;
    message.text = l10n::StringsScope::of(window.centralWidget()).commonStoreReset();
    message.kind = ui::ToastKind::error;
    container.read(offline::toastControllerProvider)->show(std::move(message));
}

// A start-up that failed leaves a window that says so and why, never an empty one. The catalogs
// may be what failed, so the text is not translated.
void showStartupFailure(QMainWindow& window, const QString& reason) {
    auto* central = new QWidget(&window);
    central->setObjectName(QStringLiteral("startupFailure"));
    auto* layout = new QVBoxLayout(central);
    auto* title = plainLabel(QStringLiteral("Tobrix Wallet could not start."), central);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto* detail = plainLabel(reason, central);
    detail->setObjectName(QStringLiteral("startupFailureReason"));
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(detail);
    layout->addStretch();
    window.setCentralWidget(central);
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

// The application follows the localisation controller from the root view on: its texts, its
// direction and Qt's own texts.
std::unique_ptr<l10n::ApplicationLocale> applicationLocaleOf(AppBootstrap& bootstrap) {
    return std::make_unique<l10n::ApplicationLocale>(*bootstrap.container().read(l10n::l10nProvider));
}

}  // namespace

struct AppRun::Private {
    QMainWindow& window;
    std::unique_ptr<ServiceFactory> factory;
    ReportLine report;
    std::unique_ptr<l10n::ApplicationLocale> locale;
    std::unique_ptr<DesktopWindow> placement;
    DesktopParts desktop;
    bool started = false;
};

namespace {

// Restores the window's place from the preferences and shows it, before any service exists.
std::unique_ptr<DesktopWindow> placeWindow(QMainWindow& window, platform::PreferencesStore& preferences) {
    auto placement =
        std::make_unique<DesktopWindow>(DesktopWindow::Inputs{preferences, core::QtTimerFactory::instance()});
    placement->setUp(&window);
    return placement;
}

// A window without a stored place, for a start-up that could not read it.
void showDefaultWindow(QMainWindow& window) {
    window.resize(kDefaultWindowSize.toSize());
    window.show();
}

}  // namespace

AppRun::AppRun(QMainWindow& window, std::unique_ptr<ServiceFactory> factory, ReportLine report)
    : d_(new Private{window, std::move(factory), std::move(report)}) {
    if (!d_->report) {
        d_->report = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    }
}

AppRun::~AppRun() {
    // The root view and the desktop commands use the container's services: they go first.
    delete d_->desktop.menuBar.data();
    delete d_->desktop.host.data();
    for (const QPointer<QObject>& scope : d_->desktop.scopes) {
        delete scope.data();
    }
    delete d_->window.takeCentralWidget();
    d_->placement.reset();
    d_->locale.reset();  // it follows the controller, which goes with the services
    bootstrap_.reset();
}

void AppRun::start() {
    if (d_->started) {
        return;
    }
    d_->started = true;
    // The window outlives this run (the host owns both); the run lives until the loop ends.
    auto runMain = [](AppRun* run) -> QCoro::Task<> {
        QMainWindow& window = run->d_->window;
        // 1. The toolkit is bound: the host made the QApplication.
        // 2. The glass renderer, prepared before the window (it swallows its own failures).
        co_await ui::initializeTobrixGlass();
        // 3. The window at its stored place, shown before any service exists.
        window.setWindowTitle(QStringLiteral("Tobrix Wallet"));
        window.setWindowIcon(ui::appIcon());
        std::exception_ptr failure;
        try {
            auto loading = run->d_->factory->preferences();
            std::shared_ptr<platform::PreferencesStore> preferences = co_await std::move(loading);
            if (window.testAttribute(Qt::WA_Resized)) {
                // The host sized the window itself (tests do): it keeps that size.
                window.show();
            } else {
                run->d_->placement = placeWindow(window, *preferences);
            }
        } catch (...) {
            failure = std::current_exception();
            showDefaultWindow(window);
        }
        // 4. Start-up.
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
            auto starting = app::bootstrap(*run->d_->factory);
            run->bootstrap_ = co_await std::move(starting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString reason = describe(failure);
            run->failed_ = true;
            run->d_->report(QStringLiteral("tobrix-wallet: start-up failed: ") + reason);
            showStartupFailure(window, reason);
            co_return;
        }
        // 5. The root view, in the application's language.
        run->d_->locale = applicationLocaleOf(*run->bootstrap_);
        run->d_->desktop = showRootView(window, run->bootstrap_->container());
        if (run->d_->factory->storeWasSetAside()) {
            tellStoreSetAside(window, run->bootstrap_->container());
        }
        // 6. The listeners and the session.
        run->bootstrap_->start();
    };
    core::spawn(runMain(this), QStringLiteral("start-up"));
}

std::unique_ptr<AppRun> appMain(QMainWindow& window, platform::HostChannels& channels,
                                std::shared_ptr<IncomingLinks> links) {
    auto factory = std::make_unique<ServiceFactory>(channels, platform::serviceOrigin());
    if (links) {
        QPointer<QMainWindow> target(&window);
        QObject::connect(links.get(), &IncomingLinks::activationRequested, &window, [target] {
            if (target) {
                if (target->isMinimized()) {
                    target->showNormal();
                }
                target->raise();
                target->activateWindow();
            }
        });
        factory->setIncomingLinks(std::move(links));
    }
    auto run = std::make_unique<AppRun>(window, std::move(factory));
    run->start();
    return run;
}

}  // namespace tobrix::app
