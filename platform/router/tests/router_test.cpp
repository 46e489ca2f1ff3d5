/*
 * Checks location parsing, the route table's navigation rules and the router's signalling against
 * one small route table. The fixture's guard reads signedOut and closed at call time, so a test
 * changes the session by setting a field between navigations. Stack results are compared as text
 * through describe(), while page keys are compared directly where a page must survive. The router
 * test takes the table out of the fixture, but the guard still reads the fixture's fields.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "platform/router/location.h"
#include "platform/router/navigation.h"
#include "platform/router/router.h"

using namespace tobrix::platform;

namespace {

// A small table of the same shape as the application's: top-level pages, a shell of three
// branches with a detail page over it, and two routes that send to each other.
class RouterTest : public ::testing::Test {
  protected:
    // Builds the table with a guard and a log that capture this, so both work on the fixture's
    // fields and the fixture has to outlive the table.
    RouterTest() {
        // Makes a route redirect that ignores where the navigation comes from and sends it to one
        // fixed place; where is captured by value because the helper's argument is gone when the
        // redirect runs.
        auto redirectTo = [](QString where) {
            return [where](const std::optional<Location>&, const Location&) -> std::optional<QString> {
                return where;
            };
        };
        // The fields are path, name, kind, branch, overShell and redirect. An empty {} in the
        // branch column means a top-level page, whereas 0 is the first branch, so the two must not
        // be mixed up.
        std::vector<RouteDef> routes = {
            {"/", "", PageKind::plain, {}, false, {}},
            {"/login", "login", PageKind::fade, {}, false, {}},
            {"/dashboard", "dashboard", PageKind::plain, 0, false, {}},
            {"/friends", "friends", PageKind::plain, 1, false, {}},
            {"/friends/:id", "friend-detail", PageKind::plain, 1, true, {}},
            {"/wallet", "wallet", PageKind::plain, 2, false, {}},
            {"/settings", "settings", PageKind::plain, {}, false, {}},
            {"/expense/:id", "expense-detail", PageKind::plain, {}, false, {}},
            {"/assistant", "assistant", PageKind::adaptiveModal, {}, false, {}},
            {"/loop-a", "loop-a", PageKind::plain, {}, false, redirectTo("/loop-b")},
            {"/loop-b", "loop-b", PageKind::plain, {}, false, redirectTo("/loop-a")},
        };
        auto guard = [this](const Location& target) -> std::optional<QString> {
            // "/login" is exempt, or the guard would send it to itself until the redirect limit
            // refused the navigation.
            if (signedOut && normalisePath(target.path) != "/login") {
                return QString("/login");
            }
            // The comparison is exact, so closed must hold paths in their normal form.
            // "/dashboard" cannot go in it: the guard would redirect it to itself up to the limit.
            if (closed.contains(target.path)) {
                return QString("/dashboard");
            }
            return std::nullopt;
        };
        table = std::make_unique<RouteTable>(std::move(routes), 3, "/dashboard", guard,
                                             [this](const QString& line) { log.append(line); });
    }

    // Starts from an empty state, so nothing of an earlier navigation shows in the result. The
    // optional is dereferenced unchecked: use it only for locations the table does not refuse.
    NavigationState at(const QString& location) { return *table->go(NavigationState{}, location); }

    bool signedOut = false;
    QStringList closed;  // paths the guard sends to the dashboard
    QStringList log;
    std::unique_ptr<RouteTable> table;
};

QString describe(const NavigationState& s) {
    QStringList parts;
    if (s.hasShell) {
        QStringList branches;
        for (size_t i = 0; i < s.branches.size(); ++i) {
            QStringList pages;
            for (const Page& p : s.branches[i]) {
                pages.append(p.location.toString());
            }
            branches.append((static_cast<int>(i) == s.currentBranch ? "*" : "") + pages.join(","));
        }
        parts.append("shell[" + branches.join("|") + "]");
    }
    for (const Page& p : s.root) {
        parts.append(p.location.toString());
    }
    return parts.join(" / ");
}

TEST(LocationTest, ParsesWhatTheApplicationWritesAndRefusesTheRest) {
    struct Row {
        QString text;
        bool valid;
        QString path;
        QStringList segments;
        QString edit;
    };
    // The rows pair raw text with its kept path and decoded segments. "a%2Fb" stays one segment
    // that reads "a/b", and "f1%2F.." is likewise one segment, not a step up. "%2e%2E" does count
    // as "..", and ".." at the top stays at "/". "%7e" becomes a plain "~", while "%3a" only turns
    // upper-case.
    const std::vector<Row> rows = {
        {"/expense/e1?edit=1", true, "/expense/e1", {"expense", "e1"}, "1"},
        {"/friends/a%2Fb", true, "/friends/a%2Fb", {"friends", "a/b"}, ""},
        {"/friends/", true, "/friends", {"friends"}, ""},
        {"/super%61dmin", true, "/superadmin", {"superadmin"}, ""},
        {"/friends/%7e%3a%C3%A9/", true, "/friends/~%3A%C3%A9", {"friends", "~:é"}, ""},
        {"/", true, "/", {}, ""},
        {"/x?edit=&a=b#top", true, "/x", {"x"}, ""},
        {"/superadmin///", true, "/superadmin", {"superadmin"}, ""},
        {"/friends//f1/?edit=1", true, "/friends/f1", {"friends", "f1"}, "1"},
        {"/./friends/./f1/.", true, "/friends/f1", {"friends", "f1"}, ""},
        {"/friends/x/../f1/", true, "/friends/f1", {"friends", "f1"}, ""},
        {"/../../friends/..", true, "/", {}, ""},
        {"/%2e%2E/friends/%2e/f1%2F..", true, "/friends/f1%2F..", {"friends", "f1/.."}, ""},
        {"/friends/...", true, "/friends/...", {"friends", "..."}, ""},
        {"", false, "", {}, ""},
        {"friends", false, "", {}, ""},
        {"//evil.example/x", false, "", {}, ""},
        {"/a b", false, "", {}, ""},
        {"/a%zz", false, "", {}, ""},
        {"/a%2", false, "", {}, ""},
        {QString("/a\u0007"), false, "", {}, ""},
    };
    for (const Row& row : rows) {
        const auto location = Location::parse(row.text);
        // Stops the test at a wrong verdict. For refused rows the remaining columns are not
        // compared.
        ASSERT_EQ(location.has_value(), row.valid) << row.text.toStdString();
        if (location) {
            EXPECT_EQ(location->path, row.path) << row.text.toStdString();
            EXPECT_EQ(location->segments(), row.segments) << row.text.toStdString();
            // An absent parameter and an empty one both read "" here, so "/x?edit=&a=b#top" and
            // "/" expect the same value.
            EXPECT_EQ(location->queryValue("edit").value_or(""), row.edit) << row.text.toStdString();
        }
    }
    // Removing one parameter keeps the others and the fragment; once the last one goes, the "?"
    // goes too.
    const Location flagged = *Location::parse("/friends?new=group&tab=1#f");
    EXPECT_EQ(flagged.without("new").toString(), "/friends?tab=1#f");
    EXPECT_EQ(Location::parse("/friends?new=group")->without("new").toString(), "/friends");
    EXPECT_EQ(normalisePath("/friends/"), "/friends");
    // Only one "/" is taken off, and a lone "/" is never shortened to nothing.
    EXPECT_EQ(normalisePath("//"), "/");
    EXPECT_EQ(normalisePath("/"), "/");
    // "/" and the space are escaped, the listed marks stay, and "é" gives two escapes because it
    // takes two bytes in UTF-8.
    EXPECT_EQ(encodeComponent("a/b c-_.!~*'()é"), "a%2Fb%20c-_.!~*'()%C3%A9");
}

// However a closed page's path is spelt, the guard judges the path the table matches.
TEST_F(RouterTest, TheGuardJudgesThePageTheTableFinds) {
    closed = QStringList{"/settings", "/friends/f1"};
    // The spellings mix repeated slashes, dot segments and escapes, such as "%73" for "s". Parsing
    // brings each to "/settings" or "/friends/f1" before the guard looks it up in closed; a form
    // that slipped through would open its own page and fail the name check.
    for (const char* spelling :
         {"/settings", "/settings///", "/settings/.", "/./settings", "/wallet/../settings", "/%73ettings//",
          "/%2E/settings/%2e%2E/settings", "/friends//f1", "/friends/./f1///", "/friends/f2/../f1",
          "/friends/%66%31/"}) {
        const std::optional<NavigationState> state = table->go(NavigationState{}, spelling);
        ASSERT_TRUE(state.has_value()) << spelling;
        EXPECT_EQ(state->current().path, "/dashboard") << spelling;
        EXPECT_EQ(state->top()->name, "dashboard") << spelling;
    }
}

TEST_F(RouterTest, NavigationsChangeTheStacksAsTheirKindSays) {
    struct Row {
        const char* name;
        QString start;
        // Each step gets the shared table and its own starting state. The result is optional so
        // that pop(), which gives a plain state, fits the same type as the navigations that can be
        // refused.
        std::function<std::optional<NavigationState>(RouteTable&, const NavigationState&)> step;
        QString expected;
        bool canPop;
    };
    // The rows set go() against push(): from "/dashboard", go("/settings") drops the shell while
    // push("/settings") lays the page over it. canPop is false for a bare branch root and true
    // once a page lies over the shell.
    const std::vector<Row> rows = {
        {"go to an area builds the shell with that branch only", "/",
         [](RouteTable& t, const NavigationState& s) { return t.go(s, "/friends"); }, "shell[|*/friends|]",
         false},
        {"go to a top-level page leaves the shell", "/dashboard",
         [](RouteTable& t, const NavigationState& s) { return t.go(s, "/settings"); }, "/settings", false},
        {"push puts the page over the shell", "/dashboard",
         [](RouteTable& t, const NavigationState& s) { return t.push(s, "/settings"); },
         "shell[*/dashboard||] / /settings", true},
        {"go to a detail of an area shows it over that area", "/dashboard",
         [](RouteTable& t, const NavigationState& s) { return t.go(s, "/friends/f1"); },
         "shell[/dashboard|*/friends|] / /friends/f1", true},
        {"push of an area switches to it", "/settings",
         [](RouteTable& t, const NavigationState& s) { return t.push(s, "/wallet"); }, "shell[||*/wallet]",
         false},
        {"pop closes the page on top", "/dashboard",
         [](RouteTable& t, const NavigationState& s) { return t.pop(*t.push(s, "/expense/e1")); },
         "shell[*/dashboard||]", false},
        {"pop with nothing to pop changes nothing", "/settings",
         [](RouteTable& t, const NavigationState& s) { return t.pop(s); }, "/settings", false},
        {"a branch switch closes pages over the shell", "/friends/f1",
         [](RouteTable& t, const NavigationState& s) { return t.switchBranch(s, 0); },
         "shell[*/dashboard|/friends|]", false},
        {"an unknown path goes to the fallback", "/settings",
         [](RouteTable& t, const NavigationState& s) { return t.go(s, "/friends/1/2"); },
         "shell[*/dashboard||]", false},
        {"a malformed location goes to the fallback", "/settings",
         [](RouteTable& t, const NavigationState& s) { return t.go(s, "javascript:alert(1)"); },
         "shell[*/dashboard||]", false},
        {"a trailing slash is the same route", "/",
         [](RouteTable& t, const NavigationState& s) { return t.go(s, "/friends/"); }, "shell[|*/friends|]",
         false},
        {"an escaped path is the route it spells", "/",
         [](RouteTable& t, const NavigationState& s) { return t.go(s, "/fri%65nds/f%31"); },
         "shell[|*/friends|] / /friends/f1", true},
    };
    for (const Row& row : rows) {
        const std::optional<NavigationState> result = row.step(*table, at(row.start));
        ASSERT_TRUE(result.has_value()) << row.name;
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(describe(*result).toStdString(), row.expected.toStdString()) << row.name;
        EXPECT_EQ(result->canPop(), row.canPop) << row.name;
    }
}

