/*
 * Builds the rows and flags of the people screen as plain values, and the list of actions for a
 * row's menu. The lists first settle which view is shown; its entries are then filtered by name,
 * cut to the page limits and converted to rows, with the queued creations placed ahead of them.
 * Flags such as noResults and twoColumns come last because they depend on which sections turned
 * out to be present.
 */
#include "features/people/src/ui/people_content.h"

#include "features/people/public/people_rules.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::people {

namespace {

QString friendSubtitle(FriendStatus status, const l10n::Strings& s) {
    switch (status) {
        case FriendStatus::settled:
            return s.friendsSettled();
        case FriendStatus::owesYou:
            return s.friendsOwesYou();
        case FriendStatus::youOwe:
            return s.friendsYouOwe();
        // An open status leaves the switch and takes the return below, so the function also ends
        // in a valid text after the last case.
        case FriendStatus::open:
            break;
    }
    return s.friendsOpenBalances();
}

PeopleRow friendRow(const api::FriendCurrencyBalance& person, bool archived, const PeopleContentInputs& in,
                    const l10n::Strings& s) {
    PeopleRow row;
    row.kind = PeopleRowKind::person;
    row.id = person.id();
    row.title = person.name();
    const FriendStatus status = friendStatus(person.balances());
    row.subtitle = friendSubtitle(status, s);
    row.settled = status == FriendStatus::settled;
    row.placeholder = person.isPlaceholder().value_or(false);
    row.archived = archived;
    // The kind is compared as well as the id, so a group and a friend with equal ids are not both
    // marked.
    row.selected = in.selection && !in.selection->group && in.selection->id == row.id;
    for (const api::CurrencyBalance& balance : person.balances()) {
        row.pills.append(BalanceAmount{balance.net(), balance.currency()});
    }
    row.fallbackCurrency = person.lastCurrency().value_or(in.userCurrency);
    // value_or covers a missing currency; this covers one that is present but empty.
    if (row.fallbackCurrency.isEmpty()) {
        row.fallbackCurrency = in.userCurrency;
    }
    row.person = person;
    return row;
}

PeopleRow groupRow(const api::GroupSummary& group, bool archived, const PeopleContentInputs& in,
                   const l10n::Strings& s) {
    PeopleRow row;
    row.kind = PeopleRowKind::group;
    row.id = group.id();
    row.title = group.name();
    row.subtitle =
        groupTypeLabel(s, group.type()) + QStringLiteral(" · ") + s.groupsMemberCount(group.memberCount());
    row.archived = archived;
    row.selected = in.selection && in.selection->group && in.selection->id == row.id;
    for (const api::CurrencyBalance& balance : group.balances()) {
        row.pills.append(BalanceAmount{balance.net(), balance.currency()});
        // settled starts out true and a single non-zero net clears it. Nets of 5 and -5 in two
        // currencies therefore count as unsettled, while a group with no balances stays settled.
        if (balance.net() != 0) {
            row.settled = false;
        }
    }
    row.fallbackCurrency = group.currency();
    row.groupRow = group;
    return row;
}

PeopleRow ghostRow(const ui::PendingEntryView& view) {
    PeopleRow row;
    row.kind = PeopleRowKind::ghost;
    row.id = view.id;
    row.title = view.shownTitle();
    row.ghost = view;
    return row;
}

}  // namespace

