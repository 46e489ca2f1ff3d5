// The administration's rules: list queries and their requests, display texts, the growth chart's
// axis and months, the open-as failure text and the failure details.

#include <gtest/gtest.h>

#include <QByteArray>
#include <stdexcept>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/query/query_key.h"
#include "data/tests/session_fixtures.h"
#include "features/superadmin/src/state/admin_feed.h"
#include "features/superadmin/src/state/admin_model.h"
#include "features/superadmin/src/state/superadmin_state.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "testing/loopback_http_server.h"
#include "testing/run_task.h"

using namespace tobrix;
using namespace tobrix::superadmin;
using api::AdminFilter;
using api::AdminSort;

// GoogleTest finds this through argument-dependent lookup, so it stands in the global namespace
// beside QString. In the unnamed namespace below it would not be found, and failed comparisons
// would not print readable text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Unicode's left-to-right isolate and, below, the sign that closes it. Expected texts are wrapped
// in the pair where a sign and digits must keep their order inside right-to-left text.
const QString kLri(QChar(0x2066));
const QString kPdi(QChar(0x2069));

l10n::Strings english() {
    // Both statics are set up on the first call, so the catalogs are loaded once per run and later
    // calls share one translator.
    static const auto catalogs = l10n::BundledCatalogs::load();
    static const auto translator =
        std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en");
    return l10n::Strings(translator);
}

api::AdminUserRow userRow(const char* id, std::optional<const char*> name, const char* email,
                          const char* role = "user") {
    // Last sign-in and deletion date are always null here; a test that needs one changes the JSON
    // of the finished row and reads it again.
    core::Json json{{"id", id},
                    {"name", name ? core::Json(*name) : core::Json()},
                    {"email", email},
                    {"image", nullptr},
                    {"role", role},
                    {"isPlaceholder", false},
                    {"lastLoginAt", nullptr},
                    {"createdAt", "2025-01-02T10:00:00.000Z"},
                    {"deletionScheduledAt", nullptr}};
    return api::AdminUserRow::fromJson(json);
}

api::AdminUserStats stats(std::optional<qint64> storage, std::optional<const char*> lastLogin,
                          std::optional<const char*> deletion, const char* locale = "en") {
    // An absent storage, sign-in or deletion becomes a null value under its key. Groups is 1234,
    // large enough to show whether a text puts group signs into counts.
    core::Json json{{"friends", 3},
                    {"groups", 1234},
                    {"wallets", 0},
                    {"receipts", 7},
                    {"expenses", 12},
                    {"entriesLast30d", 5},
                    {"storageBytes", storage ? core::Json(*storage) : core::Json()},
                    {"locale", locale},
                    {"createdAt", "2025-01-02T10:00:00.000Z"},
                    {"lastLoginAt", lastLogin ? core::Json(*lastLogin) : core::Json()},
                    {"deletionScheduledAt", deletion ? core::Json(*deletion) : core::Json()},
                    {"googleLinked", true},
                    {"hasPassword", false}};
    return api::AdminUserStats::fromJson(json);
}

}  // namespace

// Each list query has its own cache key and asks the service only for what differs from its
// defaults: the first page of the default list sends nothing but the offset.
TEST(AdminListQueryTest, KeysAndRequests) {
    test::LoopbackHttpServer server;
    // The request goes through the real client to a local server, so the test compares the query
    // string that was sent and not just the request object.
    server.on("GET", "/api/v1/admin/users",
              test::ScriptedAnswer::data(R"({"users":[],"count":0,"hasMore":false})"));
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
    api::TobrixApi api(client);

    struct Case {
        const char* name;
        AdminListQuery query;
        qint64 offset;
        QStringList key;
        QByteArray sent;
    };
    // Unset search and filter stay in the key as empty strings, so the key has five parts in each
    // of these cases. The query string leaves out what matches the defaults: the third case sends
    // no dir because descending is the default. Its offset of 50 appears in the request but not in
    // the key, which names the list and not a page.
    const std::vector<Case> cases{
        {"default", AdminListQuery{}, 0, {"admin-users", "", "lastLogin", "desc", ""}, "offset=0"},
        {"name ascending, google, ann",
         AdminListQuery{true, AdminFilter::google, "ann", AdminSort::name},
         0,
         {"admin-users", "ann", "name", "asc", "google"},
         "q=ann&offset=0&sort=name&dir=asc&filter=google"},
        {"created descending, deleting, page three",
         AdminListQuery{false, AdminFilter::deleting, "", AdminSort::created},
         50,
         {"admin-users", "", "created", "desc", "deleting"},
         "offset=50&sort=created&filter=deleting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.query.key().parts(), c.key);
        // Clears what the previous case sent, so that the count of one below belongs to this case
        // alone.
        server.clearRequests();
        test::runTask(api.adminUsers(c.query.request(c.offset)));
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().query, c.sent);
    }
    // Different queries never share a cache entry; the same one always does.
    EXPECT_NE(AdminListQuery{}.key(), AdminListQuery{}.flipped().key());
    // The search text is trimmed when it is set, so spaces around it do not make a second cache
    // entry.
    EXPECT_EQ(AdminListQuery{}.searching("  ann ").key(), AdminListQuery{}.searching("ann").key());
}

