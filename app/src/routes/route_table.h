#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"
#include "platform/router/navigation.h"

namespace tobrix::platform {
class Router;
}

namespace tobrix::app {

// The four areas of the navigation shell, in branch order.
inline constexpr int kShellBranchCount = 4;
QString shellBranchId(int branch);

// Every route of the application, in table order, whether or not its screen exists yet.
std::vector<platform::RouteDef> allRoutes();

// The route table the router uses: the empty root view "/" and the routes whose screens exist
// (their names in `withScreens`). A route without its screen is left out, so navigating there
// takes the unmatched road ("/dashboard", then the guard) instead of showing an empty page.
// The four areas come only together with the shell.
std::vector<platform::RouteDef> buildRoutes(const QSet<QString>& withScreens, bool withShell,
                                            platform::RouteDef::Redirect assistantRedirect = {});

// The one router, with the guard over the session and its refresh: the guard runs again when
// the session's (status, role) pair or needs-setup changes, and arriving at a parked invitation
// forgets it.
class AppRouter : public QObject {
    Q_OBJECT

  public:
    struct Inputs {
        std::function<std::optional<QString>(const platform::Location&)> guard;
        // Connect the refresh: called once with the function to run on every change.
        std::function<std::vector<platform::Subscription>(QObject* context, std::function<void()> refresh)>
            watch;
        // The parked invitation and how to forget it.
        std::function<std::optional<QString>()> pendingInvite;
        std::function<void()> clearPendingInvite;
    };

    AppRouter(std::vector<platform::RouteDef> routes, Inputs inputs, QObject* parent = nullptr);
    ~AppRouter() override;

    platform::Router& router() const { return *router_; }

  private:
    void consumeOnArrival();

    Inputs inputs_;
    std::unique_ptr<platform::Router> router_;
    std::vector<platform::Subscription> subscriptions_;
};

// The router of the container, over the session, needs-setup and the parked invitation.
extern const platform::Provider<AppRouter> routerProvider;

// The screens that exist, by route name, and the one that makes the screen of a page over the
// container's services (null for "/" and any route without a screen); filled as the screens are
// built (route_screens.cpp).
QSet<QString> routesWithScreens();
QWidget* screenFor(platform::ProviderContainer& container, const platform::Page& page, QWidget* parent);
// The quick-add sheet over the view (the shell's add button).
void showQuickAddOver(platform::ProviderContainer& container, QWidget* context);

}  // namespace tobrix::app
