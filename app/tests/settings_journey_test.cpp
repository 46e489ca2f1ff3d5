// The account screens in the running application against the stand-in server: sign in, open the
// settings, go on to the profile, change the name there, come back, pick another main currency and
// sign out.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "api/src/api_client.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/root/app_shell.h"
#include "app/src/routes/route_table.h"
#include "app/tests/journey_fixture.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/profile/public/profile_screen.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/nav/adaptive_shell.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// Waits until a widget with this name is visible and returns it. Hidden widgets of the same name
// are passed over, since a name may occur more than once in the tree. If none shows up in time,
// the result is null and a failure is recorded without ending the test.
template <typename T = QWidget>
T* shownNamed(QWidget* root, const QString& name) {
    T* shown = nullptr;
    test::waitUntil([&] {
        for (T* found : root->findChildren<T*>(name)) {
            if (found->isVisible()) {
                shown = found;
                return true;
            }
        }
        return false;
    });
    EXPECT_NE(shown, nullptr) << name.toStdString();
    return shown;
}

}  // namespace

// Uses two clients of one account: the application, driven through its widgets, and a separate API
// client that prepares the account and later reads back what the server stored. Checks through the
// second client show that a change was really sent, not just displayed.
TEST(SettingsJourneyTest, SettingsProfileNameCurrencyAndSignOut) {
    test::ServerProcess server;
    server.start();
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
    api::TobrixApi api(client);
    const api::AuthResponse account = test::runTask(api.registerAccount(api::RegisterInput(
        {.name = "Bea", .email = "bea@example.org", .password = "correct horse", .locale = "en"})));
    // These tokens serve only the test's own client, whose later calls act for the account. The
    // application does not share this store and signs in through its form.
    test::runTask(tokens.setTokens(account.accessToken(), account.refreshToken()));
    // The order matters: the first currency is the main one, so the account starts with EUR and
    // the switch to USD further down is a real change.
    test::runTask(api.updateCurrencies({"EUR", "USD"}));

    QTemporaryDir folder;
    SilentHost host;
    QMainWindow window;
    app::AppRun run(window, std::make_unique<JourneyFactory>(host, server.origin(), folder.path()));
    run.start();
    ASSERT_TRUE(waitForScreen(window, "login"));
    typeSignIn(window, "bea@example.org", "correct horse");
    // Sign-in may lead to the setup or straight to the dashboard, so either one ends the wait and
    // the branch below deals with the setup.
    ASSERT_TRUE(test::waitUntil([&] {
        return shownScreen(window, "setup") != nullptr || shownScreen(window, "dashboard") != nullptr;
    }));
    if (shownScreen(window, "setup") != nullptr) {
        ASSERT_TRUE(test::journey::finishSetupLater(window));
        ASSERT_TRUE(waitForScreen(window, "dashboard"));
        // The wizard kept its suggested currencies: the two this journey works with again.
        test::runTask(api.updateCurrencies({"EUR", "USD"}));
        // The currencies were changed behind the application's back, so its session has to fetch
        // the user again before the settings are opened.
        test::runTask(run.bootstrap()->container().read(auth::sessionProvider)->refreshUser());
    }

    window.resize(1280, 900);
    platform::Router& router = run.bootstrap()->container().read(app::routerProvider)->router();
    router.push("/settings");
    ASSERT_TRUE(waitForScreen(window, "settings"));
    QWidget* settings = shownScreen(window, "settings");
    shownNamed<ui::ListRow>(settings, "settings-profile")->activate();
    ASSERT_TRUE(waitForScreen(window, "profile"));
    auto* profile = qobject_cast<profile::ProfileScreen*>(shownScreen(window, "profile"));
    ASSERT_NE(profile, nullptr);
    // Selecting everything first makes the typed text replace "Bea" instead of being added to it.
    profile->nameField()->lineEdit()->selectAll();
    QTest::keyClicks(profile->nameField()->lineEdit(), "Bea Costa");
    auto* save = shownNamed<ui::SubmitButton>(profile, "profile-name-save");
    // The button becomes active only some time after the typing, and activating it before that
    // would not be a valid save.
    ASSERT_TRUE(test::waitUntil([&] { return save->button()->isButtonActive(); }));
    save->button()->activate();
    // Asks the server repeatedly until the new name arrives, which also makes sure the save has
    // finished before the page is left.
    ASSERT_TRUE(
        test::waitUntil([&] { return test::runTask(api.me()).name() == QStringLiteral("Bea Costa"); }));

    // Back to the settings: the identity card has the new name, and USD becomes the main currency.
    router.pop();
    ASSERT_TRUE(waitForScreen(window, "settings"));
    // Looked up again after coming back, so the steps below act on the screen that is shown now
    // and not on the earlier pointer.
    settings = shownScreen(window, "settings");
    shownNamed<ui::ListRow>(settings, "settings-category-currencies")->activate();
    shownNamed<ui::ListRow>(settings, "settings-currency-USD")->activate();
    // Choosing USD moves it to the front and keeps EUR behind it: "EUR,USD" becomes "USD,EUR".
    ASSERT_TRUE(
        test::waitUntil([&] { return test::runTask(api.me()).currencies() == QStringLiteral("USD,EUR"); }));

    // A tab moved up is where the shell puts it at once.
    auto primaryIds = [&] {
        // Reads the order from the shell's current configuration on each call, so the same helper
        // serves for the state before and for the polling after the move.
        QStringList ids;
        for (const ui::NavDestination& d : window.findChild<app::AppShell*>()->shell()->config().primary) {
            ids.append(d.id);
        }
        return ids;
    };
    EXPECT_EQ(primaryIds(), (QStringList{"dashboard", "friends", "wallet", "receipts"}));
    shownNamed<ui::ListRow>(settings, "settings-category-navigation")->activate();
    // One step up swaps the wallet tab with its neighbour: from third place, behind friends, to
    // second. The others keep their order.
    shownNamed<ui::TapTarget>(settings, "nav-up-wallet")->activate();
    ASSERT_TRUE(test::waitUntil([&] {
        return primaryIds() == QStringList{"dashboard", "wallet", "friends", "receipts"};
    }));

    // Nothing waits in the outbox, so signing out asks nothing.
    shownNamed<ui::ListRow>(settings, "settings-category-more")->activate();
    // The login screen appearing directly shows that no confirmation stood in between.
    shownNamed<ui::AppButton>(settings, "settings-logout")->activate();
    ASSERT_TRUE(waitForScreen(window, "login"));
}