TEST(AdminListQueryTest, ChangesKeepTheRest) {
    // Each field differs from its default, so a change that reset another field instead of keeping
    // it would show in the comparisons.
    const AdminListQuery start{true, AdminFilter::active, "bo", AdminSort::name};
    EXPECT_EQ(start.sortedBy(AdminSort::created),
              (AdminListQuery{true, AdminFilter::active, "bo", AdminSort::created}));
    EXPECT_EQ(start.flipped(), (AdminListQuery{false, AdminFilter::active, "bo", AdminSort::name}));
    EXPECT_EQ(start.filteredBy(std::nullopt), (AdminListQuery{true, std::nullopt, "bo", AdminSort::name}));
    // Trimming covers the tab as well as the space.
    EXPECT_EQ(start.searching(" ann\t"), (AdminListQuery{true, AdminFilter::active, "ann", AdminSort::name}));
}

// A cached value that is no JSON object fails to decode with "Not an object", for all three
// queries; an object is read.
TEST(AdminQueriesTest, CachedValuesMustBeObjects) {
    api::MemoryTokenStore tokens;
    // No fetch runs in this test, only keys, decoding and encoding, so nothing has to answer at
    // this address.
    api::ApiClient client(api::ApiConfig{"http://127.0.0.1:9"}, tokens);
    api::TobrixApi api(client);
    const auto users = adminUsersQuery(api, AdminListQuery{});
    const auto stats = adminUserStatsQuery(api, "u1");
    const auto overview = adminOverviewQuery(api);
    EXPECT_EQ(stats.key.parts(), (QStringList{"admin-user-stats", "u1"}));
    EXPECT_EQ(overview.key.parts(), (QStringList{"admin-overview"}));
    // An array, a text, a number and null: valid JSON values, yet none of them an object.
    for (const core::Json& bad : {core::Json::array(), core::Json("text"), core::Json(3), core::Json()}) {
        SCOPED_TRACE(bad.dump());
        // The three decoders return different types; wrapping them in closures without a result
        // lets one loop run them all.
        for (const auto& decode : std::vector<std::function<void()>>{
                 [&] { users.decode(bad); }, [&] { stats.decode(bad); }, [&] { overview.decode(bad); }}) {
            // The message is compared as well as the type, so the exception is caught by hand. A
            // decoder that returns normally reaches ADD_FAILURE, and an exception of another type
            // passes the handler and fails the test.
            try {
                decode();
                ADD_FAILURE() << "decoded";
            } catch (const data::FormatError& error) {
                EXPECT_STREQ(error.what(), "Not an object");
            }
        }
    }
    const auto page =
        users.decode(core::Json{{"users", core::Json::array()}, {"count", 0}, {"hasMore", false}});
    EXPECT_EQ(page.count(), 0);
    // What encode writes, decode must read back as an equal page.
    EXPECT_EQ(users.decode(users.encode(page)), page);
    // Only the overview and the statistics are kept on disk.
    EXPECT_FALSE(data::shouldPersistQuery(users.key));
    EXPECT_TRUE(data::shouldPersistQuery(stats.key));
    EXPECT_TRUE(data::shouldPersistQuery(overview.key));
}

