// The dashboard's decisions from the summary alone: the first steps, which cards show, where a
// recent item leads, the recent-activity card's lines and the lists under the top card.

#include <gtest/gtest.h>

#include "core/src/util/clock.h"
#include "features/dashboard/public/dashboard_model.h"
#include "features/dashboard/public/dashboard_query.h"
#include "features/dashboard/src/state/dashboard_state.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

using namespace tobrix;
using namespace tobrix::dashboard;

namespace {

// Goes through decodeDashboard, which drops rows that do not read. A field missing from a test row
// therefore shows up as a missing item, not as a decoding error.
api::DashboardData summaryOf(const std::string& json) {
    return decodeDashboard(core::Json::parse(json));
}

// Built once, on first use, and kept for the whole run, so tests may hold the reference.
const l10n::Strings& english() {
    static const l10n::Strings strings(
        std::make_shared<const l10n::Translator>(l10n::BundledCatalogs::load().value(QStringLiteral("en")),
                                                 std::nullopt, false, QStringLiteral("en")));
    return strings;
}

// Always gives the same time, so labels such as "Today" do not depend on the day the tests run.
class FixedClock final : public core::Clock {
  public:
    explicit FixedClock(qint64 ms) : ms_(ms) {}
    qint64 nowMs() const override { return ms_; }

  private:
    qint64 ms_;
};

// The arguments are spliced into the JSON as they are, so they must not hold quotes or
// backslashes. The amount is fixed at 1250 without a sign; a negative amount in a result can only
// come from the kind and direction of the item.
std::string recentItem(const std::string& id, const std::string& kind, const std::string& direction,
                       const std::string& description, const std::string& category, const std::string& at,
                       bool paidByYou, const std::string& name, const std::string& href) {
    return R"({"id":")" + id + R"(","kind":")" + kind + R"(","direction":")" + direction +
           R"(","description":")" + description + R"(","category":")" + category +
           R"(","amountCents":1250,"currency":"EUR","occurredAt":")" + at + R"(","paidByYou":)" +
           (paidByYou ? "true" : "false") + R"(,"context":{"name":")" + name + R"(","href":")" + href +
           R"("}})";
}

// A summary whose only content is one expense, used where a test needs some activity and nothing
// else.
const std::string kOneRecent = R"({"recent":[)" +
                               recentItem("r1", "expense", "", "Taxi", "transport",
                                          "2026-03-01T10:00:00.000Z", true, "Trip", "/groups/g1") +
                               "]}";

}  // namespace

// The order is friend, expense, invite, and the first step not yet done wins. With friend and
// invite done the answer is expense; with only expense done it is still friend. When nothing is
// open the answer stays at invite, so there is a step to return in every case.
TEST(DashboardModel, NextStepIsTheFirstOpenOneAndInviteWhenAllAreDone) {
    const struct {
        StartSteps done;
        StartStep next;
    } cases[] = {
        {{}, StartStep::friend_},
        {{StartStep::friend_}, StartStep::expense},
        {{StartStep::friend_, StartStep::expense, StartStep::invite}, StartStep::invite},
        {{StartStep::expense}, StartStep::friend_},
        {{StartStep::invite}, StartStep::friend_},
        {{StartStep::friend_, StartStep::invite}, StartStep::expense},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextStep(c.done), c.next) << toString(c.next).toStdString();
    }
    // The enumerator ends in an underscore because friend is a C++ keyword; its text form leaves
    // the underscore out.
    EXPECT_EQ(toString(StartStep::friend_), "StartStep.friend");
    EXPECT_EQ(toString(StartStep::invite), "StartStep.invite");
}

