// The people screen's content model: limits, search, views, ghost rows, pills and the row menus.

#include <gtest/gtest.h>

#include "features/people/src/ui/people_content.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

using namespace tobrix;
using namespace tobrix::people;

namespace {

// Loading inside the function puts it off until a test first asks for the translator, so nothing
// is read while the program's globals are still being set up.
std::shared_ptr<const l10n::Translator> contentEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// The id is "f-" and the name, which keeps friends apart from the groups' "g-" ids when a
// selection is compared. The balances are JSON text; "[]" means the friend has none, which isn't
// the same as having one with a net of 0.
api::FriendCurrencyBalance person(const QString& name, bool archived = false, const char* balances = "[]",
                                  const char* lastCurrency = nullptr, bool placeholder = false) {
    core::Json row = core::Json::object();
    row["id"] = ("f-" + name).toStdString();
    row["name"] = name.toStdString();
    row["archived"] = archived;
    row["isPlaceholder"] = placeholder;
    row["balances"] = core::Json::parse(balances);
    // Without a last currency the key is left out altogether, so the row has to find its fallback
    // elsewhere; the pills test expects the user's currency then.
    if (lastCurrency) {
        row["lastCurrency"] = lastCurrency;
    }
    return api::FriendCurrencyBalance::fromJson(row);
}

// The fixed type and member count are what the subtitle check expects later, and "g-" with the
// name is the id a selection has to use.
api::GroupSummary group(const QString& name, bool archived = false, const char* balances = "[]") {
    core::Json row = core::Json::object();
    row["id"] = ("g-" + name).toStdString();
    row["name"] = name.toStdString();
    row["type"] = "flatshare";
    row["currency"] = "IQD";
    row["memberCount"] = 3;
    row["balances"] = core::Json::parse(balances);
    row["archived"] = archived;
    return api::GroupSummary::fromJson(row);
}

// Names run from "Person 0", so a search text can match several of them. The numbering starts
// again with each call: joining two lists, as the archive test does, repeats names and ids.
QList<api::FriendCurrencyBalance> someFriends(int count, bool archived = false) {
    QList<api::FriendCurrencyBalance> out;
    for (int i = 0; i < count; ++i) {
        out.append(person(QStringLiteral("Person %1").arg(i), archived));
    }
    return out;
}

// A queued friend that isn't in the friends list yet. Its title is the only text that varies, and
// tests use one that doesn't contain the search text.
ui::PendingEntryView ghost(const QString& title) {
    return ui::PendingEntryView{QStringLiteral("c-") + title,
                                title,
                                QStringLiteral("Friend"),
                                std::nullopt,
                                false,
                                std::nullopt,
                                false};
}

// Counts one kind of row and not the whole section, since ghost rows sit in the same list as
// people. The cast is needed because count_if returns a wider signed type than int.
int kindCount(const PeopleSection& section, PeopleRowKind kind) {
    return static_cast<int>(std::count_if(section.rows.begin(), section.rows.end(),
                                          [kind](const PeopleRow& row) { return row.kind == kind; }));
}

}  // namespace

// With default inputs the friends section is absent and not just without rows, and the view switch
// stays away as there is nothing archived.
TEST(PeopleContent, EmptyListsShowTheEmptyCardOnly) {
    const l10n::Strings s(contentEnglish());
    const PeopleContentState state = peopleContent(PeopleContentInputs{}, s);
    EXPECT_TRUE(state.empty);
    EXPECT_FALSE(state.friends.present);
    EXPECT_FALSE(state.showSegmented);
}

// Limits, the search's threshold and its reset are the screen's; the model shows what they give.
TEST(PeopleContent, LimitsAndSearch) {
    const l10n::Strings s(contentEnglish());
    // The search counts friends and groups together: 4 and 2 make 6, which is too few, 5 and 2
    // make 7, which is enough. "Person 1" matches Person 1 and Person 10 to 15, so 7 of the 16
    // remain, fewer than the limit of 15, and load more goes. Three spaces behave like an empty
    // query.
    const struct {
        const char* name;
        int friends;
        int groups;
        int limit;
        QString query;
        int shownFriends;
        bool loadMore;
        bool search;
    } cases[] = {
        {"16 friends show 15 and load more", 16, 0, 15, "", 15, true, true},
        {"one more page shows all 16", 16, 0, 30, "", 16, false, true},
        {"6 entries in all: no search", 4, 2, 15, "", 4, false, false},
        {"7 entries in all: the search", 5, 2, 15, "", 5, false, true},
        {"a query narrows the friends", 16, 0, 15, "Person 1", 7, false, true},
        {"a blank query is none", 16, 0, 15, "   ", 15, true, true},
    };
    for (const auto& c : cases) {
        PeopleContentInputs in;
        in.friends = someFriends(c.friends);
        for (int i = 0; i < c.groups; ++i) {
            in.groups.append(group(QStringLiteral("Group %1").arg(i)));
        }
        in.friendsLimit = c.limit;
        in.query = c.query;
        const PeopleContentState state = peopleContent(in, s);
        EXPECT_EQ(kindCount(state.friends, PeopleRowKind::person), c.shownFriends) << c.name;
        EXPECT_EQ(state.friends.loadMore, c.loadMore) << c.name;
        EXPECT_EQ(state.showSearch, c.search) << c.name;
    }
}

