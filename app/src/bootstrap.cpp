#include "app/src/bootstrap.h"
#include "app/src/feature_links.h"

#include <exception>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "app/src/app_providers.h"
#include "app/src/desktop/deep_links.h"
#include "app/src/desktop/notifications.h"
#include "app/src/os_locale_sync.h"
#include "app/src/routes/route_table.h"
#include "app/src/service_factory.h"
#include "app/src/ui_preference_store.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/online/network_link.h"
#include "data/src/outbox/outbox.h"
#include "data/src/providers.h"
#include "data/src/realtime/realtime_coordinator.h"
#include "data/src/sync/data_session_hooks.h"
#include "data/src/sync/sync_coordinator.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/auth/src/state/social_sign_in.h"
#include "features/expense/public/expense_sheets.h"
#include "features/friend/public/friend_expense.h"
#include "features/migration/src/state/legacy_rn_storage.h"
#include "features/migration/src/state/rn_migration.h"
#include "features/offline/public/offline.h"
#include "features/push/public/desktop_notifier.h"
#include "features/push/public/push.h"
#include "features/push/public/push_coordinator.h"
#include "features/receipts/public/thumb_cache.h"
#include "features/statement/public/letterhead_store.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "features/wallet/public/wallet_sheets.h"
#include "l10n/src/catalog/catalog_repository.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"
#include "l10n/src/locale/locale_prefs.h"
#include "platform/channel/host_channels_provider.h"
#include "platform/desktop/service_origin.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"
#include "platform/router/modal_opener.h"
#include "platform/router/router.h"
#include "platform/securestore/secure_storage.h"
#include "platform/sqlite/sqlite_connection.h"
#include "platform/updater/update_service.h"
#include "platform/updater/updater_factory.h"
#include "tobrix/build_config.h"
#include "ui/src/ui_providers.h"

namespace tobrix::app {

using platform::ProviderContainer;

QString queryCacheSchema(const QString& serviceOrigin) {
    return QStringLiteral("1:") + QString::fromUtf8(build::kAppVersion) + QLatin1Char('@') + serviceOrigin;
}

AppBootstrap::AppBootstrap(std::vector<std::shared_ptr<void>> owned,
                           std::unique_ptr<ProviderContainer> container)
    : owned_(std::move(owned)), container_(std::move(container)) {}

AppBootstrap::~AppBootstrap() {
    // Tasks that outlive the instance may still hold the query cache; the database and monitor it
    // writes to and reads go with the container.
    container_->read(data::queryClientProvider)->close();
    // The container's services use the owned ones: they go first.
    container_.reset();
    while (!owned_.empty()) {
        owned_.pop_back();
    }
}

void AppBootstrap::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // In this order, none awaited; each reads its object from the container, which makes it.
    container_->read(syncCoordinatorProvider)->start();
    container_->read(realtimeCoordinatorProvider)->start();
    container_->read(deepLinkCoordinatorProvider)->start();
    container_->read(pushCoordinatorProvider)->start();
    // The receipt loaders follow the session from the start, so that every sign-out deletes the
    // thumbnails of the user who left.
    container_->read(receipts::receiptLoadersProvider);
    core::spawn(container_->read(auth::sessionProvider)->boot(), QStringLiteral("session boot"));
    core::spawn(container_->read(l10n::l10nProvider)->refresh(), QStringLiteral("catalog refresh"));
    // 7. The updater, last (there is none on platforms without a way to update).
    if (auto service =
            std::dynamic_pointer_cast<updater::UpdateService>(container_->read(updater::updaterProvider))) {
        service->start();
    }
}