// A friend row or a group row completes the friend step, a recent item completes the expense step,
// and only the invited flag completes the invite step. Currency totals complete no step, yet they
// hide the card, even when all of them are zero. A friend or group row alone leaves the card
// visible.
TEST(DashboardModel, DoneStepsAndTheGetStartedCardFollowBalancesActivityAndMarks) {
    const std::string friendRow = R"({"friendBalances":[{"id":"f1","name":"Bo","balances":[]}]})";
    const std::string groupRow = R"({"groupBalances":[{"id":"g1","name":"Trip","currency":"EUR","net":0}]})";
    const std::string totals =
        R"({"byCurrency":[{"currency":"EUR","owedCents":0,"oweCents":0,"netCents":0}]})";
    const struct {
        std::string summary;
        bool invited;
        bool dismissed;
        StartSteps done;
        bool card;
    } cases[] = {
        {"{}", false, false, {}, true},
        {"{}", false, true, {}, false},
        {"{}", true, false, {StartStep::invite}, true},
        {friendRow, false, false, {StartStep::friend_}, true},
        {groupRow, false, false, {StartStep::friend_}, true},
        // One recent item hides the card even when it was never dismissed.
        {kOneRecent, false, false, {StartStep::expense}, false},
        {totals, false, false, {}, false},
    };
    for (const auto& c : cases) {
        // The two flags are independent: invited reaches only doneSteps and dismissed reaches only
        // showGetStarted. Dismissing the card therefore marks no step as done.
        const api::DashboardData summary = summaryOf(c.summary);
        EXPECT_EQ(doneSteps(summary, c.invited), c.done) << c.summary;
        EXPECT_EQ(showGetStarted(summary, c.dismissed), c.card) << c.summary;
    }
}

