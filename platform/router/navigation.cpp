/*
 * Turns a requested location into a new navigation state by value: the state passed in is copied
 * and the copy changed, so a refusal leaves the caller's state as it was. A target first runs
 * through resolve(), which follows redirects and gives back a location only when a route matches
 * it; go(), push() and replaceCurrent() rely on this when they dereference match(). Cases that
 * need a stack rebuilt are handed on to go(), which resolves the location once more. Page keys
 * come from one counter shared by pageFor() and branchRoot().
 */
#include "platform/router/navigation.h"

namespace tobrix::platform {

// Pages over the shell win over the branch beneath them. A branch not shown yet has an empty
// stack, so the result can be null even with the shell present. The pointer leads into this
// state's own vectors and goes stale once they change.
const Page* NavigationState::top() const {
    if (!root.empty()) {
        return &root.back();
    }
    if (hasShell && currentBranch < static_cast<int>(branches.size()) && !branches[currentBranch].empty()) {
        return &branches[currentBranch].back();
    }
    return nullptr;
}

Location NavigationState::current() const {
    const Page* page = top();
    return page ? page->location : Location{};
}

// Without the shell the last page has to stay, so a single page cannot be popped. Over the shell a
// single page can, because the branch below remains; a branch stack itself keeps its bottom page.
bool NavigationState::canPop() const {
    if (hasShell) {
        return !root.empty() ||
               (currentBranch < static_cast<int>(branches.size()) && branches[currentBranch].size() > 1);
    }
    return root.size() > 1;
}

bool NavigationState::branchBuilt(int branch) const {
    return hasShell && branch >= 0 && branch < static_cast<int>(branches.size()) && !branches[branch].empty();
}

RouteTable::RouteTable(std::vector<RouteDef> routes, int branchCount, QString fallback, Guard guard, Log log)
    : routes_(std::move(routes)),
      branchCount_(branchCount),
      fallback_(std::move(fallback)),
      guard_(std::move(guard)),
      log_(std::move(log)) {}

// The first route in table order with equal segments wins, so a literal path has to stand before a
// parameter path that would also fit. "/friends/f1" against "/friends/:id" compares "friends",
// then stores id = "f1". The route pointer leads into routes_, which stays as the constructor
// filled it.
std::optional<RouteTable::Match> RouteTable::match(const QString& path) const {
    Location location;
    location.path = normalisePath(path);
    const QStringList segments = location.segments();
    for (const RouteDef& route : routes_) {
        Location pattern;
        pattern.path = route.path;
        const QStringList parts = pattern.segments();
        if (parts.size() != segments.size()) {
            continue;
        }
        Match found{&route, {}};
        bool same = true;
        for (qsizetype i = 0; i < parts.size() && same; ++i) {
            if (parts[i].startsWith(QLatin1Char(':'))) {
                found.params.insert(parts[i].mid(1), segments[i]);
            } else {
                same = parts[i] == segments[i];
            }
        }
        if (same) {
            return found;
        }
    }
    return std::nullopt;
}

std::optional<Location> RouteTable::resolve(const QString& target, const NavigationState& from) const {
    // None, not "/", while no page is shown, so a route's redirect can tell the first navigation
    // from one that starts at "/".
    const std::optional<Location> current =
        from.top() ? std::optional<Location>(from.current()) : std::nullopt;
    QString text = target;
    QStringList trail{target};
    for (int redirects = 0;; ++redirects) {
        const std::optional<Location> location = Location::parse(text);
        std::optional<QString> next;
        if (!location) {
            next = fallback_;
        } else if (guard_) {
            // The guard judges the parsed location before the table is searched, and when it
            // redirects, the route's own redirect is not asked. The new target comes round the
            // loop and is parsed and judged afresh.
            next = guard_(*location);
        }
        if (location && !next) {
            const std::optional<Match> found = match(location->path);
            if (!found) {
                next = fallback_;
            } else if (found->route->redirect) {
                next = found->route->redirect(current, *location);
            }
        }
        // Nothing redirects any more. The location is set and has a route here, since failing
        // either test puts the fallback in next.
        if (!next) {
            return location;
        }
        // Tested before the next hop is taken, so five redirects are followed and a sixth is
        // refused. The logged trail then holds seven locations: the target and six redirect
        // results.
        if (redirects == kRedirectLimit) {
            trail.append(*next);
            if (log_) {
                log_(QStringLiteral("router: more than %1 redirects in a row, navigation dropped: %2")
                         .arg(kRedirectLimit)
                         .arg(trail.join(QStringLiteral(" -> "))));
            }
            return std::nullopt;
        }
        trail.append(*next);
        text = *next;
    }
}

Page RouteTable::pageFor(const Location& location, const Match& found) {
    return Page{nextKey_++, found.route->name, location, found.params, found.route->kind};
}

// An empty route.branch equals no number, so top-level routes are passed over even for branch 0. A
// hit takes a key even when the caller reads only the location, so keys can have gaps.
std::optional<Page> RouteTable::branchRoot(int branch) {
    for (const RouteDef& route : routes_) {
        if (route.branch == branch && !route.overShell) {
            Location location;
            location.path = route.path;
            return Page{nextKey_++, route.name, location, {}, route.kind};
        }
    }
    return std::nullopt;
}

// A state without the shell loses its pages before the shell starts; one with it keeps its branch
// stacks. The resize gives each branch a stack, empty at first, which go() then indexes by branch
// number.
void RouteTable::ensureShell(NavigationState& state) const {
    if (!state.hasShell) {
        state = NavigationState{};
        state.hasShell = true;
    }
    state.branches.resize(static_cast<size_t>(branchCount_));
}

std::optional<NavigationState> RouteTable::go(const NavigationState& from, const QString& target) {
    const std::optional<Location> location = resolve(target, from);
    if (!location) {
        return std::nullopt;
    }
    const Match found = *match(location->path);
    const RouteDef& route = *found.route;
    NavigationState state = from;
    // A branch number outside 0 to branchCount_ - 1 is treated as a top-level page, which keeps
    // the index below in range.
    if (route.branch && *route.branch >= 0 && *route.branch < branchCount_) {
        const int branch = *route.branch;
        ensureShell(state);
        state.root.clear();
        state.currentBranch = branch;
        auto& stack = state.branches[static_cast<size_t>(branch)];
        if (route.overShell) {
            // A lone page stays with its key and location. Otherwise the stack is set back to the
            // branch's root page, so that closing the detail lands there: from "/dashboard",
            // "/friends/f1" puts "/friends" in branch 1 and the detail in root.
            if (stack.empty() || stack.size() > 1) {
                stack.clear();
                if (std::optional<Page> rootPage = branchRoot(branch)) {
                    stack.push_back(*rootPage);
                }
            }
            state.root.push_back(pageFor(*location, found));
        } else {
            // The branch's root page, kept when it is already there so its widget stays.
            if (stack.size() == 1 && stack.front().name == route.name) {
                stack.front().location = *location;
                stack.front().params = found.params;
            } else {
                stack = {pageFor(*location, found)};
            }
        }
        return state;
    }
    // A top-level page drops the shell together with its branch stacks, so a later visit builds
    // them anew.
    state = NavigationState{};
    state.root.push_back(pageFor(*location, found));
    return state;
}

std::optional<NavigationState> RouteTable::push(const NavigationState& from, const QString& target) {
    const std::optional<Location> location = resolve(target, from);
    if (!location) {
        return std::nullopt;
    }
    const Match found = *match(location->path);
    if (!from.top() || (found.route->branch && !found.route->overShell)) {
        // Nothing to push onto, or an area of the shell: that is a switch, not a page on top.
        return go(from, location->toString());
    }
    NavigationState state = from;
    // The current branch is left alone, even for a detail of another one: pushing "/friends/f1"
    // from "/dashboard" keeps "/dashboard" below, where go() would switch to "/friends".
    state.root.push_back(pageFor(*location, found));
    return state;
}

std::optional<NavigationState> RouteTable::replaceCurrent(const NavigationState& from,
                                                          const QString& target) {
    const std::optional<Location> location = resolve(target, from);
    if (!location) {
        return std::nullopt;
    }
    const Match found = *match(location->path);
    NavigationState state = from;
    Page* top = nullptr;
    if (!state.root.empty()) {
        top = &state.root.back();
    } else if (state.hasShell && !state.branches[static_cast<size_t>(state.currentBranch)].empty()) {
        top = &state.branches[static_cast<size_t>(state.currentBranch)].back();
    }
    // The route's name decides whether the page can stay. Its params change along with the
    // location: "/expense/e1" to "/expense/e2" keeps the key but sets id to "e2".
    if (top && top->name == found.route->name) {
        top->location = *location;
        top->params = found.params;
        return state;
    }
    // Only a page in root is swapped in place, with a new key. A branch's root route belongs in
    // its branch stack, so it goes through go() instead, as does a change of route when root is
    // empty.
    if (!state.root.empty() && !(found.route->branch && !found.route->overShell)) {
        state.root.back() = pageFor(*location, found);
        return state;
    }
    return go(from, location->toString());
}

NavigationState RouteTable::pop(const NavigationState& from) const {
    NavigationState state = from;
    if (!state.canPop()) {
        return state;
    }
    // canPop() has made sure that a page remains afterwards, and that an empty root means the
    // shell is there with more than one page in its branch.
    if (!state.root.empty()) {
        state.root.pop_back();
    } else {
        state.branches[static_cast<size_t>(state.currentBranch)].pop_back();
    }
    return state;
}

std::optional<NavigationState> RouteTable::switchBranch(const NavigationState& from, int branch) {
    if (branch < 0 || branch >= branchCount_) {
        return std::nullopt;
    }
    // Choosing the shown branch again takes the same way as a first show: go() to the root
    // location, which also clears the pages over the shell.
    const bool reselect = from.hasShell && branch == from.currentBranch;
    if (!from.branchBuilt(branch) || reselect) {
        const std::optional<Page> rootPage = branchRoot(branch);
        if (!rootPage) {
            return std::nullopt;
        }
        return go(from, rootPage->location.toString());
    }
    // The guard still judges where the branch stands.
    const Location where = from.branches[static_cast<size_t>(branch)].back().location;
    const std::optional<Location> location = resolve(where.toString(), from);
    if (!location) {
        return std::nullopt;
    }
    if (!(*location == where)) {
        return go(from, location->toString());
    }
    // Only root and currentBranch change, so the branch's pages come back with their keys and
    // queries.
    NavigationState state = from;
    state.root.clear();
    state.currentBranch = branch;
    return state;
}

}  // namespace tobrix::platform
