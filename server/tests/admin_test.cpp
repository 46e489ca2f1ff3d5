// Administration through the app's own client, over the demo seed on the real server.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <functional>
#include <memory>

#include "api/src/tobrix_api.h"
#include "api/tests/client_fixture.h"
#include "server/src/store.h"
#include "testing/server_process.h"

using namespace tobrix;
using test::runTask;

namespace {

// Members are destroyed in reverse order, so the api goes before the client it was built over, and
// the client before the store. Keep this order when adding fields.
struct Person {
    api::MemoryTokenStore store;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;
    QString id;
};

// The demo seed, with Ana registered and then made a superadmin from the command line.
class AdminTest : public ::testing::Test {
  protected:
    // The server has to run twice. Ana's account must exist before it can be promoted, so the
    // first run registers both people and the second run gets the grant on its command line.
    void SetUp() override {
        process.start({"--demo"});
        ana = join("Ana", "ana@example.org");
        bo = join("Bo", "bo@example.org");
        process.stop();
        // The address is in capitals although the account was registered in lower case, so every
        // test here also relies on the grant ignoring case.
        process.start({"--demo", "--grant-superadmin", "ANA@example.org"});
        // The server came back on another port; the sessions are kept.
        ana = reconnect(*ana);
        bo = reconnect(*bo);
    }

    // Builds a new client for the current origin from the tokens of the old one. The person must
    // already hold both tokens, since they are dereferenced unchecked. The old object stays alive
    // until the caller's assignment, so reading from it here is fine.
    std::unique_ptr<Person> reconnect(Person& before) {
        auto p = client(*before.store.accessToken(), *before.store.refreshToken());
        p->id = before.id;
        return p;
    }

    // The origin is read from the process once, when the client is built. A client made before a
    // restart therefore keeps the old port, which is why SetUp replaces both people.
    std::unique_ptr<Person> client(const QString& access, const QString& refresh) {
        auto p = std::make_unique<Person>();
        p->client = std::make_unique<api::ApiClient>(api::ApiConfig{process.origin()}, p->store);
        p->api = std::make_unique<api::TobrixApi>(*p->client);
        runTask(p->store.setTokens(access, refresh));
        return p;
    }

    // Registration runs on a client with empty tokens. The session's tokens go into the same store
    // afterwards, and later calls on this client are made as the new user.
    std::unique_ptr<Person> join(const QString& name, const QString& email) {
        auto p = client({}, {});
        const auto session = runTask(p->api->registerAccount(
            api::RegisterInput({.name = name, .email = email, .password = "correct horse", .locale = "en"})));
        runTask(p->store.setTokens(session.accessToken(), session.refreshToken()));
        p->id = session.user().id();
        return p;
    }

    // Every row of one query, page by page.
    QList<api::AdminUserRow> all(api::AdminUsersQuery query) {
        QList<api::AdminUserRow> rows;
        for (;;) {
            // The offset is the number of rows already gathered, so 60 rows would be fetched at
            // offsets 0, 25 and 50.
            query.offset = rows.size();
            const auto page = runTask(ana->api->adminUsers(query));
            rows.append(page.users());
            EXPECT_LE(page.users().size(), 25);
            if (!page.hasMore()) {
                // The count reported by the last page must equal the rows gathered, which catches
                // a page that skipped rows or a total that ignored the filter.
                EXPECT_EQ(rows.size(), page.count());
                return rows;
            }
        }
    }

    // Gives the first match of a search, or an empty string when there is none, so callers assert
    // on it before use. The search covers names too: one test passes "Placeholder Pat".
    QString idOf(const QString& email) {
        api::AdminUsersQuery query;
        query.q = email;
        const auto page = runTask(ana->api->adminUsers(query));
        return page.users().isEmpty() ? QString() : page.users().first().id();
    }