TEST_F(RouterTest, BranchesKeepTheirPageAndAreBuiltOnFirstShow) {
    NavigationState s = at("/friends?tab=groups");
    // The key stands for the page's identity: if it is still the same after the switches, the page
    // was kept and not rebuilt.
    const quint64 friendsKey = s.branches[1].front().key;
    EXPECT_FALSE(s.branchBuilt(0));
    s = *table->switchBranch(s, 0);
    EXPECT_TRUE(s.branchBuilt(0));
    EXPECT_FALSE(s.branchBuilt(2));
    // The branch was built before, so the switch brings back its stored location with the query,
    // not the bare root path.
    s = *table->switchBranch(s, 1);
    EXPECT_EQ(s.current().toString(), "/friends?tab=groups");
    EXPECT_EQ(s.branches[1].front().key, friendsKey);
    // Selecting the area shown already returns it to its root location; the page stays.
    s = *table->switchBranch(s, 1);
    EXPECT_EQ(s.current().toString(), "/friends");
    EXPECT_EQ(s.branches[1].front().key, friendsKey);
}

// The same route with another location must keep the key; a different route must get a new one.
// Both replace the page over the shell, so its stack does not grow.
TEST_F(RouterTest, ReplacingTheCurrentLocationKeepsThePage) {
    NavigationState s = *table->push(at("/dashboard"), "/expense/e1?edit=1");
    const quint64 key = s.top()->key;
    // Drops the edit query from the shown page. Both locations match "/expense/:id", so only
    // location and params are rewritten.
    s = *table->replaceCurrent(s, "/expense/e1");
    EXPECT_EQ(s.top()->key, key);
    EXPECT_EQ(s.current().toString(), "/expense/e1");
    EXPECT_EQ(s.top()->params.value("id"), "e1");
    // A different route swaps the page in root, leaving one page over "/dashboard" and not two.
    s = *table->replaceCurrent(s, "/settings");
    EXPECT_NE(s.top()->key, key);
    EXPECT_EQ(describe(s), "shell[*/dashboard||] / /settings");
}

