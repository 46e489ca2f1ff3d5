/*
 * Checks the pure decisions behind navigation and then the router that acts on them. Tables of
 * locations go through the guard and the window title, single calls cover the path builders, and
 * sets of screen names show which routes get built. The later tests join the pieces: a route table
 * asks the guard about a location, follows its redirect and looks for a page there. The last test
 * drives a router by hand, changing a local session status and calling the captured refresh
 * callback, because a change of status alone does not move the router here.
 */
#include <gtest/gtest.h>

#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "l10n/src/catalog/translator.h"
#include "platform/router/router.h"

using namespace tobrix;
using api::SessionStatus;
using app::AppRoutes;

namespace {

// The rows pin the order of the rules as well as their results. An authed user at /login with the
// invitation "tok" goes to /setup while setup is still needed, and to /invite/tok once it is not,
// so setup is decided before the invitation. Swapping those two rules in the guard would break the
// first of these rows.
TEST(GuardTest, TheFirstMatchingRowDecides) {
    struct Row {
        SessionStatus status;
        QString location;
        bool needsSetup;
        std::optional<QString> invite;
        std::optional<QString> role;
        // An empty value means the guard lets the location stand; otherwise it is the path to go
        // to instead.
        std::optional<QString> expected;
    };
    const auto none = std::optional<QString>();
    // Several rows differ only in spelling. %61 is "a", so /super%61dmin must be judged as
    // /superadmin, and /./friends/..//superadmin/. comes down to the same path once dots and
    // doubled slashes are resolved. An escaped slash does not split a segment: superadmin%2f%2E is
    // one segment with another name, so that row passes for a plain user. /reset-password/ and
    // /invite/a/b send a guest to /login because a link needs exactly one non-empty segment after
    // its prefix.
    const std::vector<Row> rows = {
        {SessionStatus::loading, "/superadmin", false, none, none, none},
        {SessionStatus::loading, "/", true, none, none, none},
        {SessionStatus::guest, "/", false, none, none, "/login"},
        {SessionStatus::guest, "", false, none, none, "/login"},
        {SessionStatus::guest, "/login", false, none, none, none},
        {SessionStatus::guest, "/register?x=1", false, none, none, none},
        {SessionStatus::guest, "/forgot-password/", false, none, none, none},
        {SessionStatus::guest, "/reset-password/abc", false, none, none, none},
        {SessionStatus::guest, "/reset-password/", false, none, none, "/login"},
        {SessionStatus::guest, "/invite/a/b", false, none, none, "/login"},
        {SessionStatus::guest, "/dashboard", false, none, none, "/login"},
        {SessionStatus::authed, "/", true, none, "user", "/setup"},
        {SessionStatus::authed, "/", false, none, "user", "/dashboard"},
        {SessionStatus::authed, "/setup", true, none, "user", none},
        {SessionStatus::authed, "/setup/", false, none, "user", "/dashboard"},
        {SessionStatus::authed, "/dashboard", true, none, "user", "/setup"},
        {SessionStatus::authed, "/login", true, "tok", "user", "/setup"},
        {SessionStatus::authed, "/invite/abc", true, none, "user", none},
        {SessionStatus::authed, "/login", false, "tok", "user", "/invite/tok"},
        {SessionStatus::authed, "/register", false, none, "user", "/dashboard"},
        {SessionStatus::authed, "/superadmin", false, none, "superadmin", none},
        {SessionStatus::authed, "/superadmin-stats", false, none, "user", "/dashboard"},
        {SessionStatus::authed, "/superadmin", false, none, none, "/dashboard"},
        {SessionStatus::authed, "/super%61dmin", false, none, "user", "/dashboard"},
        {SessionStatus::authed, "/%73uperadmin-stats/", false, none, "user", "/dashboard"},
        {SessionStatus::authed, "/superadmin///", false, none, "user", "/dashboard"},
        {SessionStatus::authed, "/./friends/..//superadmin/.", false, none, "user", "/dashboard"},
        {SessionStatus::authed, "/%2E%2e/superadmin%2f%2E", false, none, "user", none},
        {SessionStatus::authed, "/l%6Fgin", false, none, "user", "/dashboard"},
        {SessionStatus::guest, "/dashb%6Fard", false, none, none, "/login"},
        {SessionStatus::authed, "/friends/", false, none, "user", none},
        {SessionStatus::authed, "/expense/e1?edit=1", false, none, "user", none},
    };
    for (const Row& row : rows) {
        // The rows have no names, so the location, status and setup flag are printed to tell which
        // one failed.
        EXPECT_EQ(app::guardRedirect(row.needsSetup, row.invite, row.role, row.status, row.location),
                  row.expected)
            << row.location.toStdString() << " status " << static_cast<int>(row.status) << " setup "
            << row.needsSetup;
    }
    // A link path is the prefix plus one segment: an empty token, a second segment or another
    // prefix does not count.
    EXPECT_TRUE(app::isLinkPath("/invite/abc"));
    EXPECT_FALSE(app::isLinkPath("/invite/"));
    EXPECT_FALSE(app::isLinkPath("/invite/a/b"));
    EXPECT_FALSE(app::isLinkPath("/other/abc"));
}

TEST(AppRoutesTest, BuildersEncodeIdsAndMarkEditing) {
    // An id has to stay a single segment. Unescaped, "a/b" would add a segment to the path, and
    // the "?" in "s?1" would start the query ahead of the real ?edit=1.
    EXPECT_EQ(AppRoutes::friendOf("a/b"), "/friends/a%2Fb");
    EXPECT_EQ(AppRoutes::group("g 1"), "/groups/g%201");
    EXPECT_EQ(AppRoutes::walletOf("w1"), "/wallet/w1");
    EXPECT_EQ(AppRoutes::receipt("r~1"), "/receipts/r~1");
    EXPECT_EQ(AppRoutes::expense("e1", true), "/expense/e1?edit=1");
    EXPECT_EQ(AppRoutes::expense("e1"), "/expense/e1");
    EXPECT_EQ(AppRoutes::settlement("s?1", true), "/settlement/s%3F1?edit=1");
    EXPECT_EQ(AppRoutes::walletTx("t#1"), "/wallet-tx/t%231");
    EXPECT_EQ(AppRoutes::inviteFor("tok"), "/invite/tok");
    // Normalising drops trailing slashes but keeps the root: "//" becomes "/" and not an empty
    // string, while an empty input stays empty.
    EXPECT_EQ(AppRoutes::normalise("/friends/"), "/friends");
    EXPECT_EQ(AppRoutes::normalise("//"), "/");
    EXPECT_EQ(AppRoutes::normalise(""), "");
}

TEST(WindowTitleTest, TheSectionOfTheLocationThenTheAppName) {
    // The catalog holds just the texts the titles need. The receipts section takes its text from
    // the key nav.notes, so the key and the path differ there.
    l10n::Translator translator(l10n::MessageCatalog({{"common.appName", "Tobrix Wallet"},
                                                      {"nav.dashboard", "Dashboard"},
                                                      {"nav.friends", "Friends"},
                                                      {"nav.groups", "Groups"},
                                                      {"nav.wallet", "Wallet"},
                                                      {"nav.notes", "Receipts"},
                                                      {"nav.settings", "Settings"},
                                                      {"nav.superadmin", "Admin"}}),
                                std::nullopt, false, "en");
    // Detail pages and queries keep the title of their section, and /profile and /pdf-letterhead
    // count as settings. A location outside the sections, even one that is not a path, falls back
    // to the application name alone.
    const std::vector<std::pair<QString, QString>> rows = {
        {"/dashboard", "Dashboard · Tobrix Wallet"},
        {"/friends/f1?new=group", "Friends · Tobrix Wallet"},
        {"/groups/g1", "Groups · Tobrix Wallet"},
        {"/wallet", "Wallet · Tobrix Wallet"},
        {"/receipts/r1", "Receipts · Tobrix Wallet"},
        {"/settings", "Settings · Tobrix Wallet"},
        {"/profile", "Settings · Tobrix Wallet"},
        {"/pdf-letterhead", "Settings · Tobrix Wallet"},
        {"/superadmin-stats", "Admin · Tobrix Wallet"},
        {"/expense/e1", "Tobrix Wallet"},
        {"/assistant", "Tobrix Wallet"},
        {"/login", "Tobrix Wallet"},
        {"/", "Tobrix Wallet"},
        {"not a location", "Tobrix Wallet"},
    };
    for (const auto& [location, title] : rows) {
        EXPECT_EQ(app::windowTitleFor(location, translator), title) << location.toStdString();
    }
    // Right-to-left texts reach the window manager without directional marks.
    l10n::Translator arabic(
        l10n::MessageCatalog({{"common.appName", "توبريكس"}, {"nav.friends", "الأصدقاء"}}), std::nullopt,
        true, "ar");
    // The comparison is exact, so one invisible directional mark in the title would fail it.
    EXPECT_EQ(app::windowTitleFor("/friends", arabic), "الأصدقاء · توبريكس");
}

TEST(RouteTableTest, OnlyRoutesWithScreensAreInTheTableAndTheRestFindNoEmptyPage) {
    const std::vector<platform::RouteDef> all = app::allRoutes();
    // Pins the size of the full table; adding or removing a route means changing this number too.
    EXPECT_EQ(all.size(), 24u);
    const auto names = [](const std::vector<platform::RouteDef>& routes) {
        QStringList list;
        for (const auto& r : routes) {
            list.append(r.path);
        }
        return list;
    };
    EXPECT_EQ(names(app::buildRoutes({}, false)), QStringList{"/"});
    // With false as the second argument the two friends routes are left out although their names
    // are in the set, while login and settings stay. The next call passes true and keeps them.
    EXPECT_EQ(names(app::buildRoutes({"login", "friends", "friend-detail", "settings"}, false)),
              (QStringList{"/", "/login", "/settings"}));
    EXPECT_EQ(names(app::buildRoutes({"dashboard", "friends", "friend-detail"}, true)),
              (QStringList{"/", "/dashboard", "/friends", "/friends/:id"}));

    // A signed-in user heading for a screen that does not exist lands on the dashboard when it
    // exists; without it the navigation is dropped with one line, never an empty page.
    QStringList log;
    // Stands for a plain signed-in user with setup done and no invitation, so "/" leads to
    // /dashboard and the administration is refused.
    auto guard = [](const platform::Location& l) {
        return app::guardRedirect(false, std::nullopt, QString("user"), SessionStatus::authed, l.toString());
    };
    auto logLine = [&log](const QString& line) { log.append(line); };
    platform::RouteTable withDashboard(app::buildRoutes({"dashboard"}, true), app::kShellBranchCount,
                                       "/dashboard", guard, logLine);
    EXPECT_EQ(withDashboard.go({}, "/settings")->current().toString(), "/dashboard");
    platform::RouteTable bare(app::buildRoutes({}, false), app::kShellBranchCount, "/dashboard", guard,
                              logLine);
    // The guard sends "/" to /dashboard, which this table lacks, so there is no state to return.
    EXPECT_FALSE(bare.go({}, "/").has_value());
    // Both tables write to the same log, so a count of one also shows that the detour from
    // /settings to the dashboard logged nothing.
    EXPECT_EQ(log.size(), 1);

    // An escaped path is judged as the page the table finds for it.
    platform::RouteTable admin(app::buildRoutes({"dashboard", "superadmin"}, true), app::kShellBranchCount,
                               "/dashboard", guard, logLine);
    // The superadmin page is in this table, so landing on the dashboard is the guard's refusal and
    // not a missing route.
    for (const char* path :
         {"/super%61dmin", "/%73%75peradmin/", "/superadmin", "/superadmin///", "/superadmin//.",
          "/dashboard/../superadmin", "/%2e/super%61dmin%2F%2e%2e/..", "/friends/%2E%2E//superadmin/"}) {
        EXPECT_EQ(admin.go({}, path)->current().toString(), "/dashboard") << path;
    }
}

TEST(AppRouterTest, TheGuardRunsAgainOnSessionChangesAndAnArrivedInvitationIsForgotten) {
    SessionStatus status = SessionStatus::loading;
    std::optional<QString> invite = QString("tok");
    // Filled by the watch function below; calling it plays the part of a session change.
    std::function<void()> refresh;
    app::AppRouter::Inputs inputs;
    // Status and invitation are captured by reference, so each run of the guard sees their present
    // values. They are declared before the router and so outlive it.
    inputs.guard = [&](const platform::Location& l) {
        return app::guardRedirect(false, invite, QString("user"), status, l.toString());
    };
    // Keeps the callback instead of subscribing to anything, hence the empty list of
    // subscriptions.
    inputs.watch = [&](QObject*, std::function<void()> r) {
        refresh = std::move(r);
        return std::vector<platform::Subscription>{};
    };
    inputs.pendingInvite = [&] { return invite; };
    inputs.clearPendingInvite = [&] { invite.reset(); };
    app::AppRouter router(app::buildRoutes({"login", "invite", "dashboard"}, true), inputs);
    EXPECT_EQ(router.router().location().toString(), "/");  // loading: everything is allowed
    status = SessionStatus::guest;
    refresh();
    EXPECT_EQ(router.router().location().toString(), "/login");
    status = SessionStatus::authed;
    refresh();
    // The router still stands at /login, where the guard sends a signed-in user with a pending
    // invitation to /invite/tok.
    EXPECT_EQ(router.router().location().toString(), "/invite/tok");
    // Without this clearing, a later visit to /login would lead to the same invitation again.
    EXPECT_FALSE(invite.has_value());
}

}  // namespace