TEST(PeopleContent, ArchivedViewShowsEverythingWithoutSearch) {
    const l10n::Strings s(contentEnglish());
    PeopleContentInputs in;
    // The 20 active friends must not leak into the archived view; only the 40 archived ones may be
    // listed.
    in.friends = someFriends(20) + someFriends(40, true);
    in.groups = {group("Flat"), group("Old trip", true)};
    in.friendGhosts = {ghost("Queued")};
    in.view = PeopleView::archived;
    // This text fits no name. If the search still applied in this view, the rows would be gone and
    // noResults would be true.
    in.query = QStringLiteral("nothing matches this");
    const PeopleContentState state = peopleContent(in, s);
    EXPECT_EQ(state.view, PeopleView::archived);
    EXPECT_TRUE(state.showSegmented);
    // 40 friends and 1 group: the count covers both sections.
    EXPECT_EQ(state.archivedCount, 41);
    EXPECT_FALSE(state.showSearch);
    EXPECT_FALSE(state.noResults);
    // Every archived entry, no limit, no ghost rows, drawn as archived.
    EXPECT_EQ(state.friends.rows.size(), 40);
    EXPECT_FALSE(state.friends.loadMore);
    EXPECT_EQ(kindCount(state.friends, PeopleRowKind::ghost), 0);
    EXPECT_TRUE(state.friends.rows[0].archived);
    // "Flat" is active and therefore missing, so the groups are filtered by the view in the same
    // way as the friends.
    ASSERT_EQ(state.groups.rows.size(), 1);
    EXPECT_EQ(state.groups.rows[0].title, "Old trip");
}

// Restoring the last archived entry: the switch goes and the screen falls back to the active view.
TEST(PeopleContent, NothingArchivedFallsBackToActive) {
    const l10n::Strings s(contentEnglish());
    PeopleContentInputs in;
    in.friends = someFriends(2);
    // The request for the archived view stays in the inputs. The state answers with the view that
    // is really shown, so whoever draws the screen has to go by state.view and not by what was
    // asked for.
    in.view = PeopleView::archived;
    const PeopleContentState state = peopleContent(in, s);
    EXPECT_FALSE(state.showSegmented);
    EXPECT_EQ(state.view, PeopleView::active);
    EXPECT_EQ(state.friends.rows.size(), 2);
}

TEST(PeopleContent, NoResultsButGhostRowsAreNeverFiltered) {
    const l10n::Strings s(contentEnglish());
    PeopleContentInputs in;
    // Five friends and two groups make the 7 entries from which the search is offered, so the
    // query has a field it could have come from.
    in.friends = someFriends(5);
    in.groups = {group("Flat"), group("Trip")};
    in.query = QStringLiteral("zz");
    EXPECT_TRUE(peopleContent(in, s).noResults);
    // "Dara" doesn't contain "zz" either, but a queued row stays visible whatever is typed. That
    // one row is enough to keep the friends section and to turn noResults off, while the groups,
    // with no match and no ghost, disappear.
    in.friendGhosts = {ghost("Dara")};
    const PeopleContentState state = peopleContent(in, s);
    EXPECT_FALSE(state.noResults);
    EXPECT_TRUE(state.friends.present);
    ASSERT_EQ(state.friends.rows.size(), 1);
    EXPECT_EQ(state.friends.rows[0].kind, PeopleRowKind::ghost);
    EXPECT_FALSE(state.groups.present);
}

TEST(PeopleContent, TwoColumnsFrom760WithBothSections) {
    const l10n::Strings s(contentEnglish());
    // Both conditions are needed. 760 is the first width that counts, 759 is one too few, and even
    // 1000 gives one column when there are no groups to fill the second.
    const struct {
        int width;
        bool groups;
        bool two;
    } cases[] = {
        {1000, true, true}, {760, true, true}, {759, true, false}, {700, true, false}, {1000, false, false}};
    for (const auto& c : cases) {
        PeopleContentInputs in;
        in.friends = someFriends(1);
        if (c.groups) {
            in.groups = {group("Flat")};
        }
        in.width = c.width;
        EXPECT_EQ(peopleContent(in, s).twoColumns, c.two) << c.width << " " << c.groups;
    }
}

