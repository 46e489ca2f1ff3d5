// The group screen's view state: what shows for a group of the user alone, the hero's labels, the
// members' rows and menus, the activity's rows, labels, window and menus.

#include <gtest/gtest.h>

#include "features/people/public/group_view.h"
#include "features/people/src/state/group_state.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/engine/bidi.h"
#include "l10n/src/generated/strings.h"

using namespace tobrix;
using namespace tobrix::people;

namespace {

// The static makes the catalogue load once, on the first call, and later calls share the same
// translator through the pointer. Tests that need another language build their own.
std::shared_ptr<const l10n::Translator> groupEnglish() {
    static const auto translator = std::make_shared<const l10n::Translator>(
        l10n::BundledCatalogs::load().value(QStringLiteral("en")), std::nullopt, false, QStringLiteral("en"));
    return translator;
}

// Builds a stored member row whose name equals its ref, so a test can work out the expected title
// from the ref it passed. The balances come as JSON text, which keeps the tables short; the
// default "[]" is a member without any balance.
core::Json memberRow(const char* ref, const char* userId, bool isYou, const char* balances = "[]",
                     bool placeholder = false) {
    core::Json row = core::Json::object();
    row["ref"] = ref;
    // The key is present even without a user id: a null pointer becomes JSON null instead of being
    // read as a C string. That is how a member without an account looks in these tests.
    row["userId"] = userId == nullptr ? core::Json() : core::Json(userId);
    row["name"] = ref;
    row["isYou"] = isYou;
    row["isPlaceholder"] = placeholder;
    row["balances"] = core::Json::parse(balances);
    return row;
}

// Builds one activity row. Title, category, amount, currency and time are fixed, so the
// differences between tests come from the kind, the two parties and mine. Payer and receiver each
// have an id and a name of their own, which lets a test give the user's id "me" with the name
// "Ana" and see which of the two decides the wording.
core::Json entryRow(const QString& id, const char* kind, const char* paidById, const char* payerName,
                    const char* toUserId = nullptr, const char* toName = nullptr, bool mine = false) {
    core::Json row = core::Json::object();
    row["kind"] = kind;
    row["id"] = id.toStdString();
    row["title"] = "Dinner";
    row["category"] = "food";
    row["amountCents"] = 1250;
    row["currency"] = "EUR";
    row["payerName"] = payerName;
    row["paidById"] = paidById == nullptr ? core::Json() : core::Json(paidById);
    row["toUserId"] = toUserId == nullptr ? core::Json() : core::Json(toUserId);
    row["toName"] = toName == nullptr ? core::Json() : core::Json(toName);
    // Deleting depends on this flag and not on who paid: a payment by "me" with mine left false
    // gets no delete in the tests below.
    row["mine"] = mine;
    row["occurredAt"] = "2026-03-01T10:00:00.000Z";
    return row;
}

// Puts a whole stored group together around the given members and activity. The totals start as
// empty lists, so a test that wants amounts there sets them on the result before handing it to
// inputsOf.
core::Json detailJson(core::Json members, core::Json activity = core::Json::array(), bool archived = false) {
    core::Json detail = core::Json::parse(
        R"({"group":{"id":"g1","name":"Lisbon","type":"trip","currency":"EUR","ownerId":"me"},"transfers":[],
        "totalSpentByCurrency":[],"yourShareByCurrency":[],"expenseCount":0})");
    detail["group"]["archived"] = archived;
    detail["members"] = std::move(members);
    // The count has to be read before the next line moves the activity away; after the move there
    // would be no entries left to count.
    detail["expenseCount"] = activity.size();
    detail["activity"] = std::move(activity);
    return detail;
}

// Wraps a stored group as a finished, successful query and passes it through decodeGroupDetail, so
// these tests cover the decoder's output and not a model built by hand. Pending rows stay empty
// until a test appends some.
GroupScreenInputs inputsOf(const core::Json& detail) {
    data::QueryState<api::GroupDetail> query;
    query.status = data::QueryStatus::success;
    query.hasData = true;
    query.data = decodeGroupDetail(detail);
    GroupScreenInputs inputs;
    inputs.query = query;
    // The same text as the user id in the "me" rows and in paidById or toUserId. The labels
    // compare against it to choose between "you" and a name.
    inputs.myId = QStringLiteral("me");
    // The window belongs to group "g1", the id in detailJson, and stands at its first page. With a
    // different id its paging would not count for this group.
    inputs.window = ActivityWindow{QStringLiteral("g1"), data::PagedList(kActivityPageSize)};
    return inputs;
}

