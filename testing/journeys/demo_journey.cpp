// What a new user meets on `make run`: the demo account signs in and its month shows on the
// dashboard and the people screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "api/src/tobrix_api.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "testing/journeys/journey_runner.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/logo_glyph.h"
#include "ui/src/widgets/text_label.h"

using namespace tobrix;
using namespace tobrix::test::journey;

// The server has to be started before its demo password is asked for, and the window is opened
// after both. The results of the steps are not looked at here, so each step asserts what it needs
// before using it.
TEST(DemoJourney, TheDemoAccountOpensOnAFilledDashboard) {
    JourneyRunner journey(QStringLiteral("demo"));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    AppInstance& me = journey.open(QStringLiteral("demo"));

    journey.step(QStringLiteral("the window wears the application's icon"), [&] {
        const QIcon icon = me.window().windowIcon();
        ASSERT_FALSE(icon.isNull());
        // QIcon has no comparison of its own, so both icons are drawn at the same size and their
        // pixels compared.
        EXPECT_EQ(icon.pixmap(32).toImage(), ui::appIcon().pixmap(32).toImage());
    });
    journey.step(QStringLiteral("sign in"), [&] {
        ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
    });
    journey.step(QStringLiteral("the dashboard fills"), [&] {
        auto* screen = qobject_cast<dashboard::DashboardScreen*>(me.screen(QStringLiteral("dashboard")));
        ASSERT_NE(screen, nullptr);
        // The screen can be up before its data is. Only once the body has turned to content does
        // the step reach into the query's data.
        ASSERT_TRUE(
            test::waitUntil([screen] { return screen->body() == dashboard::DashboardBody::content; }, kSeen));
        EXPECT_FALSE(screen->query()->data->groupBalances().isEmpty());
    });
}