namespace {

// Where the container will be once step 21 made it: the functions handed to services before
// that read the session through it, and nothing calls them before bootstrap() has returned.
struct ContainerSlot {
    ProviderContainer* container = nullptr;
};

// The signed-in user's id, none without one.
std::function<std::optional<QString>()> sessionOwner(std::shared_ptr<ContainerSlot> slot) {
    return [slot]() -> std::optional<QString> {
        if (!slot->container) {
            return std::nullopt;
        }
        const api::SessionState state = slot->container->read(auth::sessionProvider)->current();
        return state.user ? std::optional<QString>(state.user->id()) : std::nullopt;
    };
}

// Whether the session of the container in the slot is signed in, or impersonating.
std::function<bool()> sessionSignedIn(std::shared_ptr<ContainerSlot> slot) {
    return [slot] {
        return slot->container &&
               slot->container->read(auth::sessionProvider)->current().status == api::SessionStatus::authed;
    };
}
std::function<bool()> sessionImpersonating(std::shared_ptr<ContainerSlot> slot) {
    return [slot] {
        return slot->container && slot->container->read(auth::sessionProvider)->current().impersonating;
    };
}

// Step 11: service requests ask for the application's language from now on.
void keepRequestLanguage(l10n::L10nController& controller, const std::shared_ptr<api::ApiClient>& client) {
    client->language = controller.code();
    const std::weak_ptr<api::ApiClient> weak = client;
    QObject::connect(&controller, &l10n::L10nController::changed, &controller, [weak, &controller] {
        if (const auto c = weak.lock()) {
            c->language = controller.code();
        }
    });
}

// Everything the steps made, for the last step.
struct Services {
    QString origin;
    platform::HostChannels* channels = nullptr;
    std::shared_ptr<platform::PreferencesStore> preferences;
    std::shared_ptr<UiPreferenceStore> uiPreferences;
    std::shared_ptr<data::TobrixDatabase> database;
    std::shared_ptr<platform::SecureStorage> secureStorage;
    std::shared_ptr<statement::LetterheadFileStore> letterheads;
    std::shared_ptr<auth::TokenVault> vault;
    std::shared_ptr<api::ApiClient> client;
    std::shared_ptr<api::TobrixApi> api;
    QMap<QString, l10n::MessageCatalog> bundled;
    std::shared_ptr<l10n::LocalePrefs> localePrefs;
    std::shared_ptr<l10n::L10nController> localisation;
    std::shared_ptr<OsLocaleSync> osLocaleSync;
    std::shared_ptr<ui::ThemePreferenceController> theme;
    std::shared_ptr<ui::ReduceTransparencyController> reduceTransparency;
    std::shared_ptr<data::NetworkLink> link;
    std::shared_ptr<data::OnlineMonitor> monitor;
    std::shared_ptr<data::QueryClient> queries;
    std::shared_ptr<statement::PdfSettingsRepository> pdfSettings;
    std::shared_ptr<data::OutboxSender> sender;
    std::shared_ptr<data::Outbox> outbox;
    std::shared_ptr<updater::UpdateService> updater;
    std::shared_ptr<IncomingLinks> incomingLinks;
    std::shared_ptr<push::PushGateway> pushGateway;
    std::shared_ptr<push::LocalNotifier> localNotifier;
    std::shared_ptr<push::PushClient> pushClient;
    std::shared_ptr<auth::SocialSignIn> social;
    std::shared_ptr<ContainerSlot> slot = std::make_shared<ContainerSlot>();
};

// Opens a location over the current page on the router of the container the holder names.
std::shared_ptr<platform::ModalOpener> modalOpener(std::shared_ptr<ProviderContainer*> holder) {
    return std::make_shared<platform::ModalOpener>([holder](const QString& location) {
        if (*holder != nullptr) {
            (*holder)->read(routerProvider)->router().push(location);
        }
    });
}

// What runs before the process exits for an install: the database closes.
std::function<QCoro::Task<>()> closeBeforeExit(std::shared_ptr<data::TobrixDatabase> database) {
    return [database] { return database->close(); };
}

// The editors of queued creations, the one-to-one ones first, then the group expenses, over the services of
// the container the holder names.
std::shared_ptr<std::vector<offline::OutboxEditor>> outboxEditors(
    std::shared_ptr<ProviderContainer*> holder) {
    auto editors = std::make_shared<std::vector<offline::OutboxEditor>>(
        friends::friendOutboxEditors([holder]() -> std::optional<friends::FriendEditorServices> {
            if (*holder == nullptr) {
                return std::nullopt;
            }
            return friends::FriendEditorServices::from(**holder);
        }));
    editors->push_back(
        expense::groupExpenseOutboxEditor([holder]() -> std::optional<expense::ExpenseServices> {
            if (*holder == nullptr) {
                return std::nullopt;
            }
            return expense::ExpenseServices::from(**holder);
        }));
    offline::OutboxEditor walletTx;
    walletTx.op = data::OutboxOp::addWalletTx;
    walletTx.open = [holder](QWidget* context, data::OutboxItem item) -> QCoro::Task<> {
        if (*holder == nullptr) {
            return core::ready();
        }
        return wallet::editQueuedWalletTx(context, wallet::WalletSheetServices::from(**holder),
                                          std::move(item));
    };
    editors->push_back(std::move(walletTx));
    return editors;
}

// The realtime listeners: one desktop notifier, allowed to raise a notice only while someone is
// signed in, not impersonating, with notifications switched on.
std::shared_ptr<data::RealtimeListeners> realtimeListeners(const Services& s) {
    push::DesktopNotifier::Inputs inputs;
    inputs.enabled = true;
    const auto signedIn = sessionSignedIn(s.slot);
    const auto impersonating = sessionImpersonating(s.slot);
    push::PushClient* client = s.pushClient.get();
    inputs.allowed = [signedIn, impersonating, client] {
        return signedIn() && !impersonating() && client->switchOn();
    };
    inputs.notifier = s.localNotifier.get();
    inputs.queries = s.queries.get();
    inputs.api = s.api.get();
    l10n::L10nController* localisation = s.localisation.get();
    inputs.translator = [localisation] { return localisation->translator(); };
    return std::make_shared<data::RealtimeListeners>(
        data::RealtimeListeners{std::make_shared<push::DesktopNotifier>(std::move(inputs))});
}

// Reports a shared action to the prompt controller of the container the holder names.
std::shared_ptr<push::SharedAction> sharedAction(std::shared_ptr<ProviderContainer*> holder) {
    return std::make_shared<push::SharedAction>([holder] {
        if (*holder != nullptr) {
            push::realSharedAction (**holder)();
        }
    });
}

// Step 6, outside the coroutine: the import over the services made so far; paused creations go
// straight into the outbox's table.
std::unique_ptr<migration::RnMigration> legacyImport(const Services& s,
                                                     std::shared_ptr<migration::LegacyRnStorage> storage) {
    std::shared_ptr<data::TobrixDatabase> database = s.database;
    return std::make_unique<migration::RnMigration>(migration::RnMigration::Dependencies{
        .storage = std::move(storage),
        .prefs = *s.preferences,
        .secureStore = *s.secureStorage,
        .letterheads = *s.letterheads,
        .importQueue = [database](QString owner, migration::ImportedCreates creates) -> QCoro::Task<> {
            return data::Outbox::importFor(*database, std::move(creates), std::move(owner));
        },
        .clock = core::SystemClock::instance(),
        .timers = core::QtTimerFactory::instance(),
    });
}

// The cache rows start-up waits for: lists and summaries, whose keys have one part.
bool readAtStart(const data::QueryKey& key) {
    return key.parts().size() == 1;
}

// Step 21, outside the coroutine: g++ 12 mishandles braced lists in coroutine frames.
std::unique_ptr<AppBootstrap> assemble(const Services& s) {
    // The opener pushes on the container's router, which exists only once the container does.
    auto routerHolder = std::make_shared<ProviderContainer*>(nullptr);
    auto noHooks = std::make_shared<data::NoopSessionHooks>();
    auto pushHooks = std::make_shared<push::PushSessionHooks>(*noHooks, *s.pushClient);
    auto pdfHooks = std::make_shared<statement::PdfSessionHooks>(*pushHooks, *s.pdfSettings);
    auto hooks = std::make_shared<data::DataSessionHooks>(*pdfHooks, *s.queries, *s.outbox);
    // The host owns its channels and outlives the app.
    std::shared_ptr<platform::HostChannels> channels(s.channels, [](platform::HostChannels*) {});
    std::vector<ProviderContainer::Override> overrides = {
        // The host's channels, for the adapters that talk to the host.
        ProviderContainer::overrideWith(platform::hostChannelsProvider, channels),
        // 1 updaterProvider: added below when this platform has an updater.
        ProviderContainer::overrideWith(platform::sharedPreferencesProvider, s.preferences),
        ProviderContainer::overrideWith(l10n::l10nProvider, s.localisation),
        ProviderContainer::overrideWith(ui::themePreferenceProvider, s.theme),
        ProviderContainer::overrideWith(ui::reduceTransparencyProvider, s.reduceTransparency),
        ProviderContainer::overrideWith(platform::webOriginProvider, std::make_shared<QString>(s.origin)),
        ProviderContainer::overrideWith(auth::tokenVaultProvider, s.vault),
        ProviderContainer::overrideWith(data::apiClientProvider, s.client),
        ProviderContainer::overrideWith<data::SessionHooks>(auth::sessionHooksProvider, hooks),
        ProviderContainer::overrideWith(statement::pdfSettingsRepositoryProvider, s.pdfSettings),
        ProviderContainer::overrideWith(platform::modalOpenerProvider, modalOpener(routerHolder)),
        ProviderContainer::overrideWith(push::pushGatewayProvider, s.pushGateway),
        ProviderContainer::overrideWith(push::localNotifierProvider, s.localNotifier),
        ProviderContainer::overrideWith(push::pushClientProvider, s.pushClient),
        ProviderContainer::overrideWith(push::desktopNoticesEnabledProvider, std::make_shared<bool>(true)),
        ProviderContainer::overrideWith(push::pushPlatformProvider,
                                        std::make_shared<push::PushPlatform>(push::PushPlatform::other)),
    };
    // 17-19: the settings screen's switch, blocked state and system settings, over the client.
    for (ProviderContainer::Override& o : pushSettingsOverrides(s.pushClient)) {
        overrides.push_back(std::move(o));
    }
    for (ProviderContainer::Override& o : std::vector<ProviderContainer::Override>{
             ProviderContainer::overrideWith(push::sharedActionProvider, sharedAction(routerHolder)),
             ProviderContainer::overrideWith(realtimeListenersProvider, realtimeListeners(s)),
             ProviderContainer::overrideWith(data::databaseProvider, s.database),
             ProviderContainer::overrideWith(data::onlineMonitorProvider, s.monitor),
             ProviderContainer::overrideWith(data::queryClientProvider, s.queries),
             ProviderContainer::overrideWith(data::outboxProvider, s.outbox),
             ProviderContainer::overrideWith(osLocaleSyncProvider, s.osLocaleSync),
             ProviderContainer::overrideWith(auth::socialSignInProvider, s.social),
             ProviderContainer::overrideWith(offline::outboxEditorsProvider, outboxEditors(routerHolder)),
         }) {
        overrides.push_back(std::move(o));
    }
    if (s.incomingLinks) {
        overrides.push_back(ProviderContainer::overrideWith(deepLinkStreamProvider, s.incomingLinks));
    }
    if (s.updater) {
        overrides.push_back(
            ProviderContainer::overrideWith<updater::Updater>(updater::updaterProvider, s.updater));
    }
    std::vector<std::shared_ptr<void>> owned = {s.uiPreferences, s.secureStorage, s.api,        s.link,
                                                s.sender,        noHooks,         s.localePrefs};
    owned.push_back(pdfHooks);
    owned.push_back(pushHooks);
    owned.push_back(s.letterheads);
    auto container = std::make_unique<ProviderContainer>(std::move(overrides));
    *routerHolder = container.get();
    // From here on the outbox's rows belong to the signed-in user.
    s.slot->container = container.get();
    linkFeatures(*container);
    return std::make_unique<AppBootstrap>(std::move(owned), std::move(container));
}

}  // namespace

