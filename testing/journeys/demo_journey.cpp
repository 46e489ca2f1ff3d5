// What a new user meets on `make run`: the demo account signs in and its month shows on the
// dashboard and the people screen.

#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "data/src/providers.h"
#include "data/src/query/query_client.h"
#include "data/src/query/query_key.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "testing/journeys/journey_runner.h"
#include "testing/run_task.h"
#include "ui/src/widgets/logo_glyph.h"

using namespace tobrix;
using namespace tobrix::test::journey;

TEST(DemoJourney, TheDemoAccountOpensOnAFilledDashboard) {
    JourneyRunner journey(QStringLiteral("demo"));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    AppInstance& me = journey.open(QStringLiteral("demo"));

    journey.step(QStringLiteral("the window wears the application's icon"), [&] {
        const QIcon icon = me.window().windowIcon();
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixmap(32).toImage(), ui::appIcon().pixmap(32).toImage());
    });
    journey.step(QStringLiteral("sign in"), [&] {
        ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
        ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
    });
    journey.step(QStringLiteral("the dashboard fills"), [&] {
        auto* screen = qobject_cast<dashboard::DashboardScreen*>(me.screen(QStringLiteral("dashboard")));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(
            test::waitUntil([screen] { return screen->body() == dashboard::DashboardBody::content; }, kSeen));
        EXPECT_FALSE(screen->query()->data->groupBalances().isEmpty());
    });
}

// Saving an entry refreshes the dashboard's figures; the page stays where the user scrolled it.
TEST(DemoJourney, TheDashboardKeepsItsPlaceWhenItsFiguresRefresh) {
    JourneyRunner journey(QStringLiteral("demo-place"));
    journey.startServer({QStringLiteral("--demo")});
    const QString password = journey.demoPassword();
    ASSERT_FALSE(password.isEmpty());
    AppInstance& me = journey.open(QStringLiteral("demo"), QSize(480, 720));
    if (!journey.step(QStringLiteral("sign in"), [&] {
            ASSERT_TRUE(me.signIn(QStringLiteral("demo@tobrix.test"), password));
            ASSERT_TRUE(me.waitForScreen(QStringLiteral("dashboard")));
        })) {
        return;
    }
    journey.step(QStringLiteral("scroll down, refresh, stay"), [&] {
        auto* screen = qobject_cast<dashboard::DashboardScreen*>(me.screen(QStringLiteral("dashboard")));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(
            test::waitUntil([screen] { return screen->body() == dashboard::DashboardBody::content; }, kSeen));
        QScrollArea* page = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (auto* area : screen->findChildren<QScrollArea*>()) {
                    if (area->widget() != nullptr &&
                        area->widget()->findChild<QWidget*>(QStringLiteral("dashboard-lists")) != nullptr &&
                        area->verticalScrollBar()->maximum() > 0) {
                        page = area;
                        return true;
                    }
                }
                return false;
            },
            kSeen))
            << "the dashboard does not scroll at this size";
        QScrollBar* bar = page->verticalScrollBar();
        const int place = bar->maximum() * 2 / 3;
        bar->setValue(place);
        ASSERT_EQ(bar->value(), place);
        journey.keepPictures(QStringLiteral("scrolled"));

        // As after a save: the figures are fetched again and the lists are made anew.
        QWidget* lists = screen->findChild<QWidget*>(QStringLiteral("dashboard-lists"));
        const QPointer<QWidget> before(lists);
        test::runTask(me.container().read(data::queryClientProvider)->refresh(data::QueryKeys::dashboard()));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return !before && screen->query() && !screen->query()->fetching &&
                       screen->findChild<QWidget*>(QStringLiteral("dashboard-lists")) != nullptr;
            },
            kSeen))
            << "the dashboard did not refresh";
        // Let the new lists settle into the page.
        QTest::qWait(0);
        ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() >= place; }, kSeen));
        journey.keepPictures(QStringLiteral("refreshed"));
        EXPECT_EQ(bar->value(), place) << "the dashboard jumped from " << place << " to " << bar->value();
    });
}
