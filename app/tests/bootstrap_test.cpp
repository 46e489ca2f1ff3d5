/*
 * Runs the application's start-up on test resources and checks what it leaves behind: the order of
 * its steps, the container's overrides, the language, the calls to the host and the window's
 * content. RecordingFactory sits between start-up and the real ServiceFactory, noting the steps
 * and replacing stores, folders and the network link, while FakeChannels plays the host. The
 * BootstrapTest cases wait for app::bootstrap and then inspect its container, calling start() only
 * where listeners or the session matter. The AppRunTest cases go through AppRun instead and look
 * at the window and the reported lines.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTemporaryDir>
#include <stdexcept>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "app/src/app_providers.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/os_locale_sync.h"
#include "app/src/service_factory.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/online/network_link.h"
#include "data/src/providers.h"
#include "data/src/realtime/realtime_coordinator.h"
#include "data/src/sync/sync_coordinator.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/auth/src/state/social_sign_in.h"
#include "features/invite/public/invite_sheet.h"
#include "features/migration/src/state/legacy_rn_storage.h"
#include "features/push/public/push.h"
#include "features/statement/public/letterhead_store.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "l10n/src/catalog/catalog_repository.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"
#include "l10n/src/locale/locale_prefs.h"
#include "platform/channel/host_channels_provider.h"
#include "platform/channel/method_channel.h"
#include "platform/desktop/service_origin.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/glass/glass_material.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/theme/theme_preference.h"
#include "ui/src/ui_providers.h"

using namespace tobrix;
using platform::ProviderContainer;

namespace {

// The host as the app sees it: every call noted; the backup channel answers or refuses.
class FakeChannels final : public platform::HostChannels {
  public:
    QCoro::Task<platform::ChannelValue> invoke(QString channel, QString method,
                                               platform::ChannelValue argument) override {
        // Noted before the refusal below, so a test can also see the calls that the host turned
        // down.
        calls.append(channel + " " + method);
        if (!answer) {
            // This is a coroutine, so the error reaches the caller when it awaits the task, not at
            // the call itself.
            throw platform::ChannelError::notImplemented(channel, method);
        }
        if (channel == platform::kA11yChannel) {
            co_return reduceTransparency;
        }
        // Only a list argument is kept, and a later call replaces the earlier list.
        if (channel == platform::kBackupChannel && std::holds_alternative<QStringList>(argument)) {
            excluded = std::get<QStringList>(argument);
        }
        // The answer to the remaining calls, the backup call included; the accessibility channel
        // has returned its flag before this.
        co_return qint64(2);
    }
    // One entry per call, channel and method with a space between, such as "tobrix/a11y
    // reduceTransparency".
    QStringList calls;
    QStringList excluded;
    // When false, invoke refuses whatever it is asked. Start-up itself calls the host, so a test
    // has to set this before running it.
    bool answer = true;
    bool reduceTransparency = false;
};

// Builds the real services on test resources (a temporary folder, memory stores, a link that is
// up), noting every call; one step can be made to fail.
class RecordingFactory final : public app::ServiceFactory {
  public:
    // Tests that start no server keep the default loopback origin; the one that needs a service
    // passes the server's origin.
    RecordingFactory(platform::HostChannels& channels, QString folder,
                     const QString& origin = QStringLiteral("http://127.0.0.1:9"))
        : ServiceFactory(channels, origin), folder_(std::move(folder)) {}

    // Step names in the order they were entered, including a step that then fails.
    QStringList log;
    // Name of the step that shall throw, spelled exactly as it is noted. It has to be set before
    // the factory is handed to start-up.
    QString failAt;
    int startedLoads = 0;
    // How many loads had begun when the first one ended. Three loads started together give 3;
    // awaited one after the other they would give 1.
    int loadsStartedBeforeAnyEnded = 0;

    QCoro::Task<std::shared_ptr<platform::PreferencesStore>> loadPreferences() override {
        auto load = beginLoad("loadPreferences");
        co_await std::move(load);
        // A new memory store per call, so nothing carries over from one start-up to the next.
        co_return std::make_shared<platform::MemoryPreferencesStore>();
    }
    QCoro::Task<QMap<QString, l10n::MessageCatalog>> loadBundledCatalogs() override {
        auto load = beginLoad("loadBundledCatalogs");
        co_await std::move(load);
        // The shipped catalogs are loaded by the base class after the delay, so the language tests
        // read real messages.
        auto shipped = ServiceFactory::loadBundledCatalogs();
        co_return co_await std::move(shipped);
    }
    // Counts itself instead of using beginLoad, because the real opening takes the place of the
    // delay. It is the third load to begin, so even an opening that finishes at once records 3.
    QCoro::Task<std::unique_ptr<platform::SqliteConnection>> openDatabaseFile() override {
        note("openDatabaseFile");
        ++startedLoads;
        // The base class asks databaseFile() for the path, which is overridden below, so the file
        // is created in the temporary folder. This is why "databaseFile" follows
        // "openDatabaseFile" in the log.
        auto open = ServiceFactory::openDatabaseFile();
        auto connection = co_await std::move(open);
        endLoad();
        co_return connection;
    }
    std::shared_ptr<data::TobrixDatabase> createDatabase(
        std::unique_ptr<platform::SqliteConnection> c) override {
        // Noting comes before the base call here and in the overrides like it, so a step chosen to
        // fail throws before its service is built.
        note("createDatabase");
        return ServiceFactory::createDatabase(std::move(c));
    }
    api::ApiConfig createApiConfig() override {
        note("createApiConfig");
        return ServiceFactory::createApiConfig();
    }
    std::shared_ptr<platform::SecureStorage> createSecureStorage() override {
        note("createSecureStorage");
        // The real token vault is built on this memory store, so the tests leave the system's
        // secure storage alone.
        return std::make_shared<platform::MemorySecureStorage>();
    }
    std::shared_ptr<statement::LetterheadFileStore> createLetterheadStore() override {
        note("createLetterheadStore");
        // The lambda keeps its own copy of the path, so the store does not depend on the factory's
        // lifetime.
        const QString documents = folder_ + QStringLiteral("/documents");
        return std::make_shared<statement::DirectoryLetterheadStore>(
            [documents]() -> QCoro::Task<QString> { return core::ready(documents); });
    }
    std::shared_ptr<migration::LegacyRnStorage> createLegacyStorage() override {
        note("createLegacyStorage");
        // There is nothing to import from, so start-up meets the case of a first installation.
        return std::make_shared<migration::NoLegacyRnStorage>();
    }
    std::shared_ptr<auth::TokenVault> createTokenVault(platform::SecureStorage& storage) override {
        note("createTokenVault");
        return ServiceFactory::createTokenVault(storage);
    }
    std::shared_ptr<api::ApiClient> createApiClient(const api::ApiConfig& config,
                                                    auth::TokenVault& vault) override {
        note("createApiClient");
        return ServiceFactory::createApiClient(config, vault);
    }
    std::shared_ptr<api::TobrixApi> createApi(api::ApiClient& client) override {
        note("createApi");
        return ServiceFactory::createApi(client);
    }
    std::shared_ptr<l10n::LocalePrefs> createLocalePrefs(platform::PreferencesStore& preferences) override {
        note("createLocalePrefs");
        return ServiceFactory::createLocalePrefs(preferences);
    }
    std::unique_ptr<l10n::CatalogStore> createCatalogStore(data::TobrixDatabase& database) override {
        note("createCatalogStore");
        return ServiceFactory::createCatalogStore(database);
    }
    std::unique_ptr<l10n::MessagesRemote> createMessagesRemote(api::TobrixApi& api) override {
        note("createMessagesRemote");
        return ServiceFactory::createMessagesRemote(api);
    }
    std::unique_ptr<l10n::CatalogRepository> createCatalogRepository(
        QMap<QString, l10n::MessageCatalog> bundled, std::unique_ptr<l10n::CatalogStore> store,
        std::unique_ptr<l10n::MessagesRemote> remote) override {
        note("createCatalogRepository");
        return ServiceFactory::createCatalogRepository(std::move(bundled), std::move(store),
                                                       std::move(remote));
    }
    std::shared_ptr<l10n::L10nController> createL10nController(
        std::shared_ptr<l10n::LocalePrefs> prefs,
        std::unique_ptr<l10n::CatalogRepository> repository) override {
        note("createL10nController");
        return ServiceFactory::createL10nController(std::move(prefs), std::move(repository));
    }
    QStringList osPreferredLocales() override {
        note("osPreferredLocales");
        return osLocales;
    }
    std::shared_ptr<app::OsLocaleBridge> createOsLocaleBridge() override {
        note("createOsLocaleBridge");
        return ServiceFactory::createOsLocaleBridge();
    }
    std::shared_ptr<app::OsLocaleSync> createOsLocaleSync(std::shared_ptr<app::OsLocaleBridge> bridge,
                                                          l10n::L10nController& controller,
                                                          l10n::LocalePrefs& localePrefs,
                                                          platform::PreferencesStore& preferences) override {
        note("createOsLocaleSync");
        return ServiceFactory::createOsLocaleSync(std::move(bridge), controller, localePrefs, preferences);
    }

    // The system's languages in order of preference, as a test sets them before start-up.
    QStringList osLocales;
    std::shared_ptr<ui::ThemePreferenceController> createThemePreference(
        ui::PreferenceStore& store) override {
        note("createThemePreference");
        return ServiceFactory::createThemePreference(store);
    }
    std::shared_ptr<ui::A11yBridge> createA11yBridge() override {
        note("createA11yBridge");
        return ServiceFactory::createA11yBridge();
    }
    std::shared_ptr<ui::ReduceTransparencyController> createReduceTransparency(
        std::shared_ptr<ui::A11yBridge> bridge, ui::PreferenceStore& store) override {
        note("createReduceTransparency");
        return ServiceFactory::createReduceTransparency(std::move(bridge), store);
    }
    std::shared_ptr<data::NetworkLink> networkLink() override {
        note("networkLink");
        // The link reports up and the probe below says yes without a request, so being online does
        // not depend on the machine running the tests.
        return std::make_shared<data::FakeNetworkLink>(true);
    }
    data::Probe reachabilityProbe(const api::ApiConfig&) override {
        note("reachabilityProbe");
        return []() -> QCoro::Task<bool> { co_return true; };
    }
    std::shared_ptr<data::OnlineMonitor> createOnlineMonitor(bool up, data::NetworkLink& link,
                                                             data::Probe probe) override {
        note("createOnlineMonitor");
        return ServiceFactory::createOnlineMonitor(up, link, std::move(probe));
    }
    std::shared_ptr<data::QueryClient> createQueryClient(QString schema, data::TobrixDatabase& database,
                                                         data::OnlineMonitor& monitor) override {
        note("createQueryClient");
        // Kept for the order test, which compares the whole text; the base class still receives
        // the schema unchanged.
        cacheSchema = schema;
        return ServiceFactory::createQueryClient(schema, database, monitor);
    }
    QCoro::Task<QString> databaseFile() override {
        note("databaseFile");
        // Asked for twice in one start-up, by the opening and by the backup exclusion, so both
        // must get the same path.
        co_return folder_ + QStringLiteral("/tobrix.sqlite");
    }
    QCoro::Task<> excludeDatabaseFromBackup(QString path) override {
        note("excludeDatabaseFromBackup");
        // The base class turns the path into the host call, which FakeChannels records. An error
        // is not caught here but passes to the awaiting caller.
        auto exclusion = ServiceFactory::excludeDatabaseFromBackup(path);
        co_await std::move(exclusion);
    }
    std::shared_ptr<statement::PdfSettingsRepository> createPdfSettingsRepository(
        std::shared_ptr<api::TobrixApi> api, std::shared_ptr<statement::LetterheadFileStore> store,
        std::shared_ptr<platform::PreferencesStore> preferences) override {
        note("createPdfSettingsRepository");
        return ServiceFactory::createPdfSettingsRepository(std::move(api), std::move(store),
                                                           std::move(preferences));
    }
    std::shared_ptr<data::OutboxSender> createOutboxSender(api::ApiClient& client) override {
        note("createOutboxSender");
        return ServiceFactory::createOutboxSender(client);
    }
    std::shared_ptr<data::Outbox> createOutbox(data::QueryClient& cache,
                                               std::function<std::optional<QString>()> owner,
                                               data::TobrixDatabase& database, data::OnlineMonitor& monitor,
                                               data::OutboxSender& sender) override {
        note("createOutbox");
        return ServiceFactory::createOutbox(cache, std::move(owner), database, monitor, sender);
    }

    QString cacheSchema;

  private:
    // Appends first and throws second, so the failing step is the one the log shows. The error
    // text is built from the name: "openDatabaseFile" gives "openDatabaseFile failed", which the
    // failure tests compare.
    void note(const QString& step) {
        log.append(step);
        if (step == failAt) {
            throw std::runtime_error((step + " failed").toStdString());
        }
    }
    // A load that takes a moment, so the three loads overlap only if bootstrap starts them together.
    QCoro::Task<> beginLoad(const QString& step) {
        // A QCoro task runs at once up to its first suspension, so the note and the count happen
        // in the order the loads are called. step refers to the caller's temporary string and may
        // be used only before the first co_await.
        note(step);
        ++startedLoads;
        co_await core::delay(core::QtTimerFactory::instance(), 20);
        endLoad();
    }
    void endLoad() {
        // Zero means that no load has ended yet. A load counts itself before it ends, so the first
        // end stores at least 1 and later ends leave the value alone.
        if (loadsStartedBeforeAnyEnded == 0) {
            loadsStartedBeforeAnyEnded = startedLoads;
        }
    }

    // Holds tobrix.sqlite and the documents folder of the letterhead store. The temporary
    // directory behind it belongs to the test and has to outlive the factory.
    QString folder_;
};

class BootstrapTest : public ::testing::Test {
  protected:
    // Blocks until start-up is done and hands the result to the test. An error from a step comes
    // out of this call as an exception, which the failure test relies on.
    std::unique_ptr<app::AppBootstrap> run(RecordingFactory& factory) {
        return test::runTask(app::bootstrap(factory));
    }

    // The fixture's members outlive the factory and the result, which are locals of the test body.
    // The factory refers to channels_, so they must not be swapped round.
    QTemporaryDir dir_;
    FakeChannels channels_;
};

TEST_F(BootstrapTest, StepsRunInTheStartUpOrder) {
    RecordingFactory factory(channels_, dir_.path());
    auto result = run(factory);
    ASSERT_TRUE(result);
    // One step per line; the number is the step of start-up.
    // clang-format off
    const QStringList expected = {
        "loadPreferences", "loadBundledCatalogs", "openDatabaseFile", "databaseFile",  // 1, together
        "createDatabase",                                                              // 2
        "createApiConfig",                                                             // 3
        "createSecureStorage",                                                         // 4
        "createLetterheadStore",                                                       // 5
        "createLegacyStorage",                                                         // 6
        "createTokenVault",                                                            // 7
        "createApiClient", "createApi",                                                // 8
        "createLocalePrefs", "createCatalogStore", "createMessagesRemote",             // 9
        "createCatalogRepository", "createL10nController", "osPreferredLocales",       // 9
        "createOsLocaleBridge", "createOsLocaleSync",                                  // 10
        "createThemePreference",                                                       // 12
        "createA11yBridge", "createReduceTransparency",                                // 13
        "networkLink", "reachabilityProbe", "createOnlineMonitor",                     // 14
        "createQueryClient",                                                           // 15
        "databaseFile", "excludeDatabaseFromBackup",                                   // 16
        "createPdfSettingsRepository",                                                 // 17
        "createOutboxSender", "createOutbox",                                          // 19
    };
    // clang-format on
    EXPECT_EQ(factory.log.join(", ").toStdString(), expected.join(", ").toStdString());
    // The loads overlapped: the third had begun before the first was done.
    EXPECT_EQ(factory.loadsStartedBeforeAnyEnded, 3);
    // The schema ends with the service's origin, so a cache filled from one origin is not taken
    // for that of another.
    EXPECT_EQ(factory.cacheSchema, "1:2.0.0+1@http://127.0.0.1:9");
    const QString db = dir_.filePath("tobrix.sqlite");
    // SQLite may keep recent data in its -wal, -shm and -journal files beside the database, so
    // they are excluded along with it. The list is compared in order.
    EXPECT_EQ(channels_.excluded, (QStringList{db, db + "-wal", db + "-shm", db + "-journal"}));
    // The opening was real: a database file now lies in the temporary folder.
    EXPECT_TRUE(QFile::exists(db));
}

TEST_F(BootstrapTest, TheContainerHoldsTheOverridesInTheirOrder) {
    RecordingFactory factory(channels_, dir_.path());
    auto result = run(factory);
    // The full list of start-up's overrides; those of services not built yet are not there.
    struct Override {
        const char* name;
        // False keeps a name in the list at its place without expecting it in the container.
        bool built;
    };
    // The comparison is by order as well as by name, so a new override belongs at the position
    // where start-up adds it. Of the 29 names only updaterProvider is marked false, which leaves
    // 28 to expect.
    const std::vector<Override> all = {
        {"hostChannelsProvider", true},  // the host's channels, which no single step builds
        {"updaterProvider", false},
        {"sharedPreferencesProvider", true},
        {"l10nProvider", true},
        {"themePreferenceProvider", true},
        {"reduceTransparencyProvider", true},
        {"webOriginProvider", true},
        {"tokenVaultProvider", true},
        {"apiClientProvider", true},
        {"sessionHooksProvider", true},
        {"pdfSettingsRepositoryProvider", true},
        {"modalOpenerProvider", true},
        {"pushGatewayProvider", true},
        {"localNotifierProvider", true},
        {"pushClientProvider", true},
        {"desktopNoticesEnabledProvider", true},
        {"pushPlatformProvider", true},
        {"pushToggleProvider", true},
        {"pushDeniedProvider", true},
        {"openOsSettingsProvider", true},
        {"sharedActionProvider", true},
        {"realtimeListenersProvider", true},
        {"databaseProvider", true},
        {"onlineMonitorProvider", true},
        {"queryClientProvider", true},
        {"outboxProvider", true},
        {"osLocaleSyncProvider", true},
        {"socialSignInProvider", true},
        {"outboxEditorsProvider", true},
    };
    QStringList expected;
    for (const auto& o : all) {
        if (o.built) {
            expected.append(o.name);
        }
    }
    ProviderContainer& container = result->container();
    EXPECT_EQ(container.overrideNames(), expected);
    // The services are the ones the steps made, wired to each other.
    EXPECT_EQ(*container.read(platform::webOriginProvider), "http://127.0.0.1:9");
    // Compares addresses: the container must hand out this very object and not another set of
    // channels.
    EXPECT_EQ(container.read(platform::hostChannelsProvider).get(), &channels_);
    // The client has to use the same vault as the rest of the application, or a token stored in
    // one place would be missing in the other.
    EXPECT_EQ(&container.read(data::apiClientProvider)->tokens,
              container.read(auth::tokenVaultProvider).get());
    EXPECT_EQ(container.read(data::apiClientProvider)->config.baseUrl, "http://127.0.0.1:9");
    // The API object is not overridden; its provider makes it from the client that is, so reading
    // it must work here and fails in a container without the client.
    EXPECT_FALSE(container.isOverridden(data::apiProvider));
    EXPECT_NO_THROW(container.read(data::apiProvider));
    EXPECT_NO_THROW(container.read(auth::pendingInviteProvider));
    // This build offers no social sign-in.
    EXPECT_FALSE(container.read(auth::socialSignInProvider)->google);
    EXPECT_FALSE(container.read(auth::socialSignInProvider)->apple);
    // The first start with no earlier stores marks the import done.
    EXPECT_EQ(container.read(platform::sharedPreferencesProvider)->getInt(QStringLiteral("migratedFromRn")),
              1);

    // The session hooks reach the statement settings: signing out clears them.
    auto settings = container.read(statement::pdfSettingsRepositoryProvider);
    // Start-up creates the repository but does not load the settings.
    EXPECT_FALSE(settings->loaded());
    test::runTask(container.read(auth::sessionHooksProvider)->clearPdfCache());
    // Clearing counts as loading: the repository now holds the defaults.
    EXPECT_TRUE(settings->loaded());
    EXPECT_EQ(settings->current(), statement::PdfSettings::defaults());

    // An invitation sent or shared reaches the notification prompt as start-up bound it.
    const std::shared_ptr<push::SharedAction> prompt = container.read(push::sharedActionProvider);
    // The function is replaced inside the shared object after start-up, so the count reaches 1
    // only if the invite sheet's action leads to that same object.
    int sharedActions = 0;
    *prompt = [&sharedActions] { ++sharedActions; };
    const invite::InviteSheetDeps inviteDeps = invite::inviteSheetDeps(container);
    ASSERT_TRUE(inviteDeps.sharedAction);
    inviteDeps.sharedAction();
    EXPECT_EQ(sharedActions, 1);
}

TEST_F(BootstrapTest, StartStartsTheListenersAndBootsTheSessionOnce) {
    RecordingFactory factory(channels_, dir_.path());
    auto result = run(factory);
    ProviderContainer& container = result->container();
    result->start();
    // A second start must be tolerated, with the listeners running and the session still reaching
    // guest.
    result->start();
    EXPECT_TRUE(container.read(app::syncCoordinatorProvider)->isStarted());
    auto session = container.read(auth::sessionProvider);
    // Nothing stored: the session boots to guest.
    ASSERT_TRUE(test::waitUntil([&] { return session->current().status == api::SessionStatus::guest; }));
}

TEST_F(BootstrapTest, TheUsersLanguageFollowsTheApplicationsOnTheServer) {
    // Declared before the application's objects, so the server is still there while they are torn
    // down.
    test::ServerProcess server;
    server.start();
    RecordingFactory factory(channels_, dir_.path(), server.origin());
    auto result = run(factory);
    result->start();
    auto session = result->container().read(auth::sessionProvider);
    // The session boots in the background after start(), so registering waits until it has settled
    // as guest.
    ASSERT_TRUE(test::waitUntil([&] { return session->current().status == api::SessionStatus::guest; }));
    // The account is registered with "en", so a "de" on the user later can only come from the
    // language switch.
    test::runTask(session->registerAccount(api::RegisterInput(
        api::RegisterInput::Fields{"Language Tester", "language@example.test", "long enough", "en", {}})));
    ASSERT_EQ(session->current().status, api::SessionStatus::authed);

    ASSERT_TRUE(test::runTask(result->container().read(l10n::l10nProvider)->setLocale("de")));
    // The switch returns before the account has necessarily followed, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return session->current().user->locale() == "de"; }));
}

TEST_F(BootstrapTest, AFailingStepEndsStartUpWithItsError) {
    for (const QString step : {"loadPreferences", "createDatabase", "createSecureStorage",
                               "createL10nController", "createQueryClient", "createOutbox"}) {
        // A fresh folder for each round, so no database file from an earlier failure is found by
        // the next one.
        QTemporaryDir dir;
        RecordingFactory factory(channels_, dir.path());
        factory.failAt = step;
        try {
            run(factory);
            // Reached only if start-up went through in spite of the failing step.
            ADD_FAILURE() << "no failure at " << step.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), step + " failed");
        }
        // Looks at the log after the failing step. Other loads may still be noted after
        // "loadPreferences", as they start together, so the check is for createOutbox, the last
        // step, and not for an empty rest.
        EXPECT_FALSE(factory.log.mid(factory.log.indexOf(step) + 1).contains("createOutbox"))
            << step.toStdString();
    }
}

TEST_F(BootstrapTest, TheLanguageComesFromTheSystemAndServiceRequestsFollowIt) {
    RecordingFactory factory(channels_, dir_.path());
    // fr-FR is passed over, ku-Arab-IQ matches the Sorani catalog "ckb", and de-DE is not needed
    // any more. The script part matters, as the result is a right-to-left language.
    factory.osLocales = {"fr-FR", "ku-Arab-IQ", "de-DE"};
    auto result = run(factory);
    ProviderContainer& container = result->container();
    auto controller = container.read(l10n::l10nProvider);
    EXPECT_EQ(controller->code(), "ckb");
    EXPECT_TRUE(controller->isRtl());
    EXPECT_EQ(controller->strings().categoriesGeneral(), QString::fromUtf8("گشتی"));
    // The client carries the same language as the controller from start-up on, and follows it
    // again after the switch to "de" below.
    EXPECT_EQ(container.read(data::apiClientProvider)->language, "ckb");
    // Nothing is stored until the user chooses.
    EXPECT_FALSE(
        container.read(platform::sharedPreferencesProvider)->getString("@tobrix:locale").has_value());

    // Choosing a language is what stores it; the language found at start-up was only used.
    EXPECT_TRUE(test::runTask(controller->setLocale("de")));
    EXPECT_EQ(container.read(data::apiClientProvider)->language, "de");
    EXPECT_EQ(container.read(platform::sharedPreferencesProvider)->getString("@tobrix:locale"), "de");
    // The choice is handed to the system's side, for the next start.
    EXPECT_TRUE(test::waitUntil([&] {
        return container.read(platform::sharedPreferencesProvider)->getString(app::kOsLocaleWrittenKey) ==
               "de";
    }));
    EXPECT_NE(container.read(app::osLocaleSyncProvider), nullptr);
}

TEST_F(BootstrapTest, AHostThatAnswersNothingChangesNothing) {
    channels_.answer = false;
    RecordingFactory factory(channels_, dir_.path());
    auto result = run(factory);
    ASSERT_TRUE(result);
    // Both calls were made once and refused, and start-up still finished. A retry or a further
    // host call would show up in this list.
    EXPECT_EQ(channels_.calls,
              (QStringList{"tobrix/a11y reduceTransparency", "com.tobrix.wallet/backup excludeFromBackup"}));
    EXPECT_FALSE(result->container().read(ui::reduceTransparencyProvider)->reduced());
}

TEST_F(BootstrapTest, ReduceTransparencyFollowsTheHostFromStartUpOn) {
    // Set before start-up, because the flag is asked for while the controller is being created.
    channels_.reduceTransparency = true;
    RecordingFactory factory(channels_, dir_.path());
    auto result = run(factory);
    auto controller = result->container().read(ui::reduceTransparencyProvider);
    EXPECT_TRUE(controller->systemFlag());
    // Plays the host reporting a change on its own. The controller is expected to have taken it
    // over by the time this returns.
    channels_.deliverIncoming(platform::kA11yChannel, "reduceTransparencyChanged", false);
    EXPECT_FALSE(controller->systemFlag());
    // The user's switch lands in the application's preferences store.
    test::runTask(controller->setUser(true));
    EXPECT_EQ(
        result->container().read(platform::sharedPreferencesProvider)->getBool("@tobrix:reduceTransparency"),
        true);
    // Storing the transparency switch leaves the theme preference at following the system.
    EXPECT_EQ(result->container().read(ui::themePreferenceProvider)->preference(),
              ui::ThemePreference::system);
}

TEST(BootstrapProvidersTest, ProvidersOnlyStartUpFillsNameTheirServiceWithoutIt) {
    // Reads the provider in a new container without overrides and returns the error's text. "no
    // failure" makes a provider that unexpectedly works show up in the comparison.
    auto failureOf = [](auto& provider) -> std::string {
        ProviderContainer container;
        try {
            container.read(provider);
        } catch (const platform::ProviderStateError& e) {
            return e.what();
        }
        return "no failure";
    };
    const std::string suffix = " is created by bootstrap() and must be overridden";
    EXPECT_EQ(failureOf(data::apiClientProvider), "ApiClient" + suffix);
    EXPECT_EQ(failureOf(data::apiProvider), "ApiClient" + suffix);  // it reads the client
    EXPECT_EQ(failureOf(auth::tokenVaultProvider), "TokenVault" + suffix);
    EXPECT_EQ(failureOf(platform::sharedPreferencesProvider), "PreferencesStore" + suffix);
    // The message names the store and not the invitation, because the provider fails on the
    // preferences it reads.
    EXPECT_EQ(failureOf(auth::pendingInviteProvider), "PreferencesStore" + suffix);
    ProviderContainer container;
    // These two have defaults of their own and do not fail: hooks that do nothing, and the
    // platform's service origin.
    EXPECT_NE(dynamic_cast<data::NoopSessionHooks*>(container.read(auth::sessionHooksProvider).get()),
              nullptr);
    EXPECT_EQ(*container.read(platform::webOriginProvider), platform::serviceOrigin());
}

// The window and the reported lines belong to the fixture, so they outlive the AppRun in the test
// body that writes to them.
class AppRunTest : public ::testing::Test {
  protected:
    QTemporaryDir dir_;
    FakeChannels channels_;
    QMainWindow window_;
    QStringList lines_;
};

TEST_F(AppRunTest, AFailedStartUpShowsWhyAndSaysItOnce) {
    auto factory = std::make_unique<RecordingFactory>(channels_, dir_.path());
    // Has to be set here, since the factory moves into the run on the next line and is no longer
    // reachable afterwards.
    factory->failAt = "openDatabaseFile";
    app::AppRun run(window_, std::move(factory), [this](const QString& line) { lines_.append(line); });
    run.start();
    ASSERT_TRUE(test::waitUntil([&] { return run.failed(); }));
    // A failed start still shows the window, with the reason in place of the application.
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(window_.centralWidget()->objectName(), "startupFailure");
    auto* reason = window_.findChild<QLabel*>("startupFailureReason");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), "openDatabaseFile failed");
    // Plain text, so markup characters in an error's message are shown as they are.
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_EQ(lines_, QStringList{"tobrix-wallet: start-up failed: openDatabaseFile failed"});
    // Stays null after a failure, so it can serve as the sign of success in the tests below.
    EXPECT_EQ(run.bootstrap(), nullptr);
}

TEST_F(AppRunTest, ASuccessfulStartUpShowsTheRootView) {
    app::AppRun run(window_, std::make_unique<RecordingFactory>(channels_, dir_.path()),
                    [this](const QString& line) { lines_.append(line); });
    run.start();
    // Start-up runs in the event loop after start() has returned, and a bootstrap that is present
    // marks its success.
    ASSERT_TRUE(test::waitUntil([&] { return run.bootstrap() != nullptr; }));
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(window_.centralWidget()->objectName(), "appRoot");
    EXPECT_EQ(window_.windowTitle(), "Tobrix Wallet");
    EXPECT_TRUE(lines_.isEmpty());
    EXPECT_FALSE(run.failed());
}

TEST_F(AppRunTest, TheGlassRendererIsPreparedBeforeTheWindowAndItsFailureIsSwallowed) {
    int calls = 0;
    // Begins as true, so the check below passes only if the hook really ran while the window was
    // still hidden.
    bool visibleAtCall = true;
    // The co_return after the throw makes this lambda a coroutine. Without it the error would
    // leave the call directly instead of arriving through the awaited task.
    ui::setGlassRendererInit([&]() -> QCoro::Task<void> {
        ++calls;
        visibleAtCall = window_.isVisible();
        throw std::runtime_error("no glass here");
        co_return;
    });
    app::AppRun run(window_, std::make_unique<RecordingFactory>(channels_, dir_.path()),
                    [this](const QString& line) { lines_.append(line); });
    run.start();
    // Waits for either outcome, so a failed start-up ends the wait at once instead of running into
    // the time limit.
    const bool started = test::waitUntil([&] { return run.bootstrap() != nullptr || run.failed(); });
    // The hook is global and refers to locals of this test, so it is removed before an assertion
    // can leave the function.
    ui::setGlassRendererInit({});
    ASSERT_TRUE(started);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(visibleAtCall);
    EXPECT_FALSE(run.failed());
    EXPECT_EQ(window_.centralWidget()->objectName(), "appRoot");
    EXPECT_TRUE(lines_.isEmpty());
}

TEST_F(AppRunTest, TheWindowFollowsTheLanguage) {
    app::AppRun run(window_, std::make_unique<RecordingFactory>(channels_, dir_.path()));
    run.start();
    ASSERT_TRUE(test::waitUntil([&] { return run.bootstrap() != nullptr; }));
    EXPECT_EQ(window_.windowTitle(), "Tobrix Wallet");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    auto controller = run.bootstrap()->container().read(l10n::l10nProvider);
    ASSERT_TRUE(test::runTask(controller->setLocale("ar")));
    // Arabic turns the whole application's direction and the window takes it over, without a
    // restart.
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(window_.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(window_.windowTitle(), "Tobrix Wallet");  // the same name in every language
    // Qt's own dialog buttons speak the language too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("إلغاء"));

    // Direction and translations belong to the whole process, so going back to English also
    // restores them for tests that run later.
    ASSERT_TRUE(test::runTask(controller->setLocale("en")));
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

}  // namespace
