/*
 * Builds the app's navigation: a fixed table of routes is filtered by which screens exist, then
 * handed to a router that a guard steers. The provider at the end wires in session, setup, invite
 * and assistant state as callbacks, so AppRouter itself knows none of those sources. Session or
 * setup changes refresh the router, and the guard reads their current values whenever it runs.
 * After each router change, a pending invite is cleared once its own page has been reached.
 */
#include "app/src/routes/route_table.h"

#include <cstdio>

#include "api/src/session_source.h"
#include "app/src/routes/app_routes.h"
#include "core/src/util/async.h"
#include "features/assistant/public/assistant.h"
#include "features/auth/src/state/auth_providers.h"
#include "features/auth/src/state/session_controller.h"
#include "platform/router/router.h"

namespace tobrix::app {

using platform::PageKind;
using platform::RouteDef;

// The list position is the branch number used in allRoutes(), so both must keep the same order: 2
// gives "wallet", while -1 or 4 gives a null string instead of an out-of-range read.
QString shellBranchId(int branch) {
    static const QStringList ids = {QStringLiteral("dashboard"), QStringLiteral("friends"),
                                    QStringLiteral("wallet"), QStringLiteral("receipts")};
    return branch >= 0 && branch < ids.size() ? ids.at(branch) : QString();
}

// Each entry holds path, name, page kind, shell branch, a flag and a redirect. The name is the key
// that buildRoutes() matches against the available screens, so renaming a route here without
// renaming it there drops it. Redirects are left empty here; buildRoutes() fills in the
// assistant's.
std::vector<RouteDef> allRoutes() {
    return {
        {QStringLiteral("/"), QString(), PageKind::plain, {}, false, {}},
        {QStringLiteral("/login"), QStringLiteral("login"), PageKind::fade, {}, false, {}},
        {QStringLiteral("/register"), QStringLiteral("register"), PageKind::fade, {}, false, {}},
        {QStringLiteral("/forgot-password"),
         QStringLiteral("forgot-password"),
         PageKind::fade,
         {},
         false,
         {}},
        {QStringLiteral("/reset-password/:token"),
         QStringLiteral("reset-password"),
         PageKind::plain,
         {},
         false,
         {}},
        {QStringLiteral("/invite/:token"), QStringLiteral("invite"), PageKind::plain, {}, false, {}},
        {QStringLiteral("/setup"), QStringLiteral("setup"), PageKind::fade, {}, false, {}},
        {QStringLiteral("/dashboard"), QStringLiteral("dashboard"), PageKind::plain, 0, false, {}},
        {QStringLiteral("/friends"), QStringLiteral("friends"), PageKind::plain, 1, false, {}},
        {QStringLiteral("/friends/:id"), QStringLiteral("friend-detail"), PageKind::plain, 1, true, {}},
        {QStringLiteral("/wallet"), QStringLiteral("wallet"), PageKind::plain, 2, false, {}},
        {QStringLiteral("/wallet/:id"), QStringLiteral("wallet-detail"), PageKind::plain, 2, true, {}},
        {QStringLiteral("/receipts"), QStringLiteral("receipts"), PageKind::plain, 3, false, {}},
        {QStringLiteral("/receipts/:id"), QStringLiteral("receipt-detail"), PageKind::plain, 3, true, {}},
        {QStringLiteral("/groups/:id"), QStringLiteral("group-detail"), PageKind::plain, {}, false, {}},
        {QStringLiteral("/expense/:id"), QStringLiteral("expense-detail"), PageKind::plain, {}, false, {}},
        {QStringLiteral("/settlement/:id"),
         QStringLiteral("settlement-detail"),
         PageKind::plain,
         {},
         false,
         {}},
        {QStringLiteral("/wallet-tx/:id"),
         QStringLiteral("wallet-tx-detail"),
         PageKind::plain,
         {},
         false,
         {}},
        {QStringLiteral("/settings"), QStringLiteral("settings"), PageKind::plain, {}, false, {}},
        {QStringLiteral("/profile"), QStringLiteral("profile"), PageKind::plain, {}, false, {}},
        {QStringLiteral("/pdf-letterhead"), QStringLiteral("pdf-letterhead"), PageKind::plain, {}, false, {}},
        {QStringLiteral("/superadmin"), QStringLiteral("superadmin"), PageKind::plain, {}, false, {}},
        {QStringLiteral("/superadmin-stats"),
         QStringLiteral("superadmin-stats"),
         PageKind::plain,
         {},
         false,
         {}},
        {QStringLiteral("/assistant"), QStringLiteral("assistant"), PageKind::adaptiveModal, {}, false, {}},
    };
}

// Keeps table order and drops routes that cannot be shown. With withScreens holding "login" and
// "friends" but withShell false, the result is "/" and "/login": "/friends" has a screen, but its
// branch 1 has no shell to live in.
std::vector<RouteDef> buildRoutes(const QSet<QString>& withScreens, bool withShell,
                                  RouteDef::Redirect assistantRedirect) {
    std::vector<RouteDef> routes;
    // The loop keeps the returned temporary vector alive, so its entries can be changed and moved
    // out without touching any shared table.
    for (RouteDef& route : allRoutes()) {
        const bool root = route.path == QLatin1String("/");
        // "/" has an empty name and no screen to look up, so it is exempt from this test; the
        // constructor starts navigation there.
        if (!root && !withScreens.contains(route.name)) {
            continue;
        }
        if (route.branch && !withShell) {
            continue;
        }
        if (route.name == QLatin1String("assistant")) {
            route.redirect = assistantRedirect;
        }
        routes.push_back(std::move(route));
    }
    return routes;
}

// The inputs parameter is moved into inputs_ before the body runs, so the body must read inputs_
// and never inputs.
AppRouter::AppRouter(std::vector<RouteDef> routes, Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
    auto log = [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    router_ = std::make_unique<platform::Router>(
        std::make_unique<platform::RouteTable>(std::move(routes), kShellBranchCount,
                                               QString::fromLatin1(AppRoutes::kDashboard), inputs_.guard,
                                               log),
        this);
    if (inputs_.watch) {
        subscriptions_ = inputs_.watch(this, [this] { router_->refresh(); });
    }
    // Connected before the first go(), so that an arrival caused by that navigation is not missed.
    connect(router_.get(), &platform::Router::changed, this, [this] { consumeOnArrival(); });
    router_->go(QStringLiteral("/"));
}

AppRouter::~AppRouter() = default;

// Clears the invite only when the router now stands on that invite's path. On any other page the
// token stays pending, so the guard can still see it. Without a pendingInvite callback or a token,
// nothing happens.
void AppRouter::consumeOnArrival() {
    if (!inputs_.pendingInvite) {
        return;
    }
    const std::optional<QString> token = inputs_.pendingInvite();
    if (token && AppRoutes::normalise(router_->location().path) == AppRoutes::inviteFor(*token) &&
        inputs_.clearPendingInvite) {
        inputs_.clearPendingInvite();
    }
}

namespace {

// The parts of the session that the guard depends on. A missing user gives an empty role, which
// differs from a user whose role is an empty string.
struct SessionKey {
    api::SessionStatus status = api::SessionStatus::loading;
    std::optional<QString> role;
    bool operator==(const SessionKey&) const = default;
};

SessionKey keyOf(const api::SessionState& state) {
    return {state.status, state.user ? std::optional<QString>(state.user->role()) : std::nullopt};
}

// The "/assistant" route opens only when the gate lets it; the gate lives as long as the router.
RouteDef::Redirect assistantRedirect(assistant::AssistantGate* gate) {
    // Only the current location is passed on; the second argument is ignored, since this redirect
    // is attached to the assistant route alone.
    return [gate](const std::optional<platform::Location>& current, const platform::Location&) {
        return assistant::assistantRouteRedirect(*gate, current);
    };
}

}  // namespace

const platform::Provider<AppRouter> routerProvider(
    QStringLiteral("routerProvider"), [](platform::ProviderContainer& container) {
        // All of these live as long as the container, like the router.
        auto* session = container.read(auth::sessionProvider).get();
        auto* needsSetup = container.read(auth::needsSetupProvider).get();
        auto* invite = container.read(auth::pendingInviteProvider).get();
        AppRouter::Inputs inputs;
        inputs.guard = [session, needsSetup, invite](const platform::Location& target) {
            // Taken once per call, so role and status come from the same snapshot.
            const api::SessionState state = session->current();
            const std::optional<QString> role =
                state.user ? std::optional<QString>(state.user->role()) : std::nullopt;
            return guardRedirect(needsSetup->value().value(), invite->peek(), role, state.status,
                                 target.toString());
        };
        // A change to the pending invite alone triggers no refresh; the guard peeks at it the next
        // time it runs.
        inputs.watch = [session, needsSetup](QObject* context, std::function<void()> refresh) {
            // Shared so that the stored key outlives this call and persists between notifications.
            // Seeding it with the current session means a first notification that changes nothing
            // causes no refresh.
            auto last = std::make_shared<SessionKey>(keyOf(session->current()));
            std::vector<platform::Subscription> subscriptions;
            subscriptions.push_back(
                session->sessionChanges(context, [last, refresh](const api::SessionState& state) {
                    const SessionKey key = keyOf(state);
                    // If user details change but status and role do not, the guard's answer cannot
                    // differ on their account, so the refresh is skipped. The key is stored before
                    // refresh(), so a notification raised during it compares against the new
                    // state.
                    if (!(key == *last)) {
                        *last = key;
                        refresh();
                    }
                }));
            // The new value is ignored because the guard reads needsSetup itself.
            subscriptions.push_back(needsSetup->value().changes(context, [refresh](bool) { refresh(); }));
            return subscriptions;
        };
        inputs.pendingInvite = [invite] { return invite->peek(); };
        inputs.clearPendingInvite = [invite] {
            core::spawn(invite->clear(), QStringLiteral("invitation arrived"));
        };
        const QSet<QString> screens = routesWithScreens();
        // The shell counts as present exactly when the dashboard has a screen; without one, the
        // friends, wallet and receipts routes go too.
        return std::make_shared<AppRouter>(
            buildRoutes(screens, screens.contains(QStringLiteral("dashboard")),
                        assistantRedirect(container.read(assistant::assistantGateProvider).get())),
            std::move(inputs));
    });

}  // namespace tobrix::app