// Bo owes 500 cents in all of these groups, while the user's own balances are the parameter. So a
// hero that reads "Settled up" also shows that Bo's open balance has no part in it.
core::Json meAndBo(const char* myBalances = "[]") {
    core::Json members = core::Json::array();
    members.push_back(memberRow("me", "me", true, myBalances));
    members.push_back(memberRow("bo", "bo", false, R"([{"currency":"EUR","net":-500}])"));
    return members;
}

// Entries e0, e1 and so on, all paid by Bo and not the user's own. The ids differ, so the rows
// stay distinct entries.
core::Json manyEntries(int count) {
    core::Json activity = core::Json::array();
    for (int i = 0; i < count; ++i) {
        activity.push_back(entryRow(QStringLiteral("e%1").arg(i), "expense", "bo", "bo"));
    }
    return activity;
}

// An expense still waiting to be sent. It goes into the inputs beside the query and is not part of
// the group's stored activity, so expenseCount doesn't include it.
GroupPendingEntry queued() {
    return GroupPendingEntry{
        ui::PendingEntryView{QStringLiteral("c1"), QStringLiteral("Taxi"), QStringLiteral("Expense"),
                             std::nullopt, false, std::nullopt, false},
        false};
}

}  // namespace

// The mode depends on whether there is data before it depends on the status: no query gives
// loading, an error without data gives the error screen, and an error with data still gives
// content.
TEST(GroupScreenState, ModesFollowTheQuery) {
    const l10n::Strings s(groupEnglish());
    GroupScreenInputs none;
    EXPECT_EQ(groupScreenState(none, s).mode, GroupScreenMode::loading);
    data::QueryState<api::GroupDetail> failed;
    failed.status = data::QueryStatus::error;
    none.query = failed;
    EXPECT_EQ(groupScreenState(none, s).mode, GroupScreenMode::error);
    // A failed refetch keeps showing the cached group.
    GroupScreenInputs cached = inputsOf(detailJson(meAndBo()));
    // Only the status changes here. The data that inputsOf decoded stays in place, and that is
    // what keeps the mode at content.
    cached.query->status = data::QueryStatus::error;
    EXPECT_EQ(groupScreenState(cached, s).mode, GroupScreenMode::content);
}

// Only the user: no footer and no activity section until there is activity or a pending row.
TEST(GroupScreenState, OnlyMe) {
    const l10n::Strings s(groupEnglish());
    core::Json alone = core::Json::array();
    alone.push_back(memberRow("me", "me", true));
    // onlyMe follows the members alone, and the footer is its opposite. The activity section opens
    // for another member, a stored entry or a queued row. The empty card needs another member and
    // nothing to list. A group with no members at all counts as only the user, so onlyMe doesn't
    // promise that a member row exists.
    const struct {
        const char* name;
        core::Json members;
        core::Json activity;
        bool pending;
        bool onlyMe;
        bool footer;
        bool activitySection;
        bool emptyCard;
    } cases[] = {
        {"alone, nothing yet", alone, core::Json::array(), false, true, false, false, false},
        {"alone with a queued expense", alone, core::Json::array(), true, true, false, true, false},
        {"alone with activity", alone, manyEntries(1), false, true, false, true, false},
        {"no members at all", core::Json::array(), core::Json::array(), false, true, false, false, false},
        {"with Bo, nothing yet", meAndBo(), core::Json::array(), false, false, true, true, true},
    };
    for (const auto& c : cases) {
        GroupScreenInputs inputs = inputsOf(detailJson(c.members, c.activity));
        // The detail still has an expenseCount of 0 in this case, so a queued row is enough by
        // itself to open the activity section.
        if (c.pending) {
            inputs.pending.append(queued());
        }
        const GroupScreenState state = groupScreenState(inputs, s);
        EXPECT_EQ(state.onlyMe, c.onlyMe) << c.name;
        EXPECT_EQ(state.showFooter, c.footer) << c.name;
        EXPECT_EQ(state.showActivity, c.activitySection) << c.name;
        EXPECT_EQ(state.emptyCard, c.emptyCard) << c.name;
    }
}