// One trend point is not enough because a line needs two ends, as in TrendPainter, which draws
// nothing below two values. One wallet is enough by itself, even with a zero balance. An empty
// wallet list counts the same as none, and a null list does not hide a trend of two points.
TEST(DashboardModel, TheWalletCardNeedsTwoTrendPointsOrAWallet) {
    const std::string point = R"({"label":"a","value":100})";
    const std::string wallet =
        R"({"id":"w1","name":"Home","kind":"personal","currency":"EUR","balanceCents":0})";
    const struct {
        std::string summary;
        bool shown;
    } cases[] = {
        {"{}", false},
        {R"({"walletTrend":[)" + point + "]}", false},
        {R"({"walletTrend":[)" + point + "," + point + "]}", true},
        {R"({"walletList":[]})", false},
        {R"({"walletList":null,"walletTrend":[)" + point + "," + point + "]}", true},
        {R"({"walletList":[)" + wallet + "]}", true},
        {R"({"walletList":[)" + wallet + R"(],"walletTrend":[)" + point + "]}", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(showWalletCard(summaryOf(c.summary)), c.shown) << c.summary;
    }
}

// What stands before the entity is dropped: the rows lose "en", "english", "de/fr" and a whole
// host alike. Then the kind and its id are kept and the rest is cut, so "/wallet/w1/tx/9" gives
// "/wallet/w1" and a query or fragment disappears. There is no location when the id is missing,
// when the kind is written "Groups", or for "expense", which is not among the kinds that can be
// opened.
TEST(DashboardModel, ALinkLeadsToItsEntityAfterOneLanguageSegment) {
    const struct {
        QString href;
        std::optional<QString> location;
    } cases[] = {
        {"/en/friends/abc?tab=1", QStringLiteral("/friends/abc")},
        {"/wallet/w1/tx/9", QStringLiteral("/wallet/w1")},
        {"/expense/e1", std::nullopt},
        {"/english/groups/g", QStringLiteral("/groups/g")},
        {"/de/groups/g1#top", QStringLiteral("/groups/g1")},
        {"/de/fr/receipts/r1", QStringLiteral("/receipts/r1")},
        {"https://tobrix.app/ar/wallet/w2", QStringLiteral("/wallet/w2")},
        {"/EN/Groups/g1", std::nullopt},
        {"/groups/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entityLocation(c.href), c.location) << c.href.toStdString();
    }
}

// A payment settles a debt: paid or received, never lent or borrowed. The unsigned amount's colour
// says which way the money goes: never the colour of a gain for what you borrowed.
TEST(DashboardState, RecentSideNoteAndToneSayWhatTheEntryIs) {
    const l10n::Strings& s = english();
    // Two hours after the item's time on the same UTC day.
    const FixedClock noon(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    const struct {
        const char* kind;
        bool paidByYou;
        QString note;
        RecentTone tone;
    } cases[] = {
        {"expense", true, s.dashboardYouLent(), RecentTone::owedToYou},
        {"expense", false, s.dashboardYouBorrowed(), RecentTone::youOwe},
        {"settlement", true, s.dashboardYouPaid(), RecentTone::plain},
        {"settlement", false, s.dashboardYouReceived(), RecentTone::plain},
    };
    for (const auto& c : cases) {
        const api::DashboardData summary =
            summaryOf("{\"recent\":[" +
                      recentItem("a", c.kind, "", "Dinner", "food", "2026-03-01T10:00:00.000Z", c.paidByYou,
                                 "Bo", "/friends/f1") +
                      "]}");
        const QList<RecentLine> lines = recentLines(summary.recent(), s, noon);
        // One item gives two lines: its day line at index 0 and the row itself at index 1.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1].row.sideNote, c.note) << c.kind << " " << c.paidByYou;
        EXPECT_EQ(lines[1].row.tone, c.tone) << c.kind << " " << c.paidByYou;
        // The borrowed row keeps 1250 as well, so a reader of the row must take the direction from
        // the note and the tone, not from the amount.
        EXPECT_GT(lines[1].row.cents, 0) << "the amount stays unsigned";
    }
}

// A day line stands alone: "Yesterday" starts with a capital as "Today" does.
TEST(DashboardState, RecentDayLinesStartWithACapital) {
    // The day before 1 March 2026 is 28 February, so the second item also checks that "Yesterday"
    // works across the end of a month.
    const FixedClock noon(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    const api::DashboardData summary =
        summaryOf("{\"recent\":[" +
                  recentItem("a", "expense", "", "Taxi", "transport", "2026-03-01T10:00:00.000Z", true,
                             "Trip", "/groups/g1") +
                  "," +
                  recentItem("b", "expense", "", "Bus", "transport", "2026-02-28T10:00:00.000Z", true, "Trip",
                             "/groups/g1") +
                  "]}");
    const QList<RecentLine> lines = recentLines(summary.recent(), english(), noon);
    // Two items on two days: day line, row, day line, row. The second label is therefore at index
    // 2.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].dayLabel, QStringLiteral("Today"));
    EXPECT_EQ(lines[2].dayLabel, QStringLiteral("Yesterday"));
}

// Four items cover the cases: two on the same day, one on an earlier day and one whose time cannot
// be read. They also vary the description, the context name and the link, so each row checks a
// different fallback below.
TEST(DashboardState, RecentLinesPutADayLineBeforeEachNewDayAndDividersOnlyAfterRows) {
    const l10n::Strings& s = english();
    const FixedClock noon(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    const api::DashboardData summary = summaryOf(
        "{\"recent\":[" +
        recentItem("a", "expense", "", "Taxi", "transport", "2026-03-01T10:00:00.000Z", true, "Trip",
                   "/groups/g1") +
        "," +
        recentItem("b", "expense", "", "", "food", "2026-03-01T09:00:00.000Z", false, "", "/en/friends/f1") +
        "," +
        recentItem("c", "wallet", "expense", "General", "general", "2026-02-20T09:00:00.000Z", true, "Home",
                   "/wallet/w1") +
        "," +
        recentItem("d", "wallet", "income", "Salary", "salary", "not a time", true, "Home", "/expense/x") +
        "]}");
    const QList<RecentLine> lines = recentLines(summary.recent(), s, noon);
    // Three day lines and four rows: day, a, b, day, c, day, d. The indexes below follow this
    // order.
    ASSERT_EQ(lines.size(), 7);
    // Two rows of one day: one day line, a divider above the second row only.
    ASSERT_TRUE(lines[0].dayLabel.has_value());
    // A line is either a day line or a row; the missing label is what marks a row.
    EXPECT_FALSE(lines[1].dayLabel.has_value());
    EXPECT_FALSE(lines[1].row.divider);
    EXPECT_TRUE(lines[2].row.divider);
    EXPECT_EQ(*lines[0].dayLabel, QStringLiteral("Today"));
    // Another day: its own line, and no divider right after it.
    ASSERT_TRUE(lines[3].dayLabel.has_value());
    // The item is nine days old, so it is neither "Today" nor "Yesterday". Only the difference is
    // checked, which leaves the wording of older dates free to change.
    EXPECT_NE(*lines[3].dayLabel, *lines[0].dayLabel);
    EXPECT_FALSE(lines[4].row.divider);
    // An unreadable time: an empty day label of its own and no time in the subtitle.
    ASSERT_TRUE(lines[5].dayLabel.has_value());
    EXPECT_EQ(*lines[5].dayLabel, QString());
    EXPECT_FALSE(lines[6].row.divider);

    const RecentRow& taxi = lines[1].row;
    EXPECT_EQ(taxi.title, "Taxi");
    EXPECT_EQ(taxi.cents, 1250);
    EXPECT_FALSE(taxi.explicitSign);
    EXPECT_EQ(taxi.sideNote, s.dashboardYouLent());
    EXPECT_TRUE(taxi.subtitle.startsWith(QStringLiteral("Trip · "))) << taxi.subtitle.toStdString();
    // "Trip · " is seven characters long, so anything longer means that a time follows the name.
    // The format of the time is not pinned.
    EXPECT_GT(taxi.subtitle.size(), 7);
    EXPECT_EQ(taxi.location, QStringLiteral("/groups/g1"));

    const RecentRow& food = lines[2].row;
    // This item has an empty description, so the title falls back to the translated name of its
    // category.
    EXPECT_EQ(food.title, english().translator().t(QStringLiteral("categories.food")));
    EXPECT_EQ(food.sideNote, s.dashboardYouBorrowed());
    EXPECT_FALSE(food.subtitle.isEmpty());
    // The context name is empty, so the subtitle is the time alone, without a separator in front
    // of it.
    EXPECT_FALSE(food.subtitle.contains(QStringLiteral(" · ")));
    // The link was "/en/friends/f1"; the row already holds the shortened location from
    // entityLocation.
    EXPECT_EQ(food.location, QStringLiteral("/friends/f1"));

    // Wallet items: money out is negative, money in positive, both with an explicit sign, no note.
    const RecentRow& spent = lines[4].row;
    EXPECT_EQ(spent.cents, -1250);
    EXPECT_TRUE(spent.explicitSign);
    EXPECT_EQ(spent.tone, RecentTone::bySign);
    EXPECT_TRUE(spent.sideNote.isEmpty());
    // The description "General" in the category "general" says nothing about the item, so the row
    // shows the label for an expense instead.
    EXPECT_EQ(spent.title, s.txdetailExpense());
    const RecentRow& earned = lines[6].row;
    EXPECT_EQ(earned.cents, 1250);
    EXPECT_TRUE(earned.explicitSign);
    // With a name but no readable time the separator stays at the end, unlike the food row, where
    // the missing name takes it away.
    EXPECT_EQ(earned.subtitle, "Home · ");
    // The link "/expense/x" leads to no entity, so the row has no location to open.
    EXPECT_FALSE(earned.location.has_value());
}

TEST(DashboardState, ListsShowThreeGroupsFiveFriendsAndSeeAllAboveFive) {
    // Writes n group rows with a comma before each one but the first, so n = 0 gives an empty JSON
    // list and the text stays valid for any count.
    const auto groups = [](int n) {
        std::string rows;
        for (int i = 0; i < n; ++i) {
            rows += std::string(i ? "," : "") + R"({"id":"g)" + std::to_string(i) +
                    R"(","name":"G","currency":"EUR","net":0})";
        }
        return rows;
    };
    // Friends without any balance are enough here, because the limit counts rows and not amounts.
    const auto friends = [](int n) {
        std::string rows;
        for (int i = 0; i < n; ++i) {
            rows += std::string(i ? "," : "") + R"({"id":"f)" + std::to_string(i) +
                    R"(","name":"F","balances":[]})";
        }
        return rows;
    };
    // The first row goes over both limits: 4 groups become 3 and 6 friends become 5, with the link
    // to all friends. The second row sits exactly on them: 5 friends all fit, so no link is
    // needed.
    const struct {
        int groups;
        int friends;
        int shownGroups;
        int shownFriends;
        bool seeAll;
    } cases[] = {{4, 6, 3, 5, true}, {3, 5, 3, 5, false}, {0, 0, 0, 0, false}, {1, 1, 1, 1, false}};
    for (const auto& c : cases) {
        const DashboardSections sections =
            dashboardSections(summaryOf(R"({"groupBalances":[)" + groups(c.groups) +
                                        R"(],"friendBalances":[)" + friends(c.friends) + "]}"));
        EXPECT_EQ(sections.groups.size(), c.shownGroups);
        EXPECT_EQ(sections.friends.size(), c.shownFriends);
        EXPECT_EQ(sections.seeAllFriends, c.seeAll) << c.friends;
        // The first list is the groups; friends do not count, however many there are.
        EXPECT_EQ(sections.firstListEmpty(), c.groups == 0);
    }
}

