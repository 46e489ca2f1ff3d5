#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/api_config.h"
#include "data/src/online/reachability_probe.h"

namespace tobrix::platform {
class HostChannels;
class PreferencesStore;
class SecureStorage;
class SqliteConnection;
}  // namespace tobrix::platform
namespace tobrix::api {
class ApiClient;
class TobrixApi;
}  // namespace tobrix::api
namespace tobrix::data {
class NetworkLink;
class OnlineMonitor;
class Outbox;
class OutboxSender;
class QueryClient;
class TobrixDatabase;
}  // namespace tobrix::data
namespace tobrix::auth {
class TokenVault;
struct SocialSignIn;
}  // namespace tobrix::auth
namespace tobrix::l10n {
class CatalogRepository;
class CatalogStore;
class L10nController;
class LocalePrefs;
class MessageCatalog;
class MessagesRemote;
}  // namespace tobrix::l10n
namespace tobrix::statement {
class LetterheadFileStore;
class PdfSettingsRepository;
}  // namespace tobrix::statement
namespace tobrix::migration {
class LegacyRnStorage;
}
namespace tobrix::ui {
class A11yBridge;
class PreferenceStore;
class ReduceTransparencyController;
class ThemePreferenceController;
}  // namespace tobrix::ui

namespace tobrix::push {
class LocalNotifier;
}

namespace tobrix::app {

class IncomingLinks;
class OsLocaleBridge;
class OsLocaleSync;

// How bootstrap() makes each long-lived service: one method per thing it creates, in the order
// of its steps. This class builds the real services of this system; tests replace single methods
// to watch the order, to fail a step, or to keep a service off the real system.
class ServiceFactory {
  public:
    ServiceFactory(platform::HostChannels& channels, QString serviceOrigin);
    virtual ~ServiceFactory();
    ServiceFactory(const ServiceFactory&) = delete;
    ServiceFactory& operator=(const ServiceFactory&) = delete;

    platform::HostChannels& channels() const { return channels_; }
    const QString& serviceOrigin() const { return serviceOrigin_; }

    // Step 1, all three at the same time.
    virtual QCoro::Task<std::shared_ptr<platform::PreferencesStore>> loadPreferences();
    // The links the system hands the program (the host's single-instance socket and arguments);
    // none: an empty stream.
    void setIncomingLinks(std::shared_ptr<IncomingLinks> links) { incomingLinks_ = std::move(links); }
    const std::shared_ptr<IncomingLinks>& incomingLinks() const { return incomingLinks_; }
    // Step 18: the local notifier of this system.
    virtual std::shared_ptr<push::LocalNotifier> createLocalNotifier();
    // loadPreferences() once: the window's place is read before start-up, from the same store.
    QCoro::Task<std::shared_ptr<platform::PreferencesStore>> preferences();
    // The message catalogs shipped with the application, by language code.
    virtual QCoro::Task<QMap<QString, l10n::MessageCatalog>> loadBundledCatalogs();
    // A connection to databaseFile() whose worker has opened the file and set up its schema. A file
    // SQLite cannot read as a database is set aside and a fresh one opened over the outbox rows
    // that could be read from it.
    virtual QCoro::Task<std::unique_ptr<platform::SqliteConnection>> openDatabaseFile();
    // True once openDatabaseFile() had to set a damaged store aside: the user is told.
    bool storeWasSetAside() const { return storeSetAside_; }

