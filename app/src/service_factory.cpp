/*
 * Builds the application's long-lived services, each from the parts the caller passes in. Apart
 * from the preferences store, which preferences() caches, the factory keeps no hold on what it
 * hands out, so the caller owns the services that later ones are built over. Opening the database
 * is the one path with several steps: databaseFile() gives the path, openStore() opens it, and a
 * damaged file is set aside and replaced before the connection is returned for createDatabase().
 * The steps are virtual, so a subclass can replace one service and leave the others as they are.
 */
#include "app/src/service_factory.h"

#include <QDateTime>

#include "app/src/desktop/notifications.h"
#include "features/push/public/local_notifier.h"

#include "api/src/api_client.h"
#include "api/src/messages_remote.h"
#include "api/src/tobrix_api.h"
#include "app/src/os_locale_sync.h"
#include "data/src/db/catalog_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/query/query_client.h"
#include "data/src/sync/backup_exclusion.h"
#include "features/auth/src/state/social_sign_in.h"
#include "features/auth/src/state/token_vault.h"
#include "features/migration/src/state/legacy_rn_storage.h"
#include "features/statement/public/letterhead_store.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/catalog_repository.h"
#include "l10n/src/locale/l10n_controller.h"
#include "l10n/src/locale/locale_prefs.h"
#include "platform/desktop/system_locale.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage_adapter.h"
#include "platform/sqlite/sqlite_connection.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/theme/theme_preference.h"

