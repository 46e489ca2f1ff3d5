/*
 * Checks how screens offer commands to a shared registry and how the registry picks which of them
 * to run. Registrations are attached to widgets under a window that carries a scope, and they
 * reach the registry through that scope. Joining and change signals wait for the event loop, so
 * the tests call settle() before looking at them, while turning a command off counts at once.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include "testing/run_task.h"
#include "ui/src/input/screen_commands.h"

namespace tobrix::ui {
namespace {

class Commands : public ::testing::Test {
  protected:
    // The scope is set on the window before a test adds screens. The window has to be shown, as a
    // child of a hidden window is not visible and its commands could not run; the attribute keeps
    // it off the real screen.
    Commands() {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        new ScreenCommandScope(&registry, &window);
        window.show();
    }
    // Three rounds, so that work queued by queued work is also done.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Declared before the window, so it is destroyed after it: the screens and registrations under
    // the window go while the registry still exists.
    ScreenCommands registry;
    QWidget window;
    QStringList log;
};

TEST_F(Commands, SingleRunGoesToTheLatestAndRefreshToAllOldestFirst) {
    auto* list = new QWidget(&window);
    auto* detail = new QWidget(&window);
    list->show();
    detail->show();
    new ScreenCommandRegistration(
        ScreenCommand::exportPdf, [this] { log << QStringLiteral("list pdf"); }, true, list);
    new ScreenCommandRegistration(
        ScreenCommand::exportPdf, [this] { log << QStringLiteral("detail pdf"); }, true, detail);
    new ScreenCommandRegistration(
        ScreenCommand::refresh, [this] { log << QStringLiteral("list refresh"); }, true, list);
    new ScreenCommandRegistration(
        ScreenCommand::refresh, [this] { log << QStringLiteral("detail refresh"); }, true, detail);
    // Entries join one turn later.
    EXPECT_FALSE(registry.canRun(ScreenCommand::exportPdf));
    settle();
    // Both screens offer this command, but the log gains just "detail pdf", from the one
    // registered last.
    EXPECT_TRUE(registry.run(ScreenCommand::exportPdf));
    EXPECT_TRUE(registry.run(ScreenCommand::refresh, true));
    EXPECT_EQ(log, (QStringList{QStringLiteral("detail pdf"), QStringLiteral("list refresh"),
                                QStringLiteral("detail refresh")}));
    // No screen offers this command, so run reports false.
    EXPECT_FALSE(registry.run(ScreenCommand::newWalletEntry));
}

TEST_F(Commands, HiddenScreensKeepTheirEntryButCannotRun) {
    auto* screen = new QWidget(&window);
    screen->show();
    new ScreenCommandRegistration(
        ScreenCommand::search, [] {}, true, screen);
    settle();
    EXPECT_TRUE(registry.canRun(ScreenCommand::search));
    screen->hide();
    EXPECT_FALSE(registry.canRun(ScreenCommand::search));
    EXPECT_EQ(registry.entries().size(), 1u);
}

TEST_F(Commands, DisablingTurnsCanRunOffAtOnceAndNotifiesLater) {
    auto* screen = new QWidget(&window);
    screen->show();
    auto* registration = new ScreenCommandRegistration(
        ScreenCommand::pasteImage, [] {}, true, screen);
    settle();
    // Made after settle(), so the signal from joining is not counted.
    QSignalSpy spy(&registry, &ScreenCommands::changed);
    registration->setEnabled(false);
    EXPECT_FALSE(registry.canRun(ScreenCommand::pasteImage));
    EXPECT_EQ(spy.count(), 0);
    settle();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(Commands, DestroyedRegistrationLeavesAndNoScopeRegistersNothing) {
    auto* screen = new QWidget(&window);
    screen->show();
    new ScreenCommandRegistration(
        ScreenCommand::search, [] {}, true, screen);
    settle();
    // The registration goes with its screen, and the entry is gone without another turn of the
    // event loop.
    delete screen;
    EXPECT_TRUE(registry.entries().empty());

    // This widget is not under the fixture's window, so there is no scope above it to lead to the
    // registry.
    QWidget lonely;
    int calls = 0;
    new ScreenCommandRegistration(
        ScreenCommand::search, [&calls] { ++calls; }, true, &lonely);
    settle();
    EXPECT_TRUE(registry.entries().empty());
}

TEST_F(Commands, NoNotificationAfterDispose) {
    QSignalSpy spy(&registry, &ScreenCommands::changed);
    // The signal is still waiting for its turn when dispose() comes, and must then not be sent.
    registry.announceChange();
    registry.dispose();
    settle();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(screenCommandText(ScreenCommand::newWalletEntry),
              QStringLiteral("ScreenCommand.newWalletEntry"));
}

}  // namespace
}  // namespace tobrix::ui