    // Declared before the two people so that it is destroyed after them, and their clients are
    // gone before the server process object is.
    test::ServerProcess process;
    std::unique_ptr<Person> ana;
    std::unique_ptr<Person> bo;
};

TEST_F(AdminTest, OnlyASuperadminInTheirOwnSessionMayAdministerAndNeverOnThemselvesOrOtherAdmins) {
    const QString plain = idOf("amira.haddad0@example.org");
    const QString root = idOf("root@tobrix.test");
    const QString placeholder = idOf("Placeholder Pat");
    ASSERT_FALSE(plain.isEmpty());
    ASSERT_FALSE(root.isEmpty());
    ASSERT_FALSE(placeholder.isEmpty());

    // Ana opens Amira's account: the session is Amira's, and it knows who opened it.
    const auto opened = runTask(ana->api->impersonate(plain));
    EXPECT_EQ(opened.user().id(), plain);
    auto asAmira = client(opened.accessToken(), opened.refreshToken());
    EXPECT_EQ(runTask(asAmira->api->me()).id(), plain);
    // Opens the running server's own database file, because the record of who opened whose account
    // is checked at its source rather than through the API.
    server::Store db((process.dataDir() + "/tobrix-server.sqlite").toStdString());
    const auto recorded = db.query("SELECT admin_id, user_id FROM impersonations");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(std::get<std::string>(recorded[0][0]), ana->id.toStdString());

    // The admin flag is the expected outcome: true means all three admin reads succeed, false
    // means each is refused with 403.
    struct Who {
        const char* name;
        Person* person;
        bool admin;
    };
    // The third caller is the session Ana opened as Amira. It expects a refusal like Bo's, because
    // a superadmin's rights must not carry over into an account they have opened.
    const std::vector<Who> callers = {
        {"user", bo.get(), false}, {"superadmin", ana.get(), true}, {"impersonated", asAmira.get(), false}};
    for (const Who& who : callers) {
        SCOPED_TRACE(who.name);
        // The braced list is built first, so all three calls have finished before the first result
        // is looked at.
        for (const auto& failure : {test::failureOf(who.person->api->adminUsers()),
                                    test::failureOf(who.person->api->adminOverview()),
                                    test::failureOf(who.person->api->adminUserStats(plain))}) {
            if (who.admin) {
                EXPECT_FALSE(failure);
            } else {
                ASSERT_TRUE(failure);
                EXPECT_EQ(failure->status, 403);
                EXPECT_EQ(failure->code, "forbidden");
            }
        }
    }

    struct Target {
        const char* what;
        QString id;
        int status;
    };
    // The first three exist but may not be touched, hence 403. An unknown id gives the superadmin
    // 404 instead.
    const std::vector<Target> refused = {{"self", ana->id, 403},
                                         {"another superadmin", root, 403},
                                         {"a placeholder", placeholder, 403},
                                         {"nobody", "no-such-user", 404}};
    for (const Target& t : refused) {
        SCOPED_TRACE(t.what);
        for (const auto& failure : {test::failureOf(ana->api->impersonate(t.id)),
                                    test::failureOf(ana->api->adminDeleteUser(t.id))}) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->status, t.status);
        }
        // Without the right, the answer is the same whoever the target is.
        for (const auto& failure : {test::failureOf(asAmira->api->adminDeleteUser(t.id)),
                                    test::failureOf(bo->api->impersonate(t.id))}) {
            ASSERT_TRUE(failure);
            // This holds for "no-such-user" too: a caller without the right gets 403 rather than
            // 404 and so cannot learn which ids exist.
            EXPECT_EQ(failure->status, 403);
        }
    }
    EXPECT_FALSE(runTask(ana->api->adminUserStats(ana->id)).deletionScheduledAt())
        << "refusals changed nothing";
    EXPECT_FALSE(runTask(ana->api->adminUserStats(root)).deletionScheduledAt());

    // Deleting is scheduled like a confirmed self-service deletion.
    runTask(ana->api->adminDeleteUser(bo->id));
    const auto scheduled = runTask(ana->api->adminUserStats(bo->id)).deletionScheduledAt();
    ASSERT_TRUE(scheduled);
    // daysTo counts the midnights in between, not full 24-hour spans. A date 30 days ahead gives
    // 30, or 29 if midnight passes between the scheduling and this line, hence the two bounds.
    const qint64 days =
        QDateTime::currentDateTimeUtc().daysTo(QDateTime::fromString(*scheduled, Qt::ISODateWithMs));
    EXPECT_GE(days, 29);
    EXPECT_LE(days, 30);
}

