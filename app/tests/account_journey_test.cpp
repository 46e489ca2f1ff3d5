// The first and last steps of an account in the running application, against the stand-in
// server: a registration through the browser sign-in and the setup wizard, and a first start on
// a device where the earlier generation left a session with paused creations.

#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include "api/src/tobrix_api.h"
#include "app/src/app_providers.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/tests/journey_fixture.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/providers.h"
#include "data/tests/server_account.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/auth/src/state/social_sign_in.h"
#include "features/auth/src/ui/social_area.h"
#include "features/migration/src/state/legacy_rn_storage.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/widgets/small_components.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// A browser that signs in on the stand-in provider's page as the given person: it reads the form,
// continues, and follows the redirect back to the application's loopback address.
QCoro::Task<> signInAs(QUrl authorize, QString email, QString name) {
    // Declared before the three replies, so it is destroyed after them. Each reply is also a child
    // of the manager, and this order lets the unique_ptr delete it first instead of both deleting
    // it.
    QNetworkAccessManager network;
    // Redirects must not be followed automatically, because the Location header of the answer to
    // the form is read by hand below.
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> page(network.get(QNetworkRequest(authorize)));
    QNetworkReply* pageReply = page.get();
    co_await pageReply;

    // The form starts from the query of the authorise address, so the parameters the application
    // sent go back unchanged beside the three new fields. The page's HTML is not parsed.
    QUrlQuery form(authorize);
    form.addQueryItem(QStringLiteral("email"), email);
    form.addQueryItem(QStringLiteral("name"), name);
    form.addQueryItem(QStringLiteral("decision"), QStringLiteral("continue"));
    // The parameters travel in the body, so the address is posted to without its query.
    QNetworkRequest post(authorize.adjusted(QUrl::RemoveQuery));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Full encoding leaves only ASCII, so toLatin1() loses nothing: "Gia Browser" is sent as
    // "Gia%20Browser".
    std::unique_ptr<QNetworkReply> decision(network.post(post, form.query(QUrl::FullyEncoded).toLatin1()));
    QNetworkReply* decisionReply = decision.get();
    co_await decisionReply;
    const QUrl back(QString::fromLatin1(decision->rawHeader("Location")));

    // This request delivers the provider's answer to the application's listener. Awaiting it keeps
    // the manager and the reply alive until the listener has responded.
    std::unique_ptr<QNetworkReply> done(network.get(QNetworkRequest(back)));
    QNetworkReply* doneReply = done.get();
    co_await doneReply;
}

// The journeys' services, with Google's sign-in switched on against the stand-in provider and,
// where given, a folder of the earlier generation's stores.
class AccountFactory final : public app::ServiceFactory {
  public:
    // The services that must stay off the real system are forwarded to inner_. A method not
    // overridden here runs the ServiceFactory version, even if JourneyFactory replaces it, so a
    // new override there needs a forward here too.
    AccountFactory(platform::HostChannels& host, const QString& origin, QString folder,
                   std::shared_ptr<platform::SecureStorage> keychain, QString legacy = {})
        : ServiceFactory(host, origin),
          inner_(host, origin, folder, std::move(keychain)),
          legacy_(std::move(legacy)),
          origin_(origin) {}

    QCoro::Task<std::shared_ptr<platform::PreferencesStore>> loadPreferences() override {
        return inner_.loadPreferences();
    }
    std::shared_ptr<platform::SecureStorage> createSecureStorage() override {
        return inner_.createSecureStorage();
    }
    QCoro::Task<QString> databaseFile() override { return inner_.databaseFile(); }
    QCoro::Task<> excludeDatabaseFromBackup(QString path) override {
        return inner_.excludeDatabaseFromBackup(path);
    }
    std::shared_ptr<data::NetworkLink> networkLink() override { return inner_.networkLink(); }
    data::Probe reachabilityProbe(const api::ApiConfig& config) override {
        return inner_.reachabilityProbe(config);
    }
    QStringList osPreferredLocales() override { return inner_.osPreferredLocales(); }