// The limit is inclusive: 759 gives one column and 760 gives two. An empty first list matters only
// from 760 on, where the second list then stands alone; in one column it changes nothing.
TEST(DashboardState, TwoColumnsFrom760AndTheSecondListAloneWhenTheFirstIsEmpty) {
    const struct {
        int width;
        bool firstEmpty;
        DashboardLayout layout;
    } cases[] = {
        {759, false, DashboardLayout::oneColumn},   {759, true, DashboardLayout::oneColumn},
        {760, false, DashboardLayout::twoColumns},  {760, true, DashboardLayout::secondAlone},
        {1100, false, DashboardLayout::twoColumns}, {0, false, DashboardLayout::oneColumn},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dashboardLayout(c.width, c.firstEmpty), c.layout) << c.width;
    }
}

TEST(DashboardState, TheBodyShowsDataWheneverThereIsSomeAndTheErrorOnlyForAFailedFirstLoad) {
    data::QueryState<api::DashboardData> failed;
    failed.status = data::QueryStatus::error;
    // Copied from the failed state, so the two differ only in having data. That makes the last
    // check prove that data wins over an error status.
    data::QueryState<api::DashboardData> stale = failed;
    stale.data = summaryOf("{}");
    data::QueryState<api::DashboardData> loading;
    loading.status = data::QueryStatus::loading;
    // No state at all, before the query has reported anything, reads as loading.
    EXPECT_EQ(dashboardBody(std::nullopt), DashboardBody::loading);
    EXPECT_EQ(dashboardBody(loading), DashboardBody::loading);
    EXPECT_EQ(dashboardBody(failed), DashboardBody::error);
    EXPECT_EQ(dashboardBody(stale), DashboardBody::content);
}

