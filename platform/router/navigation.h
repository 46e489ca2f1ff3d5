#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/router/location.h"

namespace tobrix::platform {

// How a page enters and leaves: a 300 ms fade, the platform's plain page, or a dialog on wide
// windows and a full page on narrow ones.
enum class PageKind { plain, fade, adaptiveModal };

// One route of the table. A path segment ":name" is a parameter. A route of a shell branch is
// either the branch's root (`branch` set, `overShell` false) or a page of that branch shown over
// the shell on the root navigator (`overShell` true).
struct RouteDef {
    using Redirect =
        std::function<std::optional<QString>(const std::optional<Location>& current, const Location& target)>;

    QString path;
    QString name;
    PageKind kind = PageKind::plain;
    std::optional<int> branch;
    bool overShell = false;
    // The route's own redirect, asked before it opens: the location to go to instead, or none.
    Redirect redirect;
};

// One shown page. Its key stays when replaceCurrent() changes its location, so its widget stays.
struct Page {
    quint64 key = 0;
    QString name;
    Location location;
    QMap<QString, QString> params;
    PageKind kind = PageKind::plain;

    bool operator==(const Page& other) const = default;
};

// What the router shows, as a plain value: either one stack of pages, or the shell (with one
// stack per branch, empty until the branch is first shown) under a stack of pages over it.
struct NavigationState {
    bool hasShell = false;
    int currentBranch = 0;
    std::vector<std::vector<Page>> branches;
    // Without the shell: the pages from the bottom. With it: the pages over the shell.
    std::vector<Page> root;

    const Page* top() const;
    // The location shown, "/" before the first navigation.
    Location current() const;
    bool canPop() const;
    bool branchBuilt(int branch) const;

    bool operator==(const NavigationState& other) const = default;
};

// The route table and the rules that turn a navigation into a new state. Every navigation goes
// through the redirects: the global guard, then the route's own; a location no route matches goes
// to the fallback. More than `kRedirectLimit` redirects in a row refuse the navigation.
class RouteTable {
  public:
    static constexpr int kRedirectLimit = 5;

    using Guard = std::function<std::optional<QString>(const Location& target)>;
    using Log = std::function<void(const QString& line)>;

    // branchCount: the number of shell branches; each branch needs one root route.
    RouteTable(std::vector<RouteDef> routes, int branchCount, QString fallback, Guard guard, Log log = {});

    struct Match {
        const RouteDef* route = nullptr;
        QMap<QString, QString> params;
    };
    // The route for a path (normalised first), none when no route matches.
    std::optional<Match> match(const QString& path) const;

    // The location a navigation ends at after every redirect; none when it was refused.
    std::optional<Location> resolve(const QString& target, const NavigationState& from) const;

    // The navigations. Each gives the new state, or none when the navigation was refused (the
    // caller keeps the old one).
    std::optional<NavigationState> go(const NavigationState& from, const QString& target);
    std::optional<NavigationState> push(const NavigationState& from, const QString& target);
    // Changes the top page's location and keeps the page (and so its widget) when the route stays
    // the same; otherwise the top page is replaced.
    std::optional<NavigationState> replaceCurrent(const NavigationState& from, const QString& target);
    NavigationState pop(const NavigationState& from) const;
    // Shows a branch as the user left it; the branch shown already goes back to its root page.
    // Pages over the shell close.
    std::optional<NavigationState> switchBranch(const NavigationState& from, int branch);

    int branchCount() const { return branchCount_; }
    const std::vector<RouteDef>& routes() const { return routes_; }

  private:
    Page pageFor(const Location& location, const Match& match);
    std::optional<Page> branchRoot(int branch);
    void ensureShell(NavigationState& state) const;

    std::vector<RouteDef> routes_;
    int branchCount_;
    QString fallback_;
    Guard guard_;
    Log log_;
    quint64 nextKey_ = 1;
};

}  // namespace tobrix::platform