    // Step 2.
    virtual std::shared_ptr<data::TobrixDatabase> createDatabase(
        std::unique_ptr<platform::SqliteConnection> connection);
    // Step 3.
    virtual api::ApiConfig createApiConfig();
    // Step 4.
    virtual std::shared_ptr<platform::SecureStorage> createSecureStorage();
    // Step 5: the letterhead file over the application's documents folder.
    virtual std::shared_ptr<statement::LetterheadFileStore> createLetterheadStore();
    // Step 6: the earlier app generation's stores, read once by the import.
    virtual std::shared_ptr<migration::LegacyRnStorage> createLegacyStorage();
    // Step 7.
    virtual std::shared_ptr<auth::TokenVault> createTokenVault(platform::SecureStorage& storage);
    // Step 8.
    virtual std::shared_ptr<api::ApiClient> createApiClient(const api::ApiConfig& config,
                                                            auth::TokenVault& vault);
    virtual std::shared_ptr<api::TobrixApi> createApi(api::ApiClient& client);
    // Step 9: the stored choice of language, the catalog store and the service's catalogs, the
    // repository over them and the localisation controller, initialised with the system's
    // preferred languages (most preferred first).
    virtual std::shared_ptr<l10n::LocalePrefs> createLocalePrefs(platform::PreferencesStore& preferences);
    virtual std::unique_ptr<l10n::CatalogStore> createCatalogStore(data::TobrixDatabase& database);
    virtual std::unique_ptr<l10n::MessagesRemote> createMessagesRemote(api::TobrixApi& api);
    virtual std::unique_ptr<l10n::CatalogRepository> createCatalogRepository(
        QMap<QString, l10n::MessageCatalog> bundled, std::unique_ptr<l10n::CatalogStore> store,
        std::unique_ptr<l10n::MessagesRemote> remote);
    virtual std::shared_ptr<l10n::L10nController> createL10nController(
        std::shared_ptr<l10n::LocalePrefs> prefs, std::unique_ptr<l10n::CatalogRepository> repository);
    virtual QStringList osPreferredLocales();
    // Step 10.
    virtual std::shared_ptr<OsLocaleBridge> createOsLocaleBridge();
    virtual std::shared_ptr<OsLocaleSync> createOsLocaleSync(std::shared_ptr<OsLocaleBridge> bridge,
                                                             l10n::L10nController& controller,
                                                             l10n::LocalePrefs& localePrefs,
                                                             platform::PreferencesStore& preferences);
    // Step 12.
    virtual std::shared_ptr<ui::ThemePreferenceController> createThemePreference(ui::PreferenceStore& store);
    // Step 13: the bridge on "tobrix/a11y" and the controller over it.
    virtual std::shared_ptr<ui::A11yBridge> createA11yBridge();
    virtual std::shared_ptr<ui::ReduceTransparencyController> createReduceTransparency(
        std::shared_ptr<ui::A11yBridge> bridge, ui::PreferenceStore& store);
    // Step 14.
    virtual std::shared_ptr<data::NetworkLink> networkLink();
    virtual data::Probe reachabilityProbe(const api::ApiConfig& config);
    virtual std::shared_ptr<data::OnlineMonitor> createOnlineMonitor(bool linkUp, data::NetworkLink& link,
                                                                     data::Probe probe);
    // Step 15.
    virtual std::shared_ptr<data::QueryClient> createQueryClient(QString cacheSchema,
                                                                 data::TobrixDatabase& database,
                                                                 data::OnlineMonitor& monitor);
    // Steps 1 and 16: "tobrix.sqlite" in the application-data folder.
    virtual QCoro::Task<QString> databaseFile();
    // Step 16; never fails.
    virtual QCoro::Task<> excludeDatabaseFromBackup(QString path);
    // Step 17.
    virtual std::shared_ptr<statement::PdfSettingsRepository> createPdfSettingsRepository(
        std::shared_ptr<api::TobrixApi> api, std::shared_ptr<statement::LetterheadFileStore> store,
        std::shared_ptr<platform::PreferencesStore> preferences);
    // Step 19.
    virtual std::shared_ptr<data::OutboxSender> createOutboxSender(api::ApiClient& client);
    virtual std::shared_ptr<data::Outbox> createOutbox(data::QueryClient& cache,
                                                       std::function<std::optional<QString>()> owner,
                                                       data::TobrixDatabase& database,
                                                       data::OnlineMonitor& monitor,
                                                       data::OutboxSender& sender);

    // Step 21: the social sign-in implementations the build switches on.
    virtual std::shared_ptr<auth::SocialSignIn> createSocialSignIn();

  private:
    platform::HostChannels& channels_;
    QString serviceOrigin_;
    std::shared_ptr<platform::PreferencesStore> preferences_;
    std::shared_ptr<IncomingLinks> incomingLinks_;
    bool storeSetAside_ = false;
};

}  // namespace tobrix::app