TEST(GroupScreenState, HeroLabelsAndTotals) {
    const l10n::Strings s(groupEnglish());
    // Activity, but the user's balances are all 0: "Settled up" and 0 in the group's currency.
    GroupScreenState settled =
        groupScreenState(inputsOf(detailJson(meAndBo(R"([{"currency":"USD","net":0}])"), manyEntries(2))), s);
    EXPECT_EQ(settled.hero.label, "Settled up");
    EXPECT_FALSE(settled.hero.line.has_value());
    // The user's only balance is 0 USD, yet the fallback is EUR: a settled balance doesn't lend
    // its currency to the hero, the group does.
    EXPECT_EQ(settled.hero.fallbackCurrency, "EUR");
    EXPECT_TRUE(settled.hero.lines.isEmpty());
    // Both total lists are empty in detailJson. An empty list turns into a single zero in the
    // group's currency, so the screen always has an amount to draw here.
    EXPECT_EQ(settled.totalSpent, QList<BalanceAmount>({{0, "EUR"}}));
    EXPECT_EQ(settled.yourShare, QList<BalanceAmount>({{0, "EUR"}}));

    // The first balance that isn't 0 becomes the hero's main line and the other open ones follow
    // in lines. Here EUR 0 is skipped, USD -1250 leads with "you owe", and GBP 300 is left as the
    // one extra line. The amounts keep their sign; the label is what tells the direction in words.
    core::Json detail = detailJson(meAndBo(R"([{"currency":"EUR","net":0},{"currency":"USD","net":-1250},
        {"currency":"GBP","net":300}])"));
    detail["totalSpentByCurrency"] =
        core::Json::parse(R"([{"currency":"USD","cents":9000},{"currency":"GBP","cents":100}])");
    const GroupScreenState open = groupScreenState(inputsOf(detail), s);
    EXPECT_EQ(open.hero.label, s.dashboardYouOwe());
    ASSERT_TRUE(open.hero.line.has_value());
    EXPECT_EQ(*open.hero.line, (BalanceAmount{-1250, "USD"}));
    // U+200E is the invisible left-to-right mark. It may help to lay out an amount on screen, but
    // the spoken text must not contain it.
    EXPECT_FALSE(open.hero.spoken.contains(QChar(0x200E)));
    ASSERT_EQ(open.hero.lines.size(), 1);
    EXPECT_EQ(open.hero.lines[0].label, s.friendsYouReceive());
    EXPECT_EQ(open.hero.lines[0].line, (BalanceAmount{300, "GBP"}));
    // Currencies are listed one by one in the stored order and never added together. The user's
    // share was left empty, so it falls back to zero by itself although the total has amounts.
    EXPECT_EQ(open.totalSpent, QList<BalanceAmount>({{9000, "USD"}, {100, "GBP"}}));
    EXPECT_EQ(open.yourShare, QList<BalanceAmount>({{0, "EUR"}}));
}

// The stored type "trip" is shown through the catalogue as "Trip". Being archived adds a second
// part after a middle dot and doesn't replace the type.
TEST(GroupScreenState, SubtitleNamesTypeAndArchive) {
    const l10n::Strings s(groupEnglish());
    EXPECT_EQ(groupScreenState(inputsOf(detailJson(meAndBo())), s).subtitle, "Trip");
    const GroupScreenState archived =
        groupScreenState(inputsOf(detailJson(meAndBo(), manyEntries(1), true)), s);
    EXPECT_EQ(archived.subtitle, "Trip · " + s.groupsArchived());
    // Otherwise an archived group behaves like an active one.
    EXPECT_TRUE(archived.showFooter);
    EXPECT_TRUE(archived.archived);
}

TEST(GroupScreenState, ActivityWindow) {
    const l10n::Strings s(groupEnglish());
    // One entry more than a page: 16 entries against 15 rows, so exactly one is held back and
    // loadMore must be on.
    GroupScreenInputs inputs = inputsOf(detailJson(meAndBo(), manyEntries(16)));
    GroupScreenState state = groupScreenState(inputs, s);
    EXPECT_EQ(state.rows.size(), 15);
    EXPECT_TRUE(state.loadMore);
    // The heading gives the full 16, not the 15 rows on show. A count taken from the visible rows
    // would change with each page.
    EXPECT_EQ(state.activityHeading, s.groupsExpenses() + " · 16");
    // Dividers stand between rows, so the first row has none as long as nothing is above it.
    EXPECT_FALSE(state.rows[0].divider);
    EXPECT_TRUE(state.rows[1].divider);

    inputs.window.paging.loadMore();
    state = groupScreenState(inputs, s);
    EXPECT_EQ(state.rows.size(), 16);
    EXPECT_FALSE(state.loadMore);

    // The pane switched groups: the window starts again at one page.
    inputs.window.groupId = QStringLiteral("another");
    // Only the window's group id changed; its paging still stands at two pages, which would show
    // all 16. Because "another" differs from the detail's "g1", that paging is ignored and the
    // count is 15 again.
    EXPECT_EQ(groupScreenState(inputs, s).rows.size(), 15);

    // A queued row stands above the first entry, which gets its divider.
    inputs.pending.append(queued());
    EXPECT_TRUE(groupScreenState(inputs, s).rows[0].divider);
}