// The administration is asked only by a superadmin signed in as themself: after open as the
// panel's queries may still be watched, and the refetch that follows the switch sends nothing.
TEST(AdminQueriesTest, AskedOnlyByASuperadminAsThemself) {
    // A null role leaves the state without a user, as for the guest and loading cases below.
    const auto session = [](api::SessionStatus status, const char* role, bool impersonating) {
        api::SessionState state;
        state.status = status;
        if (role) {
            state.user = std::make_shared<const api::AuthUser>(data::testsupport::userWith(
                {{"id", "me"}, {"name", "Ada"}, {"email", "ada@example.org"}, {"role", role}}));
        }
        state.impersonating = impersonating;
        return state;
    };
    // Only the first case may ask. The third has the same status and role and differs only in
    // impersonating, so it shows that the flag alone is enough to refuse. The "user" case shows
    // the same for the role, with impersonating off.
    const struct {
        const char* name;
        api::SessionState state;
        bool asks;
    } cases[] = {
        {"superadmin", session(api::SessionStatus::authed, "superadmin", false), true},
        {"acting as a user", session(api::SessionStatus::authed, "user", true), false},
        {"acting as another superadmin", session(api::SessionStatus::authed, "superadmin", true), false},
        {"user", session(api::SessionStatus::authed, "user", false), false},
        {"guest", session(api::SessionStatus::guest, nullptr, false), false},
        {"loading", session(api::SessionStatus::loading, nullptr, false), false},
    };
    test::LoopbackHttpServer server;
    server.on("GET", "/api/v1/admin/users",
              test::ScriptedAnswer::data(R"({"users":[],"count":0,"hasMore":false})"));
    server.on("GET", "/api/v1/admin/overview",
              test::ScriptedAnswer::data(R"({"total":1,"active30d":1,"months":[]})"));
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
    api::TobrixApi api(client);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mayAskAdministration(c.state), c.asks);
        // The gate refers to the case of this loop pass, so the queries built with it have to
        // finish within the pass; runTask below sees to that.
        const AdminGate gate = [&] { return mayAskAdministration(c.state); };
        server.clearRequests();
        // Each closure builds a new query with the gate and runs its fetch to completion, once for
        // the user list and once for the overview.
        for (const auto& fetch : std::vector<std::function<void()>>{
                 [&] { test::runTask(adminUsersQuery(api, AdminListQuery{}, gate).fetch()); },
                 [&] { test::runTask(adminOverviewQuery(api, gate).fetch()); }}) {
            if (c.asks) {
                EXPECT_NO_THROW(fetch());
            } else {
                try {
                    fetch();
                    ADD_FAILURE() << "asked";
                } catch (const api::ApiError& error) {
                    // The refusal has the form of a service error, though no request was sent; the
                    // request count below proves that second half.
                    EXPECT_EQ(error.code(), "forbidden");
                }
            }
        }
        // One request for each of the two fetches, or none at all when the gate refuses.
        EXPECT_EQ(server.requests().size(), c.asks ? 2 : 0);
    }
}

TEST(AdminDisplayTest, Names) {
    struct Case {
        std::optional<QString> name;
        QString email;
        QString shown;
    };
    const std::vector<Case> cases{
        {"Ana", "ana@example.org", "Ana"},
        {"  Ana Lima ", "ana@example.org", "Ana Lima"},
        {"   ", "ana.lima@example.org", "ana.lima"},
        {std::nullopt, "bo@x@example.org", "bo"},
        {"", "no-at-sign", "no-at-sign"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adminDisplayName(c.name, c.email), c.shown) << c.email.toStdString();
    }
}