    std::shared_ptr<migration::LegacyRnStorage> createLegacyStorage() override {
        // The registration test passes no folder and gets the storage with nothing to import; the
        // import test passes a prepared one.
        if (legacy_.isEmpty()) {
            return std::make_shared<migration::NoLegacyRnStorage>();
        }
        return std::make_shared<migration::DirectoryLegacyRnStorage>(legacy_);
    }
    std::shared_ptr<auth::SocialSignIn> createSocialSignIn() override {
        // The client id must equal the one given to the server with --oauth-client-id, and both
        // endpoints lie on that same server.
        auth::LoopbackGoogleSignIn::Settings settings{
            QStringLiteral("journey-client"), QUrl(origin_ + QStringLiteral("/oauth/authorize")),
            QUrl(origin_ + QStringLiteral("/oauth/token")), auth::LoopbackGoogleSignIn::kWaitMs};
        auto social = std::make_shared<auth::SocialSignIn>();
        social->google = std::make_shared<auth::LoopbackGoogleSignIn>(
            settings,
            [](const QUrl& address) {
                // The sign-in runs as a task of its own so that this callback can return at once,
                // as opening a real browser does. Waiting here would block the event loop that
                // both the listener and the requests depend on.
                core::spawn(
                    signInAs(address, QStringLiteral("gia@example.org"), QStringLiteral("Gia Browser")),
                    QStringLiteral("browser"));
                return true;
            },
            nullptr, *QRandomGenerator::global(), core::QtTimerFactory::instance());
        return social;
    }

  private:
    JourneyFactory inner_;
    QString legacy_;
    QString origin_;
};

// ASSERT_TRUE returns from this helper only: a file that cannot be opened marks the test as
// failed, but the test body goes on. The bytes are flushed when the QFile closes at the end of the
// scope.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

TEST(AccountJourneyTest, TheBrowserSignInRegistersAndTheWizardLeadsToTheDashboard) {
    // Order matters here: locals are destroyed in reverse, so the run ends first, while its
    // window, host, folder and server still exist.
    test::ServerProcess server;
    server.start({QStringLiteral("--oauth-client-id"), QStringLiteral("journey-client")});
    QTemporaryDir folder;
    SilentHost host;
    QMainWindow window;
    window.resize(900, 760);
    window.show();
    app::AppRun run(window,
                    std::make_unique<AccountFactory>(host, server.origin(), folder.path(),
                                                     std::make_shared<platform::MemorySecureStorage>()));
    run.start();

    ASSERT_TRUE(waitForScreen(window, "login"));
    shownScreen(window, "login")
        ->findChild<QWidget*>("login-to-register")
        ->findChild<ui::TapTarget*>()
        ->activate();
    ASSERT_TRUE(waitForScreen(window, "register"));
    auto* area = shownScreen(window, "register")->findChild<auth::SocialAuthArea*>();
    ASSERT_NE(area, nullptr);
    // The screen can be shown before its buttons are made, so the test waits for them before using
    // the pointer.
    ASSERT_TRUE(test::waitUntil([&] { return area->buttons() != nullptr; }));
    area->buttons()->button(auth::SocialProvider::google)->activate();

    // A new account: the wizard, with the name and currencies saved on the server.
    ASSERT_TRUE(waitForScreen(window, "setup"));
    auto* setup = qobject_cast<setup::SetupScreen*>(shownScreen(window, "setup"));
    ASSERT_NE(setup, nullptr);
    // Waits for the step's content and for the flow to be idle: reached("currency") needs the
    // object name "setup-step-currency" and busy to be false. Without the idle check the next
    // press could land while the flow is still working.
    const auto reached = [setup](const char* step) {
        return test::waitUntil(
            [&] {
                return setup->stepContent()->objectName() ==
                           QLatin1String("setup-step-") + QLatin1String(step) &&
                       !setup->flow().state().busy;
            },
            std::chrono::seconds(20));
    };
    setup->continueButton()->button()->activate();
    ASSERT_TRUE(reached("currency"));
    setup->continueButton()->button()->activate();
    ASSERT_TRUE(reached("profile"));
    // The name typed on the provider's form has come through the registration into the wizard.
    EXPECT_EQ(setup->nameField()->text(), "Gia Browser");
    // Cleared first, because keyClicks() adds to the text already there; the field would otherwise
    // hold both names.
    setup->nameField()->setText(QString());
    QTest::keyClicks(setup->nameField()->editor(), "Gia Rivers");
    setup->continueButton()->button()->activate();
    ASSERT_TRUE(reached("start"));
    setup->laterButton()->activate();
    ASSERT_TRUE(waitForScreen(window, "dashboard"));

    // The service learns that the setup is done.
    api::TobrixApi* api = run.bootstrap()->container().read(data::apiProvider).get();
    // The dashboard can appear before the server has recorded the end of the setup, so the account
    // is polled until the mark is there.
    ASSERT_TRUE(test::waitUntil([&] { return test::runTask(api->me()).onboardedAt().has_value(); }));
    // Fetched again after the wait, so the checks below see the account with the setup recorded.
    const api::AuthUser user = test::runTask(api->me());
    EXPECT_EQ(user.email(), "gia@example.org");
    EXPECT_TRUE(user.googleLinked());
    EXPECT_FALSE(user.hasPassword());
    // The name typed in the wizard has replaced the provider's "Gia Browser". The currency step
    // was accepted as offered, so the next check asks only that something was saved.
    EXPECT_EQ(user.name(), std::optional<QString>("Gia Rivers"));
    EXPECT_FALSE(user.currencies().isEmpty());
}