// Someone reading down the dashboard adds an expense through the shell's add button: once the
// sheet has closed and the dashboard shows the new entry, the page is where it was.
TEST(DemoJourney, TheDashboardKeepsItsPlaceWhenAnExpenseIsSaved) {
    // The first step scrolls down and notes the position, the second adds an expense and compares.
    // The screen, the bar and the position are declared outside the steps because both use them,
    // and the test returns if the first step fails, as they may still be unset.
    JourneyRunner journey(QStringLiteral("demo-keeps-place"));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    // A low window, so that the filled dashboard is taller than its view and has something to
    // scroll; the wait on the bar's maximum checks that it is.
    AppInstance& me = journey.open(QStringLiteral("demo"), QSize(1280, 640));
    const QString title = QStringLiteral("Ferry tickets");

    dashboard::DashboardScreen* screen = nullptr;
    QScrollBar* bar = nullptr;
    int place = 0;
    if (!journey.step(QStringLiteral("sign in and read down the dashboard"), [&] {
            ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
            screen = qobject_cast<dashboard::DashboardScreen*>(me.screen(QStringLiteral("dashboard")));
            ASSERT_NE(screen, nullptr);
            ASSERT_TRUE(
                test::waitUntil([&] { return screen->body() == dashboard::DashboardBody::content; }, kSeen));
            auto* scaffold = screen->findChild<ui::CollapsingScaffold*>();
            ASSERT_NE(scaffold, nullptr);
            bar = scaffold->scrollArea()->verticalScrollBar();
            // The maximum stays 0 while the content fits the view, and it may grow only after the
            // content has been laid out, hence the wait.
            ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0; }, kSeen))
                << "the dashboard does not scroll at this size";
            QWidget* viewport = scaffold->scrollArea()->viewport();
            // Stops at the bottom or after 40 turns, so a page that ignores the wheel ends the
            // loop too and is caught by the check on the position.
            for (int turn = 0; turn < 40 && bar->value() < bar->maximum(); ++turn) {
                const QPointF at(viewport->rect().center());
                // An angle of -120 is one notch towards the user, which scrolls down. The pixel
                // delta is left empty, so the angle is what counts.
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewport, &wheel);
                // Lets the event loop run between notches, so the page can move and lay itself out
                // before the bar is read again.
                QTest::qWait(20);
            }
            place = bar->value();
            // From position 0 the test would prove nothing: a page thrown back to the top would
            // look the same as one that kept its place.
            ASSERT_GT(place, 0) << "the wheel did not move the page";
        })) {
        return;
    }
    journey.step(QStringLiteral("add an expense and find the page where it was"), [&] {
        ASSERT_TRUE(me.click(QStringLiteral("quickAddButton")));
        // The label comes from the window's own strings, so the entry is found in whatever
        // language the window runs.
        const QString quickAdd = l10n::StringsScope::of(&me.window()).dashboardQuickAdd();
        QWidget* entry = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Goes through all windows of this app instance, as the sheet may be a window of
                // its own, and takes only a visible row with the right label.
                for (QWidget* top : me.windows()) {
                    for (QWidget* row : top->findChildren<QWidget*>(QStringLiteral("actionRow"))) {
                        if (row->isVisible() && row->accessibleName() == quickAdd) {
                            entry = row;
                        }
                    }
                }
                return entry != nullptr;
            },
            kSeen));
        AppInstance::click(entry);
        QWidget* target = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Any group will do, so the first visible one is taken and the search ends there.
                for (QWidget* top : me.windows()) {
                    for (QWidget* found : top->findChildren<QWidget*>()) {
                        if (found->isVisible() &&
                            found->objectName().startsWith(QStringLiteral("target-group-"))) {
                            target = found;
                            return true;
                        }
                    }
                }
                return false;
            },
            kSeen))
            << "no group to put the expense in";
        AppInstance::click(target);
        QWidget* amount = me.waitFor(QStringLiteral("expense-amount"));
        ASSERT_NE(amount, nullptr) << "the expense sheet did not open";
        // The payers are waited for as well as the amount, so typing starts only when both parts
        // of the sheet are there.
        ASSERT_NE(me.waitFor(QStringLiteral("expense-payers")), nullptr);
        AppInstance::type(amount, QStringLiteral("36"));
        AppInstance::type(me.find(QStringLiteral("expense-description")), title);
        auto* save = me.waitFor<ui::SubmitButton>(QStringLiteral("expense-save"));
        ASSERT_NE(save, nullptr);
        // Waits for the button to become active before the click, since the form may need a moment
        // to take in what was typed.
        ASSERT_TRUE(test::waitUntil([&] { return save->button()->isButtonActive(); }, kSeen));
        ASSERT_TRUE(me.click(QStringLiteral("expense-save")));
        // The sheet counts as closed when its body can no longer be found. The position is
        // compared only after that.
        ASSERT_TRUE(
            test::waitUntil([&] { return me.find(QStringLiteral("expense-body")) == nullptr; }, kSeen))
            << "the expense sheet stayed open";
        QString made;
        // Finds the new entry by its title and keeps its id, which the name of its line is built
        // from ("recent-<id>"). The query and its data are checked on each try, as either may be
        // empty at that moment.
        const auto shown = [&] {
            if (screen->query() && screen->query()->data) {
                for (const api::RecentItem& item : screen->query()->data->recent()) {
                    if (item.description() == title) {
                        made = item.id();
                    }
                }
            }
            return !made.isEmpty();
        };
        ASSERT_TRUE(test::waitUntil(shown, kSeen)) << "the dashboard never heard of the new expense";
        // Once its line is shown, whatever the rebuild did to the page's height has been laid out.
        ASSERT_NE(me.waitFor(QStringLiteral("recent-") + made), nullptr) << "the new expense has no line";
        // Compares the exact offset from the top, so even a small shift fails. The message adds
        // the bar's maximum, which shows whether the page's height limits where it can stand.
        EXPECT_EQ(bar->value(), place)
            << "the page moved from " << place << " to " << bar->value() << " of " << bar->maximum();
    });
}
