// What the journeys through the running application share: a host that answers nothing and the
// real services against the stand-in server, with files in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>

#include "app/src/entry.h"
#include "features/setup/public/setup_screen.h"
#include "testing/journeys/journey_factory.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/widgets/buttons.h"

namespace tobrix::test::journey {

inline QWidget* shownScreen(QMainWindow& window, const QString& name) {
    QWidget* screen = window.findChild<QWidget*>("screen." + name);
    return screen && screen->isVisible() ? screen : nullptr;
}

inline bool waitForScreen(QMainWindow& window, const QString& name) {
    return waitUntil([&] { return shownScreen(window, name) != nullptr; }, std::chrono::seconds(20));
}

// Types the e-mail and password into the shown login screen, key by key, and presses Return.
inline void typeSignIn(QMainWindow& window, const QString& email, const QString& password) {
    QWidget* login = shownScreen(window, "login");
    ASSERT_NE(login, nullptr);
    QTest::keyClicks(login->findChild<ui::AppTextField*>("login-email")->editor(), email);
    auto* field = login->findChild<ui::AppTextField*>("login-password");
    QTest::keyClicks(field->editor(), password);
    QTest::keyClick(field->editor(), Qt::Key_Return);
}

// The demo account's password as a server started with "--demo" printed it.
inline QString demoPasswordOf(const ServerProcess& server) {
    return QRegularExpression(QStringLiteral("demo sign-in: demo@tobrix.test / (\\S+)"))
        .match(server.startOutput())
        .captured(1);
}

// Starts the run and signs in to the demo on the login screen, key by key; returns once the login
// screen has gone.
inline void signInToTheDemo(const ServerProcess& server, QMainWindow& window, app::AppRun& run) {
    const QString password = demoPasswordOf(server);
    ASSERT_FALSE(password.isEmpty());
    run.start();
    ASSERT_TRUE(waitForScreen(window, "login"));
    typeSignIn(window, "demo@tobrix.test", password);
    ASSERT_TRUE(waitUntil([&] { return shownScreen(window, "login") == nullptr; }));
}

// A demo server and the application signed in to it, in a 1280 x 800 window over its own folder.
struct DemoApp {
    // Check HasFatalFailure() after it.
    void signIn(bool shown = false) {
        server.start({"--demo"});
        window.resize(1280, 800);
        if (shown) {
            window.show();
        }
        run = std::make_unique<app::AppRun>(
            window, std::make_unique<JourneyFactory>(host, server.origin(), folder.path()));
        signInToTheDemo(server, window, *run);
    }

    ServerProcess server;
    QTemporaryDir folder;
    SilentHost host;
    QMainWindow window;
    std::unique_ptr<app::AppRun> run;
};

// Walks the first-run setup through to its end and leaves it "for later": the language and the
// currencies as suggested, no name. False when a step did not come.
inline bool finishSetupLater(QMainWindow& window) {
    if (!waitForScreen(window, "setup")) {
        return false;
    }
    auto* screen = qobject_cast<setup::SetupScreen*>(shownScreen(window, "setup"));
    if (!screen) {
        return false;
    }
    const auto reached = [screen](const char* step) {
        return waitUntil(
            [&] {
                return screen->stepContent() &&
                       screen->stepContent()->objectName() ==
                           QLatin1String("setup-step-") + QLatin1String(step) &&
                       !screen->flow().state().busy;
            },
            std::chrono::seconds(20));
    };
    screen->continueButton()->button()->activate();
    if (!reached("currency")) {
        return false;
    }
    screen->continueButton()->button()->activate();
    if (!reached("profile")) {
        return false;
    }
    screen->skipButton()->activate();
    if (!reached("start")) {
        return false;
    }
    screen->laterButton()->activate();
    return true;
}

}  // namespace tobrix::test::journey