TEST(AdminDisplayTest, WhoTheAdminMayActOn) {
    struct Case {
        api::AdminUserRow row;
        bool allowed;
    };
    // Superadmins are refused, the signed-in one as well as another. Any other role in these rows
    // is allowed, "member" just like "user".
    const std::vector<Case> cases{
        {userRow("me", "Me", "me@x.org", "superadmin"), false},
        {userRow("root", "Root", "root@x.org", "superadmin"), false},
        {userRow("u1", "Ana", "ana@x.org", "user"), true},
        {userRow("u2", std::nullopt, "bo@x.org", "member"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canActOn(c.row, "me"), c.allowed) << c.row.id().toStdString();
    }
}

TEST(AdminListStateTest, RowsByUserAndLayout) {
    // userRow writes no deletion date, so the row goes back to JSON, gets one, and is read again.
    core::Json leaving = userRow("u4", "Cy", "cy@x.org").toJson();
    leaving["deletionScheduledAt"] = "2026-12-20T10:00:00.000Z";
    const api::AdminUserRow cy = api::AdminUserRow::fromJson(leaving);
    struct Case {
        const char* what;
        api::AdminUserRow row;
        AdminLayout layout;
        std::vector<AdminMark> marks;
        bool actable;
        bool tappable;
        QString tapLabel;
        bool selected;
    };
    // The signed-in admin's own row can be tapped beside the pane but not acted on, so its label
    // is the bare name without "Open as". Another superadmin in plain cards has nothing to tap and
    // an empty label. The user u1 appears in two layouts with the same pick: the row counts as
    // selected beside the pane, but not in plain cards.
    const std::vector<Case> cases{
        {"myself beside the pane",
         userRow("me", "Me", "me@x.org", "superadmin"),
         AdminLayout::tableBesidePane,
         {AdminMark::superadmin, AdminMark::you},
         false,
         true,
         "Me",
         false},
        {"another admin in cards",
         userRow("root", "Root", "root@x.org", "superadmin"),
         AdminLayout::cards,
         {AdminMark::superadmin},
         false,
         false,
         "",
         false},
        {"a user in cards",
         userRow("u1", "Ana", "ana@x.org"),
         AdminLayout::cards,
         {},
         true,
         true,
         "Open as: Ana",
         false},
        {"the picked user beside the pane",
         userRow("u1", "Ana", "ana@x.org"),
         AdminLayout::cardsBesidePane,
         {},
         true,
         true,
         "Open as: Ana",
         true},
        {"a leaving user",
         cy,
         AdminLayout::cardsBesidePane,
         {AdminMark::deleting},
         true,
         true,
         "Open as: Cy",
         false},
    };
    for (const Case& c : cases) {
        // Every case is judged with "me" signed in and "u1" picked, so only the row and the layout
        // vary.
        const AdminRowState state =
            adminRowState(c.row, AdminRowContext{"me", c.layout, QStringLiteral("u1"), nullptr}, english());
        EXPECT_EQ(state.marks, c.marks) << c.what;
        EXPECT_EQ(state.actable, c.actable) << c.what;
        EXPECT_EQ(state.tappable, c.tappable) << c.what;
        EXPECT_EQ(state.tapLabel, c.tapLabel) << c.what;
        EXPECT_EQ(state.selected, c.selected) << c.what;
        // None of the rows has a last sign-in, so the line is the same for all of them.
        EXPECT_EQ(state.lastLoginLine, "Last sign-in: never") << c.what;
    }
}

TEST(AdminListStateTest, ListModesAndColumns) {
    const AdminListQuery searching = AdminListQuery{}.searching("ana");
    struct Case {
        const char* what;
        AdminUsersFeed feed;
        AdminListQuery query;
        AdminListMode mode;
    };
    // Rows decide first: the last case has users and failed set, and the list is still shown.
    // Without rows, a failure shows as failed. A loaded list with nobody in it is empty or without
    // results depending on whether the query has a search text.
    const std::vector<Case> cases{
        {"first page on its way", {}, {}, AdminListMode::loading},
        {"failed", {.failed = true}, {}, AdminListMode::failed},
        {"nobody", {.hasData = true}, {}, AdminListMode::empty},
        {"nobody found", {.hasData = true}, searching, AdminListMode::noResults},
        {"rows stay through a failed refresh",
         {.users = {userRow("u1", "Ana", "a@x.org")}, .failed = true},
         {},
         AdminListMode::rows},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(adminListMode(c.feed, c.query), c.mode) << c.what;
    }
    // The current column flips its direction; another one sorts by itself.
    const AdminListQuery byLogin;
    EXPECT_EQ(columnTapped(byLogin, AdminSort::lastLogin), byLogin.flipped());
    // The expected query keeps the direction: starting from the flipped list, tapping the name
    // column sorts by name in that flipped direction and does not fall back to descending.
    EXPECT_EQ(columnTapped(byLogin.flipped(), AdminSort::name), byLogin.flipped().sortedBy(AdminSort::name));
    // The default query sorts by last sign-in, which is the second of the three columns, so the
    // mark for the current column belongs at index 1.
    const std::vector<AdminColumn> columns = adminColumns(byLogin, english());
    ASSERT_EQ(columns.size(), 3U);
    EXPECT_FALSE(columns[0].current);
    EXPECT_TRUE(columns[1].current);
}

TEST(AdminDisplayTest, CountsAndStorage) {
    struct Count {
        qint64 n;
        const char* locale;
        QString text;
    };
    // The values sit around the points where a group sign appears: 999 has none, 1000 has one. The
    // minus does not count as a digit, so -999999 becomes "-999,999" without a sign right after
    // the minus. German groups with a dot, English with a comma.
    const std::vector<Count> counts{
        {-1234, "de", "-1.234"}, {999, "de", "999"},          {1234567, "en", "1,234,567"}, {0, "en", "0"},
        {1000, "en", "1,000"},   {-999999, "en", "-999,999"}, {100000, "de", "100.000"}};
    for (const Count& c : counts) {
        EXPECT_EQ(formatCount(c.n, c.locale), c.text) << c.n << " " << c.locale;
    }
    // The isolate keeps the plus in front of its number inside right-to-left text. Zero gets a
    // plus too.
    EXPECT_EQ(plusCount("0"), kLri + "+0" + kPdi);

    struct Storage {
        std::optional<qint64> bytes;
        QString text;
    };
    // A megabyte is 1024 * 1024 bytes here: 1572864 / 1048576 = 1.5. The value 52429 lies just
    // above 0.05 MB and so rounds up to 0.1. Unknown storage shows a dash, which keeps it apart
    // from a known zero, "0.0 MB".
    const std::vector<Storage> storage{{std::nullopt, QString(QChar(0x2014))},
                                       {0, "0.0 MB"},
                                       {1572864, "1.5 MB"},
                                       {10485760, "10.0 MB"},
                                       {52429, "0.1 MB"}};
    for (const Storage& c : storage) {
        EXPECT_EQ(storageText(c.bytes), c.text);
    }
}

TEST(AdminDisplayTest, OpenAsFailureTexts) {
    const l10n::Strings s = english();
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString text;
    };
    // The code is looked at before the message: notFound gives its fixed text even though the
    // error carries "gone". For other codes the message is shown if it adds something; when it is
    // absent or only repeats the code, the general text takes its place. An exception that is not
    // a service error never shows its own words, so "boom" stays out.
    const std::vector<Case> cases{
        {"not deployed", std::make_exception_ptr(api::ApiError("notFound", 404, "gone")),
         s.superadminImpersonateNotDeployed()},
        {"forbidden", std::make_exception_ptr(api::ApiError("forbidden", 403)),
         s.superadminImpersonateForbidden()},
        {"message that says more", std::make_exception_ptr(api::ApiError("server", 500, "Database locked")),
         "Database locked"},
        {"message equal to the code", std::make_exception_ptr(api::ApiError("server", 500, "server")),
         s.superadminOpenAs()},
        {"no message", std::make_exception_ptr(api::ApiError("server", 500)), s.superadminOpenAs()},
        {"offline: its own message", std::make_exception_ptr(api::OfflineError()),
         api::OfflineError().message()},
        {"not a service error", std::make_exception_ptr(std::runtime_error("boom")), s.superadminOpenAs()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openAsErrorText(c.error, s), c.text) << c.name;
    }
}