namespace tobrix::app {

// The host channels are held by reference and must outlive the factory: createA11yBridge() and
// excludeDatabaseFromBackup() use them long after construction.
ServiceFactory::ServiceFactory(platform::HostChannels& channels, QString serviceOrigin)
    : channels_(channels), serviceOrigin_(std::move(serviceOrigin)) {}

// Virtual, so deleting a subclass through a ServiceFactory pointer also runs the subclass's
// destructor.
ServiceFactory::~ServiceFactory() = default;

// Loads anew on each call; keeping the result is the work of preferences(). The task is held in a
// named local so that it lives in the coroutine's frame until the await is over.
QCoro::Task<std::shared_ptr<platform::PreferencesStore>> ServiceFactory::loadPreferences() {
    auto load = platform::JsonPreferencesStore::load(platform::JsonPreferencesStore::defaultPath());
    co_return co_await std::move(load);
}

std::shared_ptr<push::LocalNotifier> ServiceFactory::createLocalNotifier() {
    return localNotifierFor();
}

// The first call runs the virtual loadPreferences(), so a replaced loader is used here too, and
// later calls return the stored pointer without loading. If the load throws, preferences_ stays
// null and the next call tries again.
QCoro::Task<std::shared_ptr<platform::PreferencesStore>> ServiceFactory::preferences() {
    if (!preferences_) {
        auto load = loadPreferences();
        preferences_ = co_await std::move(load);
    }
    // A copy of the pointer is returned, so the factory and its callers share one store.
    co_return std::shared_ptr<platform::PreferencesStore>(preferences_);
}

QCoro::Task<QMap<QString, l10n::MessageCatalog>> ServiceFactory::loadBundledCatalogs() {
    // Qt resources: reading them is quick and needs no thread of its own.
    co_return l10n::BundledCatalogs::load();
}

namespace {

// The path is taken by value because the coroutine's frame must own it across the await. If the
// first job fails, the exception leaves through the await and the connection is destroyed on the
// way out, so the caller never receives a half-opened one.
QCoro::Task<std::unique_ptr<platform::SqliteConnection>> openStore(QString path) {
    auto connection = data::TobrixDatabase::openConnection(path);
    // The first job opens the file and sets up the schema on the worker; a file that cannot be
    // opened fails here.
    auto opening = connection->run([](platform::SqlSession&) {});
    co_await std::move(opening);
    co_return connection;
}

}  // namespace

// Returns a connection whose first job has already succeeded. A good file takes the short way out
// inside the try block; a damaged one leads to the recovery below it; every other failure goes to
// the caller.
QCoro::Task<std::unique_ptr<platform::SqliteConnection>> ServiceFactory::openDatabaseFile() {
    auto file = databaseFile();
    const QString path = co_await std::move(file);
    bool damaged = false;
    try {
        auto opening = openStore(path);
        // The await has to happen inside the try block: returning the task unawaited would let an
        // error from the worker surface past the handler.
        co_return co_await std::move(opening);
    } catch (const platform::SqlError& error) {
        // Errors that do not mean damage are rethrown before anything touches the file, so a store
        // that merely failed to open this time stays in place with its outbox.
        if (!data::isDamagedStore(error.code())) {
            throw;
        }
        // C++ does not allow co_await inside a catch handler, so the handler only records the
        // damage and the recovery runs after it. By then the failed connection has been destroyed.
        damaged = true;
    }
    // The store is a cache plus the outbox: a damaged one is kept aside, never deleted, and the
    // app starts over on a fresh one with whatever of the outbox could still be read.
    const QString aside = data::setAsideDamagedStore(path, QDateTime::currentDateTimeUtc());
    // The same path again, now that the damaged file has been moved out of the way. There is no
    // second recovery: if this open fails too, the exception reaches the caller.
    auto reopening = openStore(path);
    std::unique_ptr<platform::SqliteConnection> connection = co_await std::move(reopening);
    // The carry-over works on the new connection by reference, so it is awaited to its end before
    // the connection is moved out to the caller.
    auto carrying = data::carryOverOutbox(*connection, aside);
    co_await std::move(carrying);
    // Set last, so storeWasSetAside() turns true only when the fresh store is open and the
    // carry-over has finished; an exception above leaves it false.
    storeSetAside_ = damaged;
    co_return connection;
}

// The database becomes the connection's only owner, so the caller has to move the result of
// openDatabaseFile() in.
std::shared_ptr<data::TobrixDatabase> ServiceFactory::createDatabase(
    std::unique_ptr<platform::SqliteConnection> connection) {
    return std::make_shared<data::TobrixDatabase>(std::move(connection));
}

api::ApiConfig ServiceFactory::createApiConfig() {
    return api::ApiConfig{serviceOrigin_};
}

std::shared_ptr<platform::SecureStorage> ServiceFactory::createSecureStorage() {
    return std::make_shared<platform::SecureStorageAdapter>();
}

std::shared_ptr<auth::TokenVault> ServiceFactory::createTokenVault(platform::SecureStorage& storage) {
    return std::make_shared<auth::TokenVault>(storage);
}

std::shared_ptr<api::ApiClient> ServiceFactory::createApiClient(const api::ApiConfig& config,
                                                                auth::TokenVault& vault) {
    return std::make_shared<api::ApiClient>(config, vault);
}

std::shared_ptr<api::TobrixApi> ServiceFactory::createApi(api::ApiClient& client) {
    return std::make_shared<api::TobrixApi>(client);
}

std::shared_ptr<l10n::LocalePrefs> ServiceFactory::createLocalePrefs(
    platform::PreferencesStore& preferences) {
    return std::make_shared<l10n::SharedPrefsLocalePrefs>(preferences);
}

std::unique_ptr<l10n::CatalogStore> ServiceFactory::createCatalogStore(data::TobrixDatabase& database) {
    return std::make_unique<data::DriftCatalogStore>(database);
}

std::unique_ptr<l10n::MessagesRemote> ServiceFactory::createMessagesRemote(api::TobrixApi& api) {
    return std::make_unique<api::ApiMessagesRemote>(api);
}

// The repository takes over all three parts; the caller's store and remote are null after the
// move.
std::unique_ptr<l10n::CatalogRepository> ServiceFactory::createCatalogRepository(
    QMap<QString, l10n::MessageCatalog> bundled, std::unique_ptr<l10n::CatalogStore> store,
    std::unique_ptr<l10n::MessagesRemote> remote) {
    return std::make_unique<l10n::CatalogRepository>(std::move(bundled), std::move(store), std::move(remote));
}

std::shared_ptr<l10n::L10nController> ServiceFactory::createL10nController(
    std::shared_ptr<l10n::LocalePrefs> prefs, std::unique_ptr<l10n::CatalogRepository> repository) {
    return std::make_shared<l10n::L10nController>(std::move(prefs), std::move(repository));
}

std::shared_ptr<OsLocaleBridge> ServiceFactory::createOsLocaleBridge() {
    return std::make_shared<ChannelOsLocaleBridge>();
}

std::shared_ptr<OsLocaleSync> ServiceFactory::createOsLocaleSync(std::shared_ptr<OsLocaleBridge> bridge,
                                                                 l10n::L10nController& controller,
                                                                 l10n::LocalePrefs& localePrefs,
                                                                 platform::PreferencesStore& preferences) {
    return std::make_shared<OsLocaleSync>(std::move(bridge), controller, localePrefs, preferences);
}

// The platform:: qualifier is needed: the bare name would find this method and call itself without
// end. The same holds for data:: in reachabilityProbe() and excludeDatabaseFromBackup().
QStringList ServiceFactory::osPreferredLocales() {
    return platform::osPreferredLocales();
}

std::shared_ptr<ui::ThemePreferenceController> ServiceFactory::createThemePreference(
    ui::PreferenceStore& store) {
    return std::make_shared<ui::ThemePreferenceController>(store);
}

std::shared_ptr<ui::A11yBridge> ServiceFactory::createA11yBridge() {
    return std::make_shared<ui::ChannelA11yBridge>(channels_);
}

// The controller takes the store as a pointer, but since the parameter here is a reference, it
// never gets null from this method.
std::shared_ptr<ui::ReduceTransparencyController> ServiceFactory::createReduceTransparency(
    std::shared_ptr<ui::A11yBridge> bridge, ui::PreferenceStore& store) {
    return std::make_shared<ui::ReduceTransparencyController>(std::move(bridge), &store);
}

std::shared_ptr<data::NetworkLink> ServiceFactory::networkLink() {
    return data::NetworkLink::device();
}

data::Probe ServiceFactory::reachabilityProbe(const api::ApiConfig& config) {
    return data::reachabilityProbe(config);
}

// The link's present state comes in as a plain value, so the caller must have read it first;
// nothing is queried or awaited here.
std::shared_ptr<data::OnlineMonitor> ServiceFactory::createOnlineMonitor(bool linkUp, data::NetworkLink& link,
                                                                         data::Probe probe) {
    return std::make_shared<data::OnlineMonitor>(linkUp, link, std::move(probe));
}

std::shared_ptr<data::QueryClient> ServiceFactory::createQueryClient(QString cacheSchema,
                                                                     data::TobrixDatabase& database,
                                                                     data::OnlineMonitor& monitor) {
    return std::make_shared<data::QueryClient>(std::move(cacheSchema), database, monitor);
}

// Virtual and read by openDatabaseFile(), so a subclass that returns another path moves the whole
// database there, including the place where a damaged file is recovered.
QCoro::Task<QString> ServiceFactory::databaseFile() {
    co_return data::databaseFilePath();
}

QCoro::Task<> ServiceFactory::excludeDatabaseFromBackup(QString path) {
    co_await data::excludeDatabaseFromBackup(channels_, std::move(path));
}

// The store gets the function itself, not a path, so looking up the documents folder is left to
// the store.
std::shared_ptr<statement::LetterheadFileStore> ServiceFactory::createLetterheadStore() {
    return std::make_shared<statement::DirectoryLetterheadStore>(&statement::applicationDocumentsDirectory);
}

std::shared_ptr<auth::SocialSignIn> ServiceFactory::createSocialSignIn() {
    return std::make_shared<auth::SocialSignIn>(auth::SocialSignIn::forPlatform());
}

std::shared_ptr<migration::LegacyRnStorage> ServiceFactory::createLegacyStorage() {
    return migration::legacyRnStorageFor();
}

// Unlike the services built over references, this one receives shared pointers and moves them on,
// so the repository keeps its API, file store and preferences alive by itself. The API is wrapped
// in an adapter first, and that adapter holds the pointer.
std::shared_ptr<statement::PdfSettingsRepository> ServiceFactory::createPdfSettingsRepository(
    std::shared_ptr<api::TobrixApi> api, std::shared_ptr<statement::LetterheadFileStore> store,
    std::shared_ptr<platform::PreferencesStore> preferences) {
    return std::make_shared<statement::PdfSettingsRepository>(
        std::make_shared<statement::TobrixPdfSettingsApi>(std::move(api)), std::move(store),
        std::move(preferences));
}

std::shared_ptr<data::OutboxSender> ServiceFactory::createOutboxSender(api::ApiClient& client) {
    return std::make_shared<data::ApiOutboxSender>(client);
}

// The owner is a function, not a fixed value, so the outbox can ask for it when needed and follow
// a change of account; an empty result means there is no owner.
std::shared_ptr<data::Outbox> ServiceFactory::createOutbox(data::QueryClient& cache,
                                                           std::function<std::optional<QString>()> owner,
                                                           data::TobrixDatabase& database,
                                                           data::OnlineMonitor& monitor,
                                                           data::OutboxSender& sender) {
    return std::make_shared<data::Outbox>(cache, std::move(owner), database, monitor, sender);
}

}  // namespace tobrix::app
