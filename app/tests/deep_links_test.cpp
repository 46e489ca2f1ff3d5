/*
 * Checks how links from outside turn into places in the application. One test covers the pure
 * translation from link to location, the others the way of a link from the incoming queue through
 * the coordinator to the router. The fixture's router has a guard that redirects nothing, so the
 * location shows directly what the coordinator did. A link may arrive before the coordinator
 * exists; it is opened when the coordinator starts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/src/desktop/deep_links.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "platform/router/router.h"

using namespace tobrix;

namespace {

TEST(DeepLinkLocation, TakesWebLinksAndTheTwoSchemesOnly) {
    struct Case {
        const char* link;
        std::optional<QString> location;
    } cases[] = {
        {"  HTTPS://tobrix.com/en/friends/42  ", QString("/friends/42")},
        {"http://elsewhere.example/expense/7?edit=1", QString("/expense/7?edit=1")},
        {"tobrix://expense/9", QString("/expense/9")},
        {"TOBRIX://groups", QString("/friends")},
        {"Com.Tobrix.Wallet://invite/abc", QString("/invite/abc")},
        {"com.tobrix.wallet:///wallet-tx/5", QString("/wallet-tx/5")},
        {"tobrix://nowhere", QString("/dashboard")},
        {"mailto:someone@example.com", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"/expense/9", std::nullopt},
        {"", std::nullopt},
        {"1tobrix://expense/9", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::deepLinkLocation(QString::fromUtf8(c.link)), c.location) << c.link;
    }
}

class DeepLinkCoordinatorTest : public ::testing::Test {
  protected:
    DeepLinkCoordinatorTest() {
        app::AppRouter::Inputs inputs;
        // An empty optional means no redirect.
        inputs.guard = [](const platform::Location&) { return std::optional<QString>(); };
        inputs.watch = [](QObject*, std::function<void()>) { return std::vector<platform::Subscription>{}; };
        router = std::make_unique<app::AppRouter>(
            app::buildRoutes({"dashboard", "friends", "friend-detail", "wallet", "expense-detail"}, true),
            inputs);
        router->router().go("/dashboard");
    }
    platform::Router& r() { return router->router(); }

    std::unique_ptr<app::AppRouter> router;
    app::IncomingLinks links;
};

TEST_F(DeepLinkCoordinatorTest, OpensTheStartingLinkThenEachLaterOne) {
    links.deliver("tobrix://friends/42");  // the link the program was started with
    links.deliver("not a link");
    app::DeepLinkCoordinator coordinator(links, [this] { return &r(); });
    coordinator.start();
    // A second start must leave the page as the first one set it.
    coordinator.start();
    EXPECT_EQ(r().location().path, "/friends/42");

    // Two links in quick succession: the second one wins.
    links.deliver("tobrix://wallet");
    links.deliver("https://tobrix.com/friends/7");
    EXPECT_EQ(r().location().path, "/friends/7");

    // A refused link returns false and leaves the location alone.
    EXPECT_FALSE(coordinator.open("mailto:a@b.c"));
    EXPECT_EQ(r().location().path, "/friends/7");
    // The push gives the stack something to pop, so that canPop() being false afterwards shows
    // that open() replaced it.
    r().push("/friends/8");
    EXPECT_TRUE(coordinator.open("tobrix://wallet"));
    EXPECT_EQ(r().location().path, "/wallet");
    EXPECT_FALSE(r().canPop());  // the stack is replaced, not pushed on

    // After dispose a delivered link no longer moves the router.
    coordinator.dispose();
    links.deliver("tobrix://friends");
    EXPECT_EQ(r().location().path, "/wallet");
}

}  // namespace