QCoro::Task<std::unique_ptr<AppBootstrap>> bootstrap(ServiceFactory& factory) {
    Services s;
    s.origin = factory.serviceOrigin();
    s.channels = &factory.channels();
    s.incomingLinks = factory.incomingLinks();

    // 1. Three loads at the same time (each task starts when called). All three are awaited,
    //    also when one fails; then the first failure ends start-up.
    auto preferencesLoad = factory.preferences();
    auto catalogsLoad = factory.loadBundledCatalogs();
    auto databaseOpen = factory.openDatabaseFile();
    std::exception_ptr loadFailure;
    std::unique_ptr<platform::SqliteConnection> connection;
    try {
        s.preferences = co_await std::move(preferencesLoad);
    } catch (...) {
        loadFailure = std::current_exception();
    }
    try {
        s.bundled = co_await std::move(catalogsLoad);
    } catch (...) {
        loadFailure = loadFailure ? loadFailure : std::current_exception();
    }
    try {
        connection = co_await std::move(databaseOpen);
    } catch (...) {
        loadFailure = loadFailure ? loadFailure : std::current_exception();
    }
    if (loadFailure) {
        std::rethrow_exception(loadFailure);
    }

    // 2. The database over that connection.
    s.database = factory.createDatabase(std::move(connection));
    // 3. The API configuration with the service origin.
    const api::ApiConfig config = factory.createApiConfig();
    // 4. The secure-storage adapter.
    s.secureStorage = factory.createSecureStorage();
    // 5. The letterhead store over the documents folder; the import below writes to it too.
    s.letterheads = factory.createLetterheadStore();
    // 6. The one-time import of the earlier app generation's storage, awaited; it never fails
    //    and its report is not used.
    const std::unique_ptr<migration::RnMigration> import = legacyImport(s, factory.createLegacyStorage());
    auto importing = import->run();
    co_await std::move(importing);
    // 7. The token vault over the secure storage.
    s.vault = factory.createTokenVault(*s.secureStorage);
    // 8. The API client and the facade.
    s.client = factory.createApiClient(config, *s.vault);
    s.api = factory.createApi(*s.client);
    // 9. The stored choice of language, the catalog store and remote, the catalog repository and
    //    the localisation controller, initialised with the system's languages.
    s.localePrefs = factory.createLocalePrefs(*s.preferences);
    auto catalogStore = factory.createCatalogStore(*s.database);
    auto messagesRemote = factory.createMessagesRemote(*s.api);
    auto repository = factory.createCatalogRepository(std::move(s.bundled), std::move(catalogStore),
                                                      std::move(messagesRemote));
    s.localisation = factory.createL10nController(s.localePrefs, std::move(repository));
    auto initialising = s.localisation->init(factory.osPreferredLocales());
    co_await std::move(initialising);
    // 10. The synchronisation with the system's language, started.
    s.osLocaleSync = factory.createOsLocaleSync(factory.createOsLocaleBridge(), *s.localisation,
                                                *s.localePrefs, *s.preferences);
    auto syncing = s.osLocaleSync->start();
    co_await std::move(syncing);
    // 11. ApiClient.language follows the localisation controller from here on.
    keepRequestLanguage(*s.localisation, s.client);
    // 12. The theme preference over the preferences store.
    s.uiPreferences = std::make_shared<UiPreferenceStore>(*s.preferences);
    s.theme = factory.createThemePreference(*s.uiPreferences);
    // 13. The reduce-transparency controller over the host channel "tobrix/a11y", started (a host
    //     that does not answer counts as "not reduced").
    s.reduceTransparency = factory.createReduceTransparency(factory.createA11yBridge(), *s.uiPreferences);
    auto transparency = s.reduceTransparency->start();
    co_await std::move(transparency);

    // 14. The network link, the reachability probe, the link's state, the online monitor.
    s.link = factory.networkLink();
    data::Probe probe = factory.reachabilityProbe(config);
    auto linkState = s.link->current();
    const bool linkUp = co_await std::move(linkState);
    s.monitor = factory.createOnlineMonitor(linkUp, *s.link, std::move(probe));

    // 15. The query client, with the persisted cache restored. Start-up waits for the lists and
    //     summaries (keys of one part: what the first screens read); the rows of single items, a
    //     group's whole activity among them, follow right after and reach their pages as they arrive.
    s.queries = factory.createQueryClient(queryCacheSchema(s.origin), *s.database, *s.monitor);
    auto restoring = s.queries->restore(readAtStart);
    co_await std::move(restoring);

    // 16. The database files kept out of backups (never fails).
    auto file = factory.databaseFile();
    const QString path = co_await std::move(file);
    auto exclusion = factory.excludeDatabaseFromBackup(path);
    co_await std::move(exclusion);

    // 17. The statement settings over the API, the letterhead store and the preferences.
    s.pdfSettings = factory.createPdfSettingsRepository(s.api, s.letterheads, s.preferences);
    // 18. The local notifier of this system and the push client (over the transport that
    //     delivers nothing).
    s.localNotifier = factory.createLocalNotifier();
    s.pushGateway = std::make_shared<push::NoPushGateway>();
    s.pushClient = std::make_shared<push::PushClient>(s.pushGateway, *s.api, *s.preferences,
                                                      sessionSignedIn(s.slot), sessionImpersonating(s.slot));

    // 19. The outbox sender and the outbox; queued creations belong to the signed-in user.
    s.sender = factory.createOutboxSender(*s.client);
    s.outbox = factory.createOutbox(*s.queries, sessionOwner(s.slot), *s.database, *s.monitor, *s.sender);

    // 20. The updater of this platform, if it has one.
    s.updater = updater::createUpdater(updater::currentHostOs(), s.origin, closeBeforeExit(s.database));

    // 21. One container with every service as an override.
    s.social = factory.createSocialSignIn();
    co_return assemble(s);
}

}  // namespace tobrix::app
