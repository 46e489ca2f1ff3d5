// A superadmin's round in the running application against the stand-in server: sign in, find
// users, sort and filter, read one user's statistics, open the application as that user (whose
// dashboard it is, without the administration), come back, and look at the statistics.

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
#include "app/src/routes/route_table.h"
#include "app/tests/journey_fixture.h"
#include "data/src/online/network_link.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "features/superadmin/src/ui/growth_chart.h"
#include "features/superadmin/src/ui/superadmin_screen.h"
#include "platform/channel/method_channel.h"
#include "platform/preferences/preferences_store.h"
#include "platform/router/router.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/small_components.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// The visible widget of that name; waits a little, since new rows show with the next turn of the
// event loop.
template <typename T = QWidget>
T* named(QWidget* root, const QString& name) {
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

ui::ConfirmDialog* openDialog(QMainWindow& window) {
    ui::ConfirmDialog* found = nullptr;
    test::waitUntil([&] {
        for (auto* d : window.findChildren<ui::ConfirmDialog*>()) {
            if (!d->isClosing()) {
                found = d;
            }
        }
        return found != nullptr;
    });
    return found;
}

}  // namespace

TEST(AdminJourneyTest, SignInFindOpenAsComeBack) {
    test::ServerProcess server;
    server.start({"--demo"});
    {
        // An operator makes a registered account a superadmin from the command line.
        api::MemoryTokenStore tokens;
        api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
        api::TobrixApi api(client);
        test::runTask(api.registerAccount(api::RegisterInput(
            {.name = "Ana Admin", .email = "ana@example.org", .password = "correct horse", .locale = "en"})));
    }
    server.stop();
    server.start({"--demo", "--grant-superadmin", "ana@example.org"});

    QTemporaryDir folder;
    SilentHost host;
    QMainWindow window;
    app::AppRun run(window, std::make_unique<JourneyFactory>(host, server.origin(), folder.path()));
    run.start();
    ASSERT_TRUE(waitForScreen(window, "login"));
    typeSignIn(window, "ana@example.org", "correct horse");
    ASSERT_TRUE(test::waitUntil([&] {
        return shownScreen(window, "setup") != nullptr || shownScreen(window, "dashboard") != nullptr;
    }));
    if (shownScreen(window, "setup")) {
        ASSERT_TRUE(finishSetupLater(window));
        ASSERT_TRUE(waitForScreen(window, "dashboard"));
    }

    platform::ProviderContainer& container = run.bootstrap()->container();
    platform::Router& router = container.read(app::routerProvider)->router();
    auth::SessionController& session = *container.read(auth::sessionProvider);
    const QString anaId = session.current().user->id();
    // The run opens the window at its own first size; the table needs a wide one.
    window.resize(1600, 900);
    router.push("/superadmin");
    ASSERT_TRUE(waitForScreen(window, "superadmin"));
    // The route's page is the screen itself.
    auto* screen = qobject_cast<superadmin::SuperadminScreen*>(shownScreen(window, "superadmin"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return screen->feedController()->feed().hasData; }));
    EXPECT_GT(screen->feedController()->feed().count, 60);
    EXPECT_NE(named(screen, "admin-table"), nullptr);

    // Sort by name, then filter, then back to everyone.
    named<ui::TapTarget>(screen, "admin-col-name")->activate();
    EXPECT_EQ(screen->query().sort, api::AdminSort::name);
    named<ui::Clickable>(screen, "admin-filter-deleting")->activate();
    ASSERT_TRUE(test::waitUntil([&] { return screen->feedController()->feed().hasData; }));
    for (const auto& row : screen->feedController()->feed().users) {
        EXPECT_TRUE(row.deletionScheduledAt().has_value());
    }
    named<ui::Clickable>(screen, "admin-filter-all")->activate();

    // Search for the demo account and read its statistics in the pane.
    QLineEdit* search = screen->searchField()->editor();
    QTest::keyClicks(search, "demo@tobrix");
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] {
        return screen->feedController()->feed().hasData && screen->feedController()->feed().users.size() == 1;
    }));
    const QString demoId = screen->feedController()->feed().users[0].id();
    named<ui::TapTarget>(screen, "admin-info-" + demoId)->activate();
    ASSERT_NE(named(screen, "admin-info-rows"), nullptr);

    // Open the application as the demo user: their dashboard, and no administration.
    named<ui::AppButton>(screen, "admin-pane-open-as")->activate();
    ui::ConfirmDialog* ask = openDialog(window);
    ASSERT_NE(ask, nullptr);
    ask->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return session.current().impersonating; }));
    EXPECT_EQ(session.current().user->id(), demoId);
    ASSERT_TRUE(waitForScreen(window, "dashboard"));
    router.push("/superadmin");
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitForScreen(window, "dashboard"));
    EXPECT_EQ(shownScreen(window, "superadmin"), nullptr);

    // Back as the administrator: the panel is there again, and so are the statistics.
    test::runTask(session.stopImpersonating());
    EXPECT_FALSE(session.current().impersonating);
    EXPECT_EQ(session.current().user->id(), anaId);
    router.push("/superadmin-stats");
    ASSERT_TRUE(waitForScreen(window, "superadmin-stats"));
    ASSERT_NE(named<superadmin::GrowthChart>(&window, "growth-chart"), nullptr);
    test::waitUntil([] { return false; }, std::chrono::milliseconds(1000));
}