// A payment line is one sentence: "you" never lands in a name's slot ("Cy hat Du bezahlt").
TEST(GroupScreenState, PaymentLinesReadAsSentencesInEnglishAndGerman) {
    // The ids pick the sentence and the names only fill it. In p1 paidById is "me", so the line is
    // "You paid Cy" and the payer's name "Ana" doesn't appear; in p2 toUserId is "me" and the user
    // becomes the object, "dich" in German. Cy isn't among the group's members, so the name has to
    // come from the entry itself.
    const struct {
        const char* language;
        core::Json entry;
        const char* subtitle;
    } cases[] = {
        {"en", entryRow("p1", "settlement", "me", "Ana", "cy", "Cy"), "You paid Cy"},
        {"en", entryRow("p2", "settlement", "cy", "Cy", "me", "Ana"), "Cy paid you"},
        {"en", entryRow("p3", "settlement", "bo", "Bo", "cy", "Cy"), "Bo paid Cy"},
        {"de", entryRow("p1", "settlement", "me", "Ana", "cy", "Cy"), "Du hast Cy bezahlt"},
        {"de", entryRow("p2", "settlement", "cy", "Cy", "me", "Ana"), "Cy hat dich bezahlt"},
        {"de", entryRow("p3", "settlement", "bo", "Bo", "cy", "Cy"), "Bo hat Cy bezahlt"},
    };
    for (const auto& c : cases) {
        const QString language = QString::fromLatin1(c.language);
        // Each case needs a translator for its own language, so the shared English one can't serve
        // here.
        const l10n::Strings s(std::make_shared<const l10n::Translator>(
            l10n::BundledCatalogs::load().value(language), std::nullopt, false, language));
        core::Json activity = core::Json::array();
        activity.push_back(c.entry);
        const GroupScreenState state = groupScreenState(inputsOf(detailJson(meAndBo(), activity)), s);
        ASSERT_EQ(state.rows.size(), 1) << c.language;
        EXPECT_EQ(state.rows[0].subtitle, QString::fromUtf8(c.subtitle)) << c.language;
    }
}

TEST(GroupScreenState, ActivityLabels) {
    const l10n::Strings s(groupEnglish());
    // The first case is paid by the user but isn't marked as mine, so it can't be deleted, while
    // Bo's payment with mine set can. A payment with neither receiver id nor name can't form a
    // sentence and shows just the payer. The unknown kind "refund" keeps its own title like an
    // expense and doesn't get the payment note.
    const struct {
        const char* name;
        core::Json entry;
        QString title;
        QString subtitle;
        bool deletable;
    } cases[] = {
        {"the user pays Bo", entryRow("p1", "settlement", "me", "Ana", "bo", "Bo"), s.settleSettledNote(),
         s.groupsPaymentLineYouPaid("Bo"), false},
        {"Bo pays the user", entryRow("p2", "settlement", "bo", "Bo", "me", "Ana", true),
         s.settleSettledNote(), s.groupsPaymentLinePaidYou("Bo"), true},
        {"a payment to nobody known", entryRow("p3", "settlement", "bo", "Bo"), s.settleSettledNote(), "Bo",
         false},
        {"the user's expense", entryRow("e1", "expense", "me", "Ana", nullptr, nullptr, true), "Dinner",
         s.commonYou(), true},
        {"any other kind is an expense", entryRow("e2", "refund", "bo", "Bo"), "Dinner", "Bo", false},
    };
    for (const auto& c : cases) {
        core::Json activity = core::Json::array();
        activity.push_back(c.entry);
        const GroupScreenState state = groupScreenState(inputsOf(detailJson(meAndBo(), activity)), s);
        ASSERT_EQ(state.rows.size(), 1) << c.name;
        EXPECT_EQ(state.rows[0].title, c.title) << c.name;
        EXPECT_EQ(state.rows[0].subtitle, c.subtitle) << c.name;
        EXPECT_EQ(state.rows[0].deletable, c.deletable) << c.name;
        // The spoken text starts with what the row shows, in the same order. The trailing comma
        // means something must follow; what that is isn't checked here.
        EXPECT_TRUE(state.rows[0].spoken.startsWith(c.title + ", " + c.subtitle + ", ")) << c.name;
    }
    // A generic title reads as the category's label.
    core::Json generic = entryRow("e3", "expense", "bo", "Bo");
    // entryRow always writes "Dinner", so the generic title is set afterwards. The category is
    // still "food", and that label is what the row should show.
    generic["title"] = "General";
    core::Json activity = core::Json::array();
    activity.push_back(generic);
    const GroupScreenState state = groupScreenState(inputsOf(detailJson(meAndBo(), activity)), s);
    EXPECT_EQ(state.rows[0].title, groupEnglish()->t(QStringLiteral("categories.food")));
}