TEST_F(RouterTest, RedirectsApplyBeforeEveryNavigationAndALoopStopsAtTheLimit) {
    signedOut = true;
    EXPECT_EQ(describe(at("/friends/f1")), "/login");
    EXPECT_EQ(describe(at("/no/such/place")), "/login");  // the fallback is judged too
    signedOut = false;

    // The two loop routes send to each other without end, so push() and go() must both give up and
    // return no state.
    const NavigationState before = at("/settings");
    EXPECT_FALSE(table->go(before, "/loop-a").has_value());
    EXPECT_FALSE(table->push(before, "/loop-b").has_value());
    // One line per refused navigation, not one per redirect. The size is asserted first because
    // first() needs a list that is not empty.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(
        log.first().startsWith("router: more than 5 redirects in a row, navigation dropped: /loop-a -> "
                               "/loop-b -> /loop-a"))
        << log.first().toStdString();
}

TEST_F(RouterTest, TheRouterTellsViewsAndRejudgesOnRefresh) {
    // The router takes ownership and leaves the fixture's table null, so from here on navigations
    // go through the router.
    Router router(std::move(table));
    QSignalSpy changed(&router, &Router::changed);
    // The router starts without pages, where location() already reads "/". This go() puts a real
    // page there and counts as the first change.
    router.go("/");
    EXPECT_EQ(router.location().toString(), "/");
    router.push("/expense/e1");
    EXPECT_EQ(changed.count(), 2);
    router.refresh();  // nothing to change
    EXPECT_EQ(changed.count(), 2);
    signedOut = true;
    // The session changed but the location did not, so the refresh has to find the redirect
    // itself. It goes to "/login" as go() does, dropping the two pages below, which is why nothing
    // can be popped.
    router.refresh();
    EXPECT_EQ(router.location().toString(), "/login");
    EXPECT_FALSE(router.canPop());
    signedOut = false;
    router.go("/loop-a");  // refused: the state stays
    EXPECT_EQ(router.location().toString(), "/login");
    // Three signals in all: go, push and the redirecting refresh. The refresh without effect and
    // the refused loop add none.
    EXPECT_EQ(changed.count(), 3);
}

}  // namespace