// Collects the fallbacks: a blank name gives no greeting and a padded one is trimmed, an unknown
// currency gives the first entry, and the wallet currency has a default.
TEST(DashboardState, GreetingHeroAndWalletFallbacks) {
    const l10n::Strings& s = english();
    EXPECT_EQ(dashboardGreeting(QStringLiteral("   "), s), std::nullopt);
    EXPECT_EQ(dashboardGreeting(QString(), s), std::nullopt);
    EXPECT_EQ(dashboardGreeting(QStringLiteral(" Ana "), s), s.dashboardGreeting(QStringLiteral("Ana")));

    const api::DashboardData two =
        summaryOf(R"({"byCurrency":[{"currency":"EUR","owedCents":500,"oweCents":0,"netCents":500},)"
                  R"({"currency":"USD","owedCents":0,"oweCents":0,"netCents":0}]})");
    // Without a choice the first entry shows. USD can be chosen although its totals are all zero,
    // and CHF, which is not in the list, falls back to the first entry again.
    EXPECT_EQ(heroCurrent(two.byCurrency(), std::nullopt).currency(), "EUR");
    EXPECT_EQ(heroCurrent(two.byCurrency(), QStringLiteral("USD")).currency(), "USD");
    EXPECT_EQ(heroCurrent(two.byCurrency(), QStringLiteral("CHF")).currency(), "EUR");
    // Zero reads as "settled up" on the card but as "settled" on a tile.
    EXPECT_EQ(heroStatus(0, s), s.dashboardSettledUp());
    EXPECT_EQ(tileStatus(0, s), s.friendsSettled());
    // The status follows the sign alone, so a single cent either way is enough to leave the
    // settled wording.
    EXPECT_EQ(heroStatus(-1, s), s.dashboardStatusOweMore());
    EXPECT_EQ(tileStatus(1, s), s.dashboardOwedToYou());

    // The summary's own wallet currency comes first, then the first currency of the totals, then
    // EUR. The JPY case is what tells the second step from the last one, since the summary with
    // EUR totals would give EUR either way.
    EXPECT_EQ(walletFallbackCurrency(summaryOf(R"({"walletCurrency":"CHF"})")), "CHF");
    EXPECT_EQ(walletFallbackCurrency(two), "EUR");
    EXPECT_EQ(walletFallbackCurrency(summaryOf(R"({"byCurrency":[{"currency":"JPY","owedCents":0,)"
                                               R"("oweCents":0,"netCents":0}]})")),
              "JPY");
    EXPECT_EQ(walletFallbackCurrency(summaryOf("{}")), "EUR");
}