TEST(GroupScreenState, MembersAndTheirMenus) {
    const l10n::Strings s(groupEnglish());
    core::Json members = core::Json::array();
    members.push_back(memberRow("me", "me", true));
    // A placeholder without a user id: it can be edited and removed, but there is no id to invite,
    // so canInvite is false even though it is a placeholder.
    members.push_back(memberRow("cy", nullptr, false, "[]", true));
    members.push_back(
        memberRow("di", "di", false, R"([{"currency":"EUR","net":0},{"currency":"USD","net":700}])", true));
    const GroupScreenState state = groupScreenState(inputsOf(detailJson(members)), s);
    ASSERT_EQ(state.members.size(), 3);
    // The name is isolated so that a name written right to left can't pull the brackets after it
    // out of place. An expected text without the isolate marks would not match.
    EXPECT_EQ(state.members[0].title, l10n::isolate("me") + " (" + s.commonYou() + ")");
    EXPECT_FALSE(state.members[0].removable);
    EXPECT_TRUE(state.members[1].placeholder);
    EXPECT_FALSE(state.members[1].canInvite);
    EXPECT_TRUE(state.members[2].canInvite);
    EXPECT_TRUE(state.members[0].open.isEmpty());
    // The EUR balance of 0 is left out and only the 700 USD remains open.
    EXPECT_EQ(state.members[2].open, QList<BalanceAmount>({{700, "USD"}}));

    using A = MemberActionState;
    // The menus are asked for with the decoded members and not with the rows of the state. The
    // numbers in the table are positions in this list, in the order the rows were pushed above.
    const QList<api::GroupMember>& all = state.view->members();
    // The second value of each action means disabled. Offline, edit and remove stay in the menu
    // but are disabled, while invite remains usable. The user's own row offers edit only, which
    // agrees with removable being false above.
    const struct {
        const char* name;
        int member;
        bool online;
        QList<A> actions;
    } cases[] = {
        {"the user", 0, true, {{MemberAction::edit, false}}},
        {"a placeholder without a user id",
         1,
         true,
         {{MemberAction::edit, false}, {MemberAction::remove, false}}},
        {"a placeholder with a user id",
         2,
         true,
         {{MemberAction::edit, false}, {MemberAction::invite, false}, {MemberAction::remove, false}}},
        {"offline",
         2,
         false,
         {{MemberAction::edit, true}, {MemberAction::invite, false}, {MemberAction::remove, true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memberActions(all[c.member], c.online), c.actions) << c.name;
    }
}

TEST(GroupScreenState, EntryMenus) {
    using A = GroupEntryActionState;
    using K = GroupEntryAction;
    // Decodes the row first, because the menu is built from the typed entry and reads its kind,
    // ids and mine flag.
    const auto entry = [](core::Json json) { return api::GroupActivity::fromJson(json); };
    // Expenses offer edit whoever paid, payments only when both sides have a user id; Cy has just
    // a name, so that entry can't be edited. Remove appears only with mine set. Offline, editing
    // an expense stays possible, but editing a payment and removing either kind are disabled, so
    // the same edit action has two rules.
    const struct {
        const char* name;
        api::GroupActivity entry;
        bool online;
        QList<A> actions;
    } cases[] = {
        {"an expense of Bo",
         entry(entryRow("e1", "expense", "bo", "Bo")),
         true,
         {{K::open, false}, {K::edit, false}, {K::copyAmount, false}}},
        {"the user's expense offline: edit stays, delete needs the connection",
         entry(entryRow("e2", "expense", "me", "Ana", nullptr, nullptr, true)),
         false,
         {{K::open, false}, {K::edit, false}, {K::copyAmount, false}, {K::remove, true}}},
        {"a payment between two accounts",
         entry(entryRow("p1", "settlement", "me", "Ana", "bo", "Bo", true)),
         true,
         {{K::open, false}, {K::edit, false}, {K::copyAmount, false}, {K::remove, false}}},
        {"the same offline",
         entry(entryRow("p1", "settlement", "me", "Ana", "bo", "Bo", true)),
         false,
         {{K::open, false}, {K::edit, true}, {K::copyAmount, false}, {K::remove, true}}},
        {"a payment to someone without an account",
         entry(entryRow("p2", "settlement", "me", "Ana", nullptr, "Cy")),
         true,
         {{K::open, false}, {K::copyAmount, false}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(groupEntryActions(c.entry, c.online), c.actions) << c.name;
    }
}