TEST(AccountJourneyTest, TheEarlierGenerationsSessionStartsSignedInAndItsCreationsReachTheServerOnce) {
    test::ServerProcess server;
    server.start();
    // Ivy's account is made directly on the server, and her own API handle later checks the result
    // independently of the application.
    auto ivy = data::testsupport::signUp(server.origin(), QStringLiteral("Ivy"));
    QTemporaryDir legacy;
    QTemporaryDir folder;

    core::Json secure = core::Json::object();
    secure["tobrix.access"] = ivy->tokens.accessToken()->toStdString();
    secure["tobrix.refresh"] = ivy->tokens.refreshToken()->toStdString();
    writeFile(legacy.filePath("secure.json"), core::writeJson(secure));
    // Chosen here so the test can check at the end that the group reached the server under the id
    // it had on the device.
    const QString groupId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Two paused creations of different shape: the group carries an id and a submission time, the
    // friend neither. arg() puts the group id in place of %1.
    const core::Json mutations = core::Json::parse(
        QStringLiteral(
            R"([{"mutationKey":["createGroup"],"state":{"isPaused":true,"submittedAt":1700000000000,)"
            R"("variables":{"id":"%1","name":"Imported trip","type":"trip","currency":"EUR"}}},)"
            R"({"mutationKey":["addFriend"],"state":{"isPaused":true,"variables":{"name":"Imported Pat"}}}])")
            .arg(groupId)
            .toStdString());
    core::Json rq = core::Json::object();
    rq["clientState"]["mutations"] = mutations;
    core::Json storage = core::Json::object();
    // The user and the cache are JSON texts stored as strings inside the outer JSON, so they are
    // encoded twice, while the theme is a bare string.
    storage["tobrix.user"] = core::writeJson(ivy->user->toJson()).toStdString();
    storage["tobrix.rq-cache"] = rq.dump();
    storage["@tobrix:theme"] = "dark";
    writeFile(legacy.filePath("storage.json"), core::writeJson(storage));

    SilentHost host;
    // The keychain and the folder outlive both rounds, so the second start finds the database and
    // tokens the first one left. The window and the run are new each time.
    auto keychain = std::make_shared<platform::MemorySecureStorage>();
    for (int start = 0; start < 2; ++start) {
        QMainWindow window;
        window.resize(900, 760);
        window.show();
        app::AppRun run(window, std::make_unique<AccountFactory>(host, server.origin(), folder.path(),
                                                                 keychain, legacy.path()));
        run.start();
        // Signed in at once, and the setup counts as done.
        ASSERT_TRUE(waitForScreen(window, "dashboard"));
        EXPECT_EQ(shownScreen(window, "setup"), nullptr);
        // In the first round this waits for the imported creations to be sent; in the second it
        // can pass at once, since they are already on the server.
        ASSERT_TRUE(test::waitUntil([&] {
            return test::runTask(ivy->api->groups()).size() == 1 &&
                   test::runTask(ivy->api->friends()).friends().size() == 1;
        }));
        // The condition is never true, so this simply lets the application run for 300 ms, time
        // for a repeated creation to reach the server before the final count. The false result is
        // expected and ignored.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    const auto groups = test::runTask(ivy->api->groups());
    // Stops the test on a wrong count, so the index below is never out of range. One group after
    // two starts shows that it was sent once.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].id(), groupId);
    EXPECT_EQ(groups[0].name(), "Imported trip");
    const auto friends = test::runTask(ivy->api->friends()).friends();
    ASSERT_EQ(friends.size(), 1);
    EXPECT_EQ(friends[0].name(), "Imported Pat");
    // The earlier tokens are forgotten; the theme came along.
    QFile secureFile(legacy.filePath("secure.json"));
    // The file must still exist: the import is expected to leave an empty object behind, with both
    // token keys gone, not to delete the file.
    ASSERT_TRUE(secureFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(core::parseJson(secureFile.readAll())->size(), 0u);
}