TEST(AdminDisplayTest, InfoRows) {
    const l10n::Strings s = english();
    // The user's locale "de" differs from the display locale "en", so the locale row, expected as
    // "DE", shows that it takes the user's own in capitals. Without a scheduled deletion there are
    // 12 rows.
    const auto plain = adminInfoRows(stats(std::nullopt, std::nullopt, std::nullopt, "de"), s, "en");
    ASSERT_EQ(plain.size(), 12);
    EXPECT_EQ(plain[0], (InfoRow{s.superadminStatsFriends(), "3"}));
    // Counts are plain digits, without group signs.
    EXPECT_EQ(plain[1], (InfoRow{s.superadminStatsGroups(), "1234"}));
    // Storage that is not known shows the same dash as storageText, and a missing sign-in reads as
    // never.
    EXPECT_EQ(plain[6], (InfoRow{s.superadminStatsStorage(), QString(QChar(0x2014))}));
    EXPECT_EQ(plain[7], (InfoRow{s.superadminLastLogin(), s.superadminNever()}));
    EXPECT_EQ(plain[9], (InfoRow{s.superadminStatsLocale(), "DE"}));
    EXPECT_EQ(plain[10], (InfoRow{s.superadminStatsGoogleLinked(), s.superadminYes()}));
    EXPECT_EQ(plain[11], (InfoRow{s.superadminStatsHasPassword(), s.superadminNo()}));

    const auto scheduled =
        adminInfoRows(stats(10485760, "2025-03-01T08:00:00.000Z", "2025-04-01T08:00:00.000Z"), s, "en");
    // A scheduled deletion adds a thirteenth row at the end, so the indexes of the other rows stay
    // as above.
    ASSERT_EQ(scheduled.size(), 13);
    EXPECT_EQ(scheduled[6].value, "10.0 MB");
    // The wording of the two dates is left open: the sign-in must differ from "never", and the
    // deletion must not be empty.
    EXPECT_NE(scheduled[7].value, s.superadminNever());
    EXPECT_EQ(scheduled[12].label, s.superadminPillDeleting());
    EXPECT_FALSE(scheduled[12].value.isEmpty());
}