// The unfiltered list fetched first is the reference for the rest: sorted lists must have its
// length, and filters and searches are recounted over it locally.
TEST_F(AdminTest, SortsFiltersAndPagesOverTheDemoSeed) {
    api::AdminUsersQuery byLogin;
    const auto recent = all(byLogin);
    // With at most 25 rows on a page, 60 rows need at least three pages, so the paging in all() is
    // really exercised.
    ASSERT_GE(recent.size(), 60);
    QSet<QString> seen;
    for (const auto& row : recent) {
        // A repeated row would also hide a missing one, because the total could still add up.
        EXPECT_FALSE(seen.contains(row.id())) << "no row on two pages";
        seen.insert(row.id());
    }
    // Latest sign-ins first, those who never signed in last.
    bool nullsStarted = false;
    for (qsizetype i = 1; i < recent.size(); ++i) {
        const auto& before = recent[i - 1].lastLoginAt();
        const auto& row = recent[i].lastLoginAt();
        nullsStarted = nullsStarted || !row;
        // The times are compared as ISO text, which sorts by time while the format is uniform. The
        // sequence 05, 03, null, null passes; 05, null, 03 fails at the third row, which has a
        // value after a null.
        EXPECT_TRUE(!row || (before && *before >= *row)) << i;
        EXPECT_TRUE(!nullsStarted || !row) << i;
    }

    const auto displayName = [](const api::AdminUserRow& row) {
        const QString name = row.name().value_or(QString()).trimmed();
        return (name.isEmpty() ? row.email().section(QLatin1Char('@'), 0, 0) : name).toLower();
    };
    // The predicate compares two neighbours and accepts equal values, so ties may come in either
    // order.
    struct Order {
        api::AdminSort sort;
        bool ascending;
        std::function<bool(const api::AdminUserRow&, const api::AdminUserRow&)> inOrder;
    };
    const std::vector<Order> orders = {
        {api::AdminSort::name, true,
         [&](const auto& a, const auto& b) { return displayName(a) <= displayName(b); }},
        {api::AdminSort::name, false,
         [&](const auto& a, const auto& b) { return displayName(a) >= displayName(b); }},
        {api::AdminSort::created, true,
         [](const auto& a, const auto& b) { return a.createdAt() <= b.createdAt(); }},
        {api::AdminSort::created, false,
         [](const auto& a, const auto& b) { return a.createdAt() >= b.createdAt(); }},
    };
    for (const Order& order : orders) {
        api::AdminUsersQuery query;
        query.sort = order.sort;
        query.ascending = order.ascending;
        const auto rows = all(query);
        EXPECT_EQ(rows.size(), recent.size());
        for (qsizetype i = 1; i < rows.size(); ++i) {
            EXPECT_TRUE(order.inOrder(rows[i - 1], rows[i])) << static_cast<int>(order.sort) << " at " << i;
        }
    }

    const QDateTime monthAgo = QDateTime::currentDateTimeUtc().addDays(-30);
    // Recomputes on the client which rows a filter should keep. Rows are not asked for their
    // Google link or password here, so those two predicates fetch the statistics of each row, one
    // call per row.
    struct Filter {
        api::AdminFilter filter;
        std::function<bool(const api::AdminUserRow&)> holds;
    };
    const std::vector<Filter> filters = {
        {api::AdminFilter::active,
         [&](const auto& row) {
             // Someone who never signed in has no time to parse, so this check must come first;
             // they do not count as active.
             return row.lastLoginAt() &&
                    QDateTime::fromString(*row.lastLoginAt(), Qt::ISODateWithMs) >= monthAgo;
         }},
        {api::AdminFilter::deleting, [](const auto& row) { return row.deletionScheduledAt().has_value(); }},
        {api::AdminFilter::google,
         [&](const auto& row) { return runTask(ana->api->adminUserStats(row.id())).googleLinked(); }},
        {api::AdminFilter::password,
         [&](const auto& row) { return runTask(ana->api->adminUserStats(row.id())).hasPassword(); }},
    };
    for (const Filter& f : filters) {
        api::AdminUsersQuery query;
        query.filter = f.filter;
        const auto rows = all(query);
        EXPECT_GT(rows.size(), 0);
        // A filter the server ignored would return everybody, and one that matched nothing would
        // return none. Both bounds are needed to show that it selects.
        EXPECT_LT(rows.size(), recent.size());
        int holding = 0;
        for (const auto& row : recent) {
            holding += f.holds(row) ? 1 : 0;
        }
        EXPECT_EQ(rows.size(), holding) << static_cast<int>(f.filter);
    }

    // A count of -1 means "work it out from the reference list". The lone % and _ expect 0: taken
    // as SQL wildcards they would match nearly everyone, so they must be searched for literally.
    const std::vector<std::pair<QString, int>> searches = {
        {"HADDAD", -1}, {"@tobrix.test", -1}, {"nobody-at-all", 0}, {"%", 0}, {"_", 0}};
    for (const auto& [q, expected] : searches) {
        api::AdminUsersQuery query;
        query.q = q;
        const auto rows = all(query);
        int matching = 0;
        for (const auto& row : recent) {
            matching +=
                (row.name().value_or(QString()) + " " + row.email()).contains(q, Qt::CaseInsensitive) ? 1 : 0;
        }
        EXPECT_EQ(rows.size(), expected < 0 ? matching : expected) << q.toStdString();
        // Guards the -1 cases against passing as 0 == 0 when neither side finds anything.
        EXPECT_TRUE(expected == 0 || !rows.isEmpty()) << q.toStdString();
    }

    const std::vector<std::pair<QString, QString>> bad = {
        {"sort", "age"}, {"dir", "up"}, {"filter", "rich"}, {"offset", "-1"}, {"offset", "x"}};
    for (const auto& [key, value] : bad) {
        // Goes around the typed query, whose sort and filter are enums and could not carry a value
        // such as "age" or "rich".
        api::RequestOptions options;
        options.query.emplace_back(key, value.toStdString());
        const auto failure = test::failureOf(
            ana->client->request(QStringLiteral("GET"), QStringLiteral("/admin/users"), std::move(options)));
        ASSERT_TRUE(failure) << key.toStdString();
        EXPECT_EQ(failure->status, 400) << key.toStdString();
        EXPECT_EQ(failure->code, "invalid") << key.toStdString();
    }
}

