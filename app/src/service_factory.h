#pragma once

#include <QCoroTask>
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
}
namespace tobrix::ui {
class A11yBridge;
class PreferenceStore;
class ReduceTransparencyController;
class ThemePreferenceController;
}  // namespace tobrix::ui

namespace tobrix::app {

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
    virtual QCoro::Task<> loadBundledCatalogs();
    // A connection to databaseFile() whose worker has opened the file and set up its schema.
    virtual QCoro::Task<std::unique_ptr<platform::SqliteConnection>> openDatabaseFile();

    // Step 2.
    virtual std::shared_ptr<data::TobrixDatabase> createDatabase(
        std::unique_ptr<platform::SqliteConnection> connection);
    // Step 3.
    virtual api::ApiConfig createApiConfig();
    // Step 4.
    virtual std::shared_ptr<platform::SecureStorage> createSecureStorage();
    // Step 7.
    virtual std::shared_ptr<auth::TokenVault> createTokenVault(platform::SecureStorage& storage);
    // Step 8.
    virtual std::shared_ptr<api::ApiClient> createApiClient(const api::ApiConfig& config,
                                                            auth::TokenVault& vault);
    virtual std::shared_ptr<api::TobrixApi> createApi(api::ApiClient& client);
    // Step 9: the system's preferred languages, most preferred first.
    virtual QStringList osPreferredLocales();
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
    // Step 19.
    virtual std::shared_ptr<data::OutboxSender> createOutboxSender(api::ApiClient& client);
    virtual std::shared_ptr<data::Outbox> createOutbox(data::QueryClient& cache,
                                                       std::function<std::optional<QString>()> owner,
                                                       data::TobrixDatabase& database,
                                                       data::OnlineMonitor& monitor,
                                                       data::OutboxSender& sender);

  private:
    platform::HostChannels& channels_;
    QString serviceOrigin_;
};

}  // namespace tobrix::app
