/*
 * Runs the catalog repository against a server process and a database file, to check how
 * downloaded catalogs combine with the shipped ones. The fixture puts German and French catalogs
 * into the server's data folder, starts the server and builds the API objects on its origin.
 * Repositories built within one test share the database, which is what carries downloaded texts
 * from one to the next. An empty result of refresh stands for nothing new, whether the version
 * matches or the service cannot be reached.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "api/src/api_client.h"
#include "api/src/messages_remote.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/catalog_store.h"
#include "l10n/src/catalog/catalog_repository.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "testing/utf8.h"

using namespace tobrix;

namespace {

using tobrix::test::u;

// A failed ASSERT_TRUE here leaves only this function: the test is marked as failed but goes on.
// The file is closed on return, so the text is written out by then.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The catalog repository as the application builds it: the real database store and the service
// through the facade, against the stand-in server serving catalogs from its data folder.
class CatalogRepositoryServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        catalogs_ = QDir(server_.dataDir()).filePath(QStringLiteral("catalogs"));
        ASSERT_TRUE(QDir().mkpath(catalogs_));
        // German replaces one of the two shipped texts and lacks the other; French is not shipped
        // at all.
        writeFile(catalogs_ + "/de.json", R"({"common": {"close": "Zumachen"}})");
        writeFile(catalogs_ + "/fr.json", R"({"common": {"close": "Fermer"}})");
        server_.start();
        client_ = std::make_unique<api::ApiClient>(api::ApiConfig{server_.origin()}, tokens_);
        api_ = std::make_unique<api::TobrixApi>(*client_);
    }

    std::unique_ptr<l10n::CatalogRepository> repository() {
        // Built anew at each call, over the same database but with whatever api_ is current.
        const QMap<QString, l10n::MessageCatalog> shipped{
            {"en", l10n::MessageCatalog({{"common.close", "Close"}, {"common.save", "Save"}})},
            {"de", l10n::MessageCatalog({{"common.close", u("Schließen")}, {"common.save", "Speichern"}})}};
        return std::make_unique<l10n::CatalogRepository>(shipped,
                                                         std::make_unique<data::DriftCatalogStore>(db_),
                                                         std::make_unique<api::ApiMessagesRemote>(*api_));
    }

    test::ServerProcess server_;
    QString catalogs_;
    QTemporaryDir dir_;
    // Declared after dir_, which its path comes from, and so destroyed before the folder is
    // removed.
    data::TobrixDatabase db_{dir_.filePath(QStringLiteral("tobrix.sqlite"))};
    api::MemoryTokenStore tokens_;
    std::unique_ptr<api::ApiClient> client_;
    std::unique_ptr<api::TobrixApi> api_;
};

TEST_F(CatalogRepositoryServerTest, DownloadedCatalogsOverlayTheShippedOnesAndServeTheNextStart) {
    auto first = repository();
    const auto fresh = test::runTask(first->refresh());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(*fresh->catalogOf("de").find("common.close"), u("Zumachen"));
    // The download has no common.save, so the shipped text shows through.
    EXPECT_EQ(*fresh->catalogOf("de").find("common.save"), u("Speichern"));
    EXPECT_EQ(*fresh->catalogOf("fr").find("common.close"), u("Fermer"));
    EXPECT_TRUE(fresh->offers("fr"));

    // Nothing new on the service: the version matches and nothing is downloaded again.
    EXPECT_EQ(test::runTask(first->refresh()), std::nullopt);

    // A later start without the service still has the downloaded texts.
    client_ = std::make_unique<api::ApiClient>(api::ApiConfig{QStringLiteral("http://127.0.0.1:9")}, tokens_);
    api_ = std::make_unique<api::TobrixApi>(*client_);
    // This repository has downloaded nothing itself, so the French text below can only come from
    // the database.
    auto offline = repository();
    const l10n::CatalogSnapshot cached = test::runTask(offline->loadCached());
    EXPECT_EQ(*cached.catalogOf("fr").find("common.close"), u("Fermer"));
    EXPECT_TRUE(cached.offers("fr"));
    EXPECT_EQ(test::runTask(offline->refresh()), std::nullopt);
}

TEST_F(CatalogRepositoryServerTest, AChangedCatalogOnTheServiceArrivesWithItsNewVersion) {
    auto repo = repository();
    ASSERT_TRUE(test::runTask(repo->refresh()).has_value());
    // Read through a separate store on the same database, to see what the refresh saved.
    const auto version = test::runTask(data::DriftCatalogStore(db_).readVersion());
    ASSERT_TRUE(version.has_value());

    // Changes one catalog while the server runs; the next refresh has to notice it without a
    // restart.
    writeFile(catalogs_ + "/de.json", R"({"common": {"close": "Zu"}})");
    const auto changed = test::runTask(repo->refresh());
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed->catalogOf("de").find("common.close"), u("Zu"));
    EXPECT_NE(test::runTask(data::DriftCatalogStore(db_).readVersion()), version);
}

}  // namespace
