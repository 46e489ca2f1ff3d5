#include "app/src/entry.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>
#include <cstdio>

#include "app/src/app_providers.h"
#include "app/src/bootstrap.h"
#include "app/src/os_locale_sync.h"
#include "app/src/root/app_shell.h"
#include "app/src/root/root_view.h"
#include "app/src/routes/route_table.h"
#include "app/src/service_factory.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/sync/sync_coordinator.h"
#include "features/assistant/screens/assistant_host.h"
#include "features/auth/src/auth_providers.h"
#include "features/auth/src/session_controller.h"
#include "features/offline/public/offline.h"
#include "features/settings/public/settings_providers.h"
#include "features/settings/public/settings_widgets.h"
#include "features/superadmin/screens/debug_host.h"
#include "features/update/public/update_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/application_locale.h"
#include "platform/desktop/service_origin.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"
#include "platform/router/router.h"
#include "platform/updater/update_service.h"
#include "platform/updater/updater_factory.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/ui_providers.h"

namespace tobrix::app {
namespace {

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

QCoro::Task<> refreshSignedInUser(auth::SessionController* controller) {
    auto refreshing = controller->refreshUser();
    co_await std::move(refreshing);
}

// The root view over the container's session, router and theme.
void showRootView(QMainWindow& window, platform::ProviderContainer& container) {
    RootView::Inputs inputs{*container.read(auth::sessionProvider), container.read(routerProvider)->router(),
                            core::QtTimerFactory::instance()};
    inputs.screens = [&container](const platform::Page& page, QWidget* parent) {
        return screenFor(container, page, parent);
    };
    inputs.theme = container.read(ui::themePreferenceProvider).get();
    auto session = container.read(auth::sessionProvider);
    auto sync = container.read(syncCoordinatorProvider);
    auto locale = container.read(osLocaleSyncProvider);
    auto updater = container.read(updater::updaterProvider);
    // In this order, none awaited; the push coordinator joins with its feature.
    inputs.onResumed = {
        [session] { session->onResumed(); }, [sync] { sync->onResumed(); },
        [locale] { core::spawn(locale->adoptFromOs(), QStringLiteral("language adoption")); }};
    if (updater) {
        inputs.onResumed.push_back([updater] { updater->onResumed(); });
    }
    platform::Router& router = container.read(routerProvider)->router();
    const platform::PreferencesStore* preferences = container.read(platform::sharedPreferencesProvider).get();
    auto navOrder = container.read(settings::navOrderProvider);
    auto outboxItems = container.read(offline::outboxItemsProvider);
    inputs.shell = [session, preferences, &router, navOrder, outboxItems](QWidget* parent) {
        AppShell::Inputs shellInputs{router, *session, preferences};
        auto place = std::make_shared<QPointer<QWidget>>();
        // Signing out drops unsent creations: with some, the user is asked first.
        shellInputs.onLogout = [session, outboxItems, place] {
            const int unsent = static_cast<int>(outboxItems->items().value().size());
            core::spawn(settings::logoutAfterCheck(*place, unsent, [session] { return session->logout(); }),
                        QStringLiteral("log out"));
        };
        auto* shell = new AppShell(std::move(shellInputs), parent);
        *place = shell;
        new NavOrderFollower(*navOrder, shell);
        return std::pair<QWidget*, QWidget*>(shell, shell->body());
    };
    auto* root = new RootView(std::move(inputs), &window);
    window.setCentralWidget(root);
    // The assistant from everywhere while signed in: Ctrl+K and Cmd+K, the header buttons, consent.
    auth::SessionController* controller = session.get();
    new assistant::AssistantHost(
        assistant::assistantHostInputs(container, [controller] { return refreshSignedInUser(controller); }),
        root);
    // The notices and the offline banner float over every page.
    new ui::ToastHost(&window, container.read(offline::toastControllerProvider).get());
    new offline::AppOfflineBanner(offline::OfflineServices::from(container), root);
    // Unexpected failures of service calls, for a superadmin.
    new superadmin::AdminDebugHost(superadmin::debugHostInputs(container), root);
    // Topmost: the update banner or the page that blocks the app for a required release.
    auto dismissed = updater ? container.read(updater::dismissedUpdateProvider) : nullptr;
    new update::AppUpdateLayer(updater, std::move(dismissed), root);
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
    bool started = false;
};

AppRun::AppRun(QMainWindow& window, std::unique_ptr<ServiceFactory> factory, ReportLine report)
    : d_(new Private{window, std::move(factory), std::move(report)}) {
    if (!d_->report) {
        d_->report = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    }
}

AppRun::~AppRun() {
    // The root view uses the container's services: it goes first.
    delete d_->window.takeCentralWidget();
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
        // 2. The glass effects initialise here with the design system.
        // 3. The desktop window restores its bounds here; until then a fixed size.
        window.setWindowTitle(QStringLiteral("Tobrix Wallet"));
        window.resize(1100, 720);
        window.show();
        // 4. Start-up.
        std::exception_ptr failure;
        try {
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
        showRootView(window, run->bootstrap_->container());
        // 6. The listeners and the session.
        run->bootstrap_->start();
    };
    core::spawn(runMain(this), QStringLiteral("start-up"));
}

std::unique_ptr<AppRun> appMain(QMainWindow& window, platform::HostChannels& channels) {
    auto run = std::make_unique<AppRun>(
        window, std::make_unique<ServiceFactory>(channels, platform::serviceOrigin()));
    run->start();
    return run;
}

}  // namespace tobrix::app