PeopleContentState peopleContent(const PeopleContentInputs& in, const l10n::Strings& s) {
    PeopleContentState state;
    const PeopleLists lists(in.friends, in.groups);
    // The other fields keep their defaults here, so an empty state has no sections, search or view
    // switch.
    if (lists.isEmpty()) {
        state.empty = true;
        return state;
    }
    // The view shown can differ from the one asked for, so the code below goes by state.view and
    // not in.view.
    state.view = lists.effective(in.view);
    const bool archived = state.view == PeopleView::archived;
    state.showSegmented = lists.showSegmented();
    state.archivedCount = static_cast<int>(lists.archivedFriends().size() + lists.archivedGroups().size());
    // Counted before filtering, so typing a query cannot make the search field vanish. Six active
    // entries show no search, seven do.
    state.showSearch =
        !archived && lists.activeFriends().size() + lists.activeGroups().size() > kSearchThreshold;
    // The archived view has no search field, so a query left over from the active view must not
    // filter it.
    const QString query = archived ? QString() : in.query;

    const QList<api::FriendCurrencyBalance> friends =
        filterByName(archived ? lists.archivedFriends() : lists.activeFriends(), query,
                     [](const api::FriendCurrencyBalance& f) { return f.name(); });
    const QList<api::GroupSummary> groups =
        filterByName(archived ? lists.archivedGroups() : lists.activeGroups(), query,
                     [](const api::GroupSummary& g) { return g.name(); });
    // A named list, so that both references below can bind to it without copying the ghosts.
    const QList<ui::PendingEntryView> noGhosts;
    const QList<ui::PendingEntryView>& friendGhosts = archived ? noGhosts : in.friendGhosts;
    const QList<ui::PendingEntryView>& groupGhosts = archived ? noGhosts : in.groupGhosts;

    // The limit applies to real entries and not to ghosts: 40 friends with a limit of 15 give 15
    // rows plus any ghosts, and loadMore is set. The archived view shows its full list.
    const qsizetype friendsShown =
        archived ? friends.size() : std::min<qsizetype>(friends.size(), in.friendsLimit);
    const qsizetype groupsShown =
        archived ? groups.size() : std::min<qsizetype>(groups.size(), in.groupsLimit);

    // Ghosts are not filtered by the query, so a queued creation keeps its section present during
    // a search and also holds back noResults below.
    state.friends.present = !friends.isEmpty() || !friendGhosts.isEmpty();
    if (state.friends.present) {
        state.friends.rows.reserve(friendGhosts.size() + friendsShown);
        for (const ui::PendingEntryView& ghost : friendGhosts) {
            state.friends.rows.append(ghostRow(ghost));
        }
        for (qsizetype i = 0; i < friendsShown; ++i) {
            state.friends.rows.append(friendRow(friends[i], archived, in, s));
        }
        state.friends.loadMore = !archived && friendsShown < friends.size();
    }
    state.groups.present = !groups.isEmpty() || !groupGhosts.isEmpty();
    if (state.groups.present) {
        state.groups.rows.reserve(groupGhosts.size() + groupsShown);
        for (const ui::PendingEntryView& ghost : groupGhosts) {
            state.groups.rows.append(ghostRow(ghost));
        }
        for (qsizetype i = 0; i < groupsShown; ++i) {
            state.groups.rows.append(groupRow(groups[i], archived, in, s));
        }
        state.groups.loadMore = !archived && groupsShown < groups.size();
    }
    state.noResults = !archived && !isBlankQuery(in.query) && !state.friends.present && !state.groups.present;
    state.twoColumns = in.width >= kTwoColumnWidth && state.friends.present && state.groups.present;
    return state;
}

// The order of appending is the order in the menu. An active row with open balances gives open,
// addExpense if allowed, settleUp and archive; an archived one gives just open and restore.
// Archiving and restoring are marked as needing the internet while offline, not left out.
QList<PeopleRowActionState> peopleRowActions(const PeopleRow& row, bool online, bool canAddExpense) {
    QList<PeopleRowActionState> actions;
    if (row.kind == PeopleRowKind::ghost) {
        return actions;
    }
    actions.append({PeopleRowAction::open, false});
    if (!row.archived) {
        if (canAddExpense) {
            actions.append({PeopleRowAction::addExpense, false});
        }
        if (!row.settled) {
            actions.append({PeopleRowAction::settleUp, false});
        }
    }
    actions.append({row.archived ? PeopleRowAction::restore : PeopleRowAction::archive, !online});
    return actions;
}

}  // namespace tobrix::people