// The axis rule: about three steps of 1, 2 or 5 times a power of ten.
TEST(GrowthChartRulesTest, Axis) {
    struct Case {
        double maximum;
        double interval;
        double top;
    };
    // The figures fit a third of the maximum, raised to the next 1, 2 or 5 step, with the top at
    // the next multiple of that step. For 7 that is 2.33, so step 5 and top 10; for 31 it is
    // 10.33, so step 20 and top 40; for 3000 exactly 1000. With whole numbers asked for, the step
    // does not go below 1, and a maximum of 0 still yields an axis from 0 to 1.
    const std::vector<Case> integers{{1, 1, 1},
                                     {2, 1, 2},
                                     {3, 1, 3},
                                     {4, 2, 4},
                                     {5, 2, 6},
                                     {7, 5, 10},
                                     {12, 5, 15},
                                     {20, 10, 20},
                                     {31, 20, 40},
                                     {99, 50, 100},
                                     {301, 200, 400},
                                     {3000, 1000, 3000},
                                     {12345, 5000, 15000},
                                     {0, 1, 1}};
    for (const Case& c : integers) {
        const ChartAxis axis = chartAxis(c.maximum, 0, true);
        EXPECT_EQ(axis, (ChartAxis{c.interval, c.top, 0})) << c.maximum;
    }
    // Without the whole-number argument the step may be a fraction.
    EXPECT_EQ(chartAxis(0.5, 0), (ChartAxis{0.5, 1, 0}));
    // A minimum below zero widens the span to 11, a third of which is 3.67, so the step is 5. Both
    // ends move outward to a multiple of it: 7 to 10 and -4 to -5.
    EXPECT_EQ(chartAxis(7, -4), (ChartAxis{5, 10, -5}));
}