TEST_F(AdminTest, OverviewAndStatisticsDescribeTheSeed) {
    const auto overview = runTask(ana->api->adminOverview());
    ASSERT_GE(overview.months().size(), 8);
    // The series has to reach the current month, in UTC, even if few people joined in it.
    EXPECT_EQ(overview.months().last().month(), QDateTime::currentDateTimeUtc().toString("yyyy-MM"));
    qint64 running = 0;
    for (qsizetype i = 0; i < overview.months().size(); ++i) {
        const auto& m = overview.months()[i];
        if (i > 0) {
            // The months are yyyy-MM text, so comparing them as strings compares them in time;
            // equal neighbours fail as well.
            EXPECT_LT(overview.months()[i - 1].month(), m.month()) << "oldest first";
        }
        // Each total must be the sum of all joins up to that month: joins of 3, 2 and 4 require
        // totals of 3, 5 and 9. The last one then has to equal the overall total.
        running += m.joined();
        EXPECT_EQ(m.total(), running);
    }
    EXPECT_EQ(overview.months().last().total(), overview.total());
    EXPECT_GT(overview.active30d(), 0);
    EXPECT_LT(overview.active30d(), overview.total());

    const auto demo = runTask(ana->api->adminUserStats(idOf("demo@tobrix.test")));
    // Lower bounds rather than exact figures, so the seed can grow without breaking this test.
    EXPECT_GE(demo.receipts(), 30);
    EXPECT_GT(demo.expenses(), 0);
    EXPECT_GT(demo.groups(), 0);
    // A missing size becomes 0 and fails, so the figure must be both present and positive.
    EXPECT_GT(demo.storageBytes().value_or(0), 0);
    EXPECT_TRUE(demo.hasPassword());
}

}  // namespace
