// What a new user meets on `make run`: the demo account signs in and its month shows on the
// dashboard and the people screen.

#include <gtest/gtest.h>

#include "features/dashboard/public/dashboard_screen.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "testing/journeys/journey_runner.h"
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