TEST(GrowthChartRulesTest, RangeOptions) {
    // A longer range is offered only once there are more months than the range before it holds: 6
    // from the fourth month, 12 from the seventh, 24 from the thirteenth. Any data at all offers
    // 3, and 40 months offer nothing beyond 24.
    const std::vector<std::pair<int, QList<int>>> cases{{0, {}},
                                                        {1, {3}},
                                                        {2, {3}},
                                                        {3, {3}},
                                                        {4, {3, 6}},
                                                        {6, {3, 6}},
                                                        {7, {3, 6, 12}},
                                                        {12, {3, 6, 12}},
                                                        {13, {3, 6, 12, 24}},
                                                        {40, {3, 6, 12, 24}}};
    for (const auto& [n, options] : cases) {
        EXPECT_EQ(chartRangeOptions(n), options) << n;
    }
    const QList<int> months{1, 2, 3, 4, 5, 6, 7, 8};
    // The newest months are at the end of the list, so the range is cut from its tail. Asking for
    // more than there are returns the list unchanged.
    EXPECT_EQ(lastMonths(months, 6), (QList<int>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(lastMonths(months, 12), months);
}

TEST(GrowthChartRulesTest, MonthTicks) {
    struct Case {
        const char* month;
        const char* locale;
        QString tick;
    };
    // January shows the year in place of the month, as an apostrophe and two digits, with the same
    // digits in Arabic. Text that names no real month, such as "2025-13" or "March", comes back as
    // it is.
    const std::vector<Case> cases{
        {"2025-01", "en", kLri + QChar(0x2019) + "25" + kPdi},
        {"2030-01", "ar", kLri + QChar(0x2019) + "30" + kPdi},
        {"2025-03", "en", "Mar"},
        {"2025-12", "en", "Dec"},
        {"2025-13", "en", "2025-13"},
        {"March", "en", "March"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(monthTick(c.month, c.locale), c.tick) << c.month << " " << c.locale;
    }
    // No locale leaves a dot in a short month name.
    for (const char* locale : {"en", "de", "ar", "ckb"}) {
        // Starts at February because January yields the year, not a month name.
        for (int m = 2; m <= 12; ++m) {
            // The month is padded to two digits, so 2 gives "2025-02".
            const QString tick = monthTick(QStringLiteral("2025-%1").arg(m, 2, 10, QLatin1Char('0')), locale);
            EXPECT_FALSE(tick.isEmpty());
            EXPECT_FALSE(tick.contains('.')) << tick.toStdString();
        }
    }
    const QList<api::AdminOverviewMonth> months{
        api::AdminOverviewMonth::fromJson(core::Json{{"month", "2024-12"}, {"joined", 4}, {"total", 4}}),
        api::AdminOverviewMonth::fromJson(core::Json{{"month", "2025-01"}, {"joined", 2}, {"total", 6}}),
    };
    // The bars take the joined figure and not the total: the second month has 2 joined out of a
    // total of 6, and 2 is expected. The flag in the last field is set for January, the month
    // whose tick is the year.
    const QList<ChartMonth> chart = growthMonths(months, "en");
    ASSERT_EQ(chart.size(), 2);
    EXPECT_EQ(chart[0], (ChartMonth{"Dec", 4, false}));
    EXPECT_EQ(chart[1], (ChartMonth{kLri + QChar(0x2019) + "25" + kPdi, 2, true}));
}

TEST(AdminDebugTest, Details) {
    struct Case {
        const char* name;
        api::ApiFailure failure;
        QString details;
    };
    // The code and the dot before it appear only when there is a code, so an empty one leaves
    // "Status: 502". The message gets its own line, which is dropped for a missing as well as an
    // empty text. The time is copied unchanged, even if it is just "t".
    const std::vector<Case> cases{
        {"code, no message",
         {"POST", "/expenses", 500, "server", std::nullopt, "2025-03-05T09:07:03.045Z"},
         "POST /expenses\nStatus: 500 \u00B7 server\n2025-03-05T09:07:03.045Z"},
        {"no code",
         {"GET", "/admin/users?q=ann&offset=0", 502, "", std::nullopt, "2025-03-05T09:07:03.045Z"},
         "GET /admin/users?q=ann&offset=0\nStatus: 502\n2025-03-05T09:07:03.045Z"},
        {"empty message",
         {"DELETE", "/admin/users/u1", 403, "forbidden", QString(), "t"},
         "DELETE /admin/users/u1\nStatus: 403 \u00B7 forbidden\nt"},
        {"with message",
         {"DELETE", "/admin/users/u1", 403, "forbidden", "Only superadmins may do this", "t"},
         "DELETE /admin/users/u1\nStatus: 403 \u00B7 forbidden\nOnly superadmins may do this\nt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debugDetails(c.failure), c.details) << c.name;
    }
}

TEST(AdminDebugTest, WhoSeesFailures) {
    // Signed in throughout; only the role and impersonating vary.
    const auto session = [](const char* role, bool impersonating) {
        api::SessionState state;
        state.status = api::SessionStatus::authed;
        state.user = std::make_shared<const api::AuthUser>(
            data::testsupport::userWith({{"name", "U"}, {"email", "u@x.org"}, {"role", role}}));
        state.impersonating = impersonating;
        return state;
    };
    EXPECT_TRUE(adminDebugEnabled(session("superadmin", false)));
    // Acting as a plain user still shows the details, while mayAskAdministration refuses this same
    // combination. The two rules must not be merged.
    EXPECT_TRUE(adminDebugEnabled(session("user", true)));
    EXPECT_FALSE(adminDebugEnabled(session("user", false)));
    // A default state has no user set, and the check has to answer no for it without reading one.
    EXPECT_FALSE(adminDebugEnabled(api::SessionState{}));
}