TEST(PeopleContent, RowsTheirPillsAndMenus) {
    const l10n::Strings s(contentEnglish());
    PeopleContentInputs in;
    // Three different states: Sara has no balances and reads as settled, Bo has USD -500 and reads
    // as "you owe", and Cy has a balance with a net of 0, which for a friend still counts as open.
    in.friends = {person("Sara"), person("Bo", false, R"([{"currency":"USD","net":-500}])", "USD"),
                  person("Cy", false, R"([{"currency":"EUR","net":0}])", nullptr, true)};
    in.groups = {group("Flat", false, R"([{"currency":"IQD","net":0}])"),
                 group("Trip", false, R"([{"currency":"IQD","net":2500}])")};
    // Sara has no last currency, so her row falls back to this one. Bo's last currency, USD, comes
    // first for his.
    in.userCurrency = QStringLiteral("IQD");
    // Matches the id that group() makes from "Trip", so exactly that group row should be selected
    // and neither "Flat" nor Sara.
    in.selection = PeopleSelection{true, QStringLiteral("g-Trip")};
    const PeopleContentState state = peopleContent(in, s);
    const PeopleRow& sara = state.friends.rows[0];
    EXPECT_EQ(sara.subtitle, s.friendsSettled());
    EXPECT_TRUE(sara.pills.isEmpty());
    EXPECT_EQ(sara.fallbackCurrency, "IQD");
    EXPECT_EQ(state.friends.rows[1].subtitle, s.friendsYouOwe());
    EXPECT_EQ(state.friends.rows[1].fallbackCurrency, "USD");
    EXPECT_TRUE(state.friends.rows[2].placeholder);
    EXPECT_EQ(state.friends.rows[2].subtitle, s.friendsOpenBalances());
    EXPECT_EQ(state.groups.rows[0].subtitle, s.groupsTypeFlatshare() + " · " + s.groupsMemberCount(3));
    EXPECT_FALSE(state.groups.rows[0].selected);
    EXPECT_TRUE(state.groups.rows[1].selected);
    EXPECT_FALSE(state.friends.rows[0].selected);

    using A = PeopleRowActionState;
    using K = PeopleRowAction;
    // A copy, because the state is const. Only the flag changes, so the different menu in the last
    // case can come from nothing else.
    PeopleRow archived = sara;
    archived.archived = true;
    // The second value of an action means disabled. Settle-up needs something open, and the rule
    // differs: Cy's zero balance counts for a friend, but a group whose nets are all 0 has none.
    // Offline, archive is shown but disabled, while adding an expense and settling up still work.
    // When no expense can be added, that action is left out and not disabled. An archived row
    // offers only open and restore, even though canAdd is true.
    const struct {
        const char* name;
        PeopleRow row;
        bool online;
        bool canAdd;
        QList<A> actions;
    } cases[] = {
        {"a settled friend: no settle-up",
         sara,
         true,
         true,
         {{K::open, false}, {K::addExpense, false}, {K::archive, false}}},
        {"a friend who is owed",
         state.friends.rows[1],
         true,
         true,
         {{K::open, false}, {K::addExpense, false}, {K::settleUp, false}, {K::archive, false}}},
        {"a zero-net balance counts as open",
         state.friends.rows[2],
         true,
         true,
         {{K::open, false}, {K::addExpense, false}, {K::settleUp, false}, {K::archive, false}}},
        {"a group whose nets are all 0",
         state.groups.rows[0],
         true,
         true,
         {{K::open, false}, {K::addExpense, false}, {K::archive, false}}},
        {"an open group offline",
         state.groups.rows[1],
         false,
         true,
         {{K::open, false}, {K::addExpense, false}, {K::settleUp, false}, {K::archive, true}}},
        {"no expense sheet yet",
         state.groups.rows[1],
         true,
         false,
         {{K::open, false}, {K::settleUp, false}, {K::archive, false}}},
        {"an archived row", archived, true, true, {{K::open, false}, {K::restore, false}}},
    };
    for (const auto& c : cases) {
        // The lists are compared whole, so the order of the actions in the menu is checked
        // together with their disabled flags.
        EXPECT_EQ(peopleRowActions(c.row, c.online, c.canAdd), c.actions) << c.name;
    }
}
