/*
 * Runs the PDF settings repository against a real server process and checks that a letterhead and
 * its margins travel with the account. Each Device has its own tokens, preferences and letterhead
 * folder, so two of them share nothing but the service. A device first registers or signs in,
 * which stores its tokens, and then syncs: it fetches the account's user and hands it to the
 * repository, which brings the local store and preferences in line. Every asynchronous call goes
 * through runTask, so the steps of a test run strictly one after another.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "core/src/util/async.h"
#include "features/statement/public/letterhead_store.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "platform/preferences/preferences_store.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using namespace tobrix::statement;
using test::runTask;

namespace {

const QString kPassword = QStringLiteral("correct horse");

// The colour is the only thing that varies, so two colours give two different letterheads and the
// same colour gives the same text.
QString pngDataUri(QColor colour) {
    QImage image(8, 12, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// One installation of the app: its own preferences file and letterhead folder, signed in to the
// stand-in service.
struct Device {
    explicit Device(const QString& origin) {
        client = std::make_unique<api::ApiClient>(api::ApiConfig{origin}, tokens);
        api = std::make_shared<api::TobrixApi>(*client);
        prefs = runTask(platform::JsonPreferencesStore::load(dir.filePath("preferences.json")));
        const QString folder = dir.filePath("documents");
        // The store asks for its folder through a coroutine, so the known path is wrapped in a
        // task that is already finished. The path is captured by value because the local variable
        // is gone once the constructor returns.
        store = std::make_shared<DirectoryLetterheadStore>(
            [folder]() -> QCoro::Task<QString> { return core::ready(folder); });
        repository = std::make_unique<PdfSettingsRepository>(std::make_shared<TobrixPdfSettingsApi>(api),
                                                             store, prefs);
    }
    // Registering already returns a session, so no login follows. Storing its tokens is what lets
    // later calls of this device act for the account.
    void registerAs(const QString& email) {
        const auto session =
            runTask(api->registerAccount(api::RegisterInput({.name = QStringLiteral("Ana"),
                                                             .email = email,
                                                             .password = kPassword,
                                                             .locale = QStringLiteral("en")})));
        runTask(tokens.setTokens(session.accessToken(), session.refreshToken()));
    }
    // Works for accounts made by registerAs, since both use the same password.
    void signIn(const QString& email) {
        const auto session = runTask(api->login(email, kPassword));
        runTask(tokens.setTokens(session.accessToken(), session.refreshToken()));
    }
    // What the session controller does after each sign-in and user refresh.
    api::AuthUser syncNow() {
        // The user is fetched before the sync and returned unchanged, so it does not show what the
        // sync itself sends up. A test that wants to see an upload has to call me() again.
        const api::AuthUser user = runTask(api->me());
        runTask(repository->syncFromServer(user));
        return user;
    }

    // Members are destroyed in reverse order: the repository goes before the store, preferences
    // and client it works with, and the temporary folder goes after them all. Keep that order when
    // adding members.
    QTemporaryDir dir;
    api::MemoryTokenStore tokens;
    std::unique_ptr<api::ApiClient> client;
    std::shared_ptr<api::TobrixApi> api;
    std::shared_ptr<platform::JsonPreferencesStore> prefs;
    std::shared_ptr<DirectoryLetterheadStore> store;
    std::unique_ptr<PdfSettingsRepository> repository;
};

class PdfSettingsServerTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so each one starts its own server, and does
    // so before a Device asks for the origin.
    void SetUp() override { server_.start(); }
    test::ServerProcess server_;
};

TEST_F(PdfSettingsServerTest, ALetterheadSetOnOneDeviceArrivesOnTheOtherThroughItsKey) {
    Device laptop(server_.origin());
    Device desktop(server_.origin());
    laptop.registerAs(QStringLiteral("ana@example.org"));
    desktop.signIn(QStringLiteral("ana@example.org"));
    // Both devices sync once while the account has no letterhead, so one that shows up on the
    // desktop later can only have come through the service.
    laptop.syncNow();
    desktop.syncNow();
    EXPECT_FALSE(desktop.repository->current().background);

    const QString letterhead = pngDataUri(Qt::darkCyan);
    runTask(laptop.repository->setBackground(letterhead));
    // The two values differ from each other and from the default of 22, so swapped or unsent
    // margins would be noticed.
    runTask(laptop.repository->setPadding(30, 24));

    const api::AuthUser user = desktop.syncNow();
    // Stops here when there is no key, so the key comparisons below cannot pass by comparing two
    // missing values.
    ASSERT_TRUE(user.pdfBgKey());
    EXPECT_EQ(desktop.repository->current(), (PdfSettings{30, 24, LetterheadImage::fromDataUri(letterhead)}));
    EXPECT_EQ(runTask(desktop.store->read()), letterhead);
    EXPECT_EQ(desktop.prefs->getString(kBgKeyKey), user.pdfBgKey());
    EXPECT_EQ(desktop.prefs->getString(kBgKeyKey), laptop.prefs->getString(kBgKeyKey));

    // A new letterhead is a new key; removing it reaches the other device as no key.
    const QString next = pngDataUri(Qt::darkRed);
    runTask(laptop.repository->setBackground(next));
    desktop.syncNow();
    EXPECT_EQ(desktop.repository->current().background, LetterheadImage::fromDataUri(next));
    runTask(laptop.repository->removeBackground());
    desktop.syncNow();
    EXPECT_FALSE(desktop.repository->current().background);
    EXPECT_EQ(runTask(desktop.store->read()), std::nullopt);
    EXPECT_FALSE(desktop.prefs->containsKey(kBgKeyKey));
}

TEST_F(PdfSettingsServerTest, TheFirstSignInOnADeviceTakesItsLetterheadAndMarginsToTheAccount) {
    Device device(server_.origin());
    // Left on the device by the earlier app, before anyone signed in.
    const QString letterhead = pngDataUri(Qt::darkGreen);
    // Written straight to the store and the preferences, not through the repository, which already
    // exists by now. The first sync has to find them there.
    runTask(device.store->write(letterhead));
    runTask(device.prefs->setInt(kPadTopKey, 30));
    runTask(device.prefs->setInt(kPadBottomKey, 20));

    device.registerAs(QStringLiteral("ben@example.org"));
    device.syncNow();
    // Asked for again because the user inside syncNow was read before the upload.
    const api::AuthUser user = runTask(device.api->me());
    ASSERT_TRUE(user.pdfBgKey());
    EXPECT_EQ(device.prefs->getString(kBgKeyKey), user.pdfBgKey());
    EXPECT_EQ(user.pdfPadTop(), 30);
    EXPECT_EQ(user.pdfPadBottom(), 20);
    EXPECT_EQ(runTask(device.api->pdfBackground()).background(), letterhead);
    EXPECT_EQ(device.prefs->getBool(kSyncedKey), true);

    // Signing out forgets it all on the device; the account keeps it.
    runTask(device.repository->clear());
    EXPECT_EQ(device.repository->current(), PdfSettings::defaults());
    EXPECT_EQ(runTask(device.store->read()), std::nullopt);
    // The filter keeps every key that contains "pdf.", so a leftover key fails the test even if it
    // is not named here.
    EXPECT_TRUE(device.prefs->keys().filter(QStringLiteral("pdf.")).isEmpty());
    // The next sign-in brings it back from the service.
    device.syncNow();
    EXPECT_EQ(device.repository->current(), (PdfSettings{30, 20, LetterheadImage::fromDataUri(letterhead)}));
}

}  // namespace
