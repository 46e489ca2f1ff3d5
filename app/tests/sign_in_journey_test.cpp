// A person's first day: register in the running application against the stand-in server, leave
// the setup for later, reach the dashboard, start the program again and still be signed in.

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/routes/route_table.h"
#include "app/tests/journey_fixture.h"
#include "data/src/online/network_link.h"
#include "features/auth/public/auth_layout.h"
#include "features/auth/src/auth_providers.h"
#include "features/auth/src/session_controller.h"
#include "platform/channel/method_channel.h"
#include "platform/preferences/preferences_store.h"
#include "platform/router/router.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::test::journey;

namespace {

// Lets the work a step started (preference writes, the outbox's pass, the session's reports) end
// before the run goes: a run torn down under running work would be resumed by the next one's loop.
void settle() {
    test::waitUntil([] { return false; }, std::chrono::milliseconds(1500));
}

template <typename T>
T* control(QWidget* screen, const char* name) {
    T* found = screen->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(SignInJourneyTest, RegisterReachTheDashboardRestartStillSignedIn) {
    test::ServerProcess server;
    server.start();
    QTemporaryDir folder;
    auto keychain = std::make_shared<platform::MemorySecureStorage>();
    SilentHost host;
    const QString email = "journey-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.com";

    {
        QMainWindow window;
        window.resize(900, 760);
        app::AppRun run(window,
                        std::make_unique<JourneyFactory>(host, server.origin(), folder.path(), keychain));
        run.start();
        ASSERT_TRUE(waitForScreen(window, "login"));
        QWidget* login = shownScreen(window, "login");
        control<QWidget>(login, "login-to-register")->findChild<ui::TapTarget*>()->activate();

        ASSERT_TRUE(waitForScreen(window, "register"));
        QWidget* registration = shownScreen(window, "register");
        QTest::keyClicks(control<ui::AppTextField>(registration, "register-name")->editor(),
                         "Journey Tester");
        QTest::keyClicks(control<ui::AppTextField>(registration, "register-email")->editor(), email);
        auto* password = control<ui::AppTextField>(registration, "register-password");
        QTest::keyClicks(password->editor(), "a long password");
        QTest::keyClick(password->editor(), Qt::Key_Return);

        // A new account goes through the setup first.
        ASSERT_TRUE(waitForScreen(window, "setup"));
        control<ui::AppButton>(shownScreen(window, "setup"), "setup-later")->activate();
        ASSERT_TRUE(waitForScreen(window, "dashboard"));
        EXPECT_EQ(shownScreen(window, "login"), nullptr);
        EXPECT_EQ(run.bootstrap()->container().read(auth::sessionProvider)->current().status,
                  api::SessionStatus::authed);
        settle();
    }
    {
        QMainWindow window;
        window.resize(900, 760);
        app::AppRun run(window,
                        std::make_unique<JourneyFactory>(host, server.origin(), folder.path(), keychain));
        run.start();
        ASSERT_TRUE(waitForScreen(window, "dashboard"));
        auto* title = control<ui::TextLabel>(shownScreen(window, "dashboard"), "authHeadingTitle");
        EXPECT_TRUE(title->text().contains("Journey Tester")) << title->text().toStdString();
        EXPECT_EQ(window.findChild<QWidget*>("screen.login"), nullptr);

        // The letterhead screen opens at its address and shows the page with its margin guides.
        platform::Router& router = run.bootstrap()->container().read(app::routerProvider)->router();
        router.push("/pdf-letterhead");
        ASSERT_TRUE(waitForScreen(window, "pdf-letterhead"));
        EXPECT_NE(shownScreen(window, "pdf-letterhead")->findChild<QWidget*>("guide-top"), nullptr);
        router.go("/dashboard");
        ASSERT_TRUE(waitForScreen(window, "dashboard"));

        // Signing out leads back to the sign-in screen.
        control<ui::AppButton>(shownScreen(window, "dashboard"), "dashboard-logout")->activate();
        ASSERT_TRUE(waitForScreen(window, "login"));
        settle();
    }
}

}  // namespace
