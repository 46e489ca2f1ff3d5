/*
 * Runs statement building end to end against a local server process, with a database file and a
 * switchable network link. The fixture signs up two accounts, records an expense, a group and a
 * wallet, and leaves the cache for each test to fill. Tests read details while online, then cut
 * the link or spoil the tokens and check whether the result came from the server or was rendered
 * on the device. Cache reads therefore have to come before the connection or the sign-in is taken
 * away. The last test repeats the offline path over the server's demo data.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "api/src/api_client.h"
#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "data/src/db/tobrix_database.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/src/query/query_client.h"
#include "data/tests/server_account.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/group_view.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "features/statement/public/statement_service.h"
#include "features/wallet/public/wallet_queries.h"
#include "platform/preferences/preferences_store.h"
#include "statement_fakes.h"
#include "statement_samples.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::statement;
using namespace tobrix::statement::testing;
using test::runTask;
using test::waitUntil;

namespace {

using Account = data::testsupport::ServerAccount;
using SignedIn = data::testsupport::SignedInSession;
using data::testsupport::signUp;

// Blocks until the request has finished, so records that build on each other can be created in
// sequence.
void post(Account& account, const QString& path, const core::Json& body) {
    runTask(account.client->request(QStringLiteral("POST"), path, {.body = body}));
}

// Answers yes without contacting anything, which leaves the fake link as the part of the monitor's
// input that tests change.
QCoro::Task<bool> reachableServer() {
    co_return true;
}

// Writes the bytes to a temporary file and reads the output of the pdfinfo tool, which has to be
// installed. Returns 0 when no page line comes back, and leaves title untouched when there is no
// title line.
int pdfPageCount(const QByteArray& pdf, QString* title) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("s.pdf")));
    file.open(QIODevice::WriteOnly);
    file.write(pdf);
    // Closing flushes the buffered bytes, so the other process sees the whole document.
    file.close();
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {file.fileName()});
    process.waitForFinished(30'000);
    int pages = 0;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Pages:"))) {
            // Both labels are six characters long, so mid(6) leaves the padded value: "Pages:
            // 1" becomes 1.
            pages = line.mid(6).trimmed().toInt();
        } else if (line.startsWith(QStringLiteral("Title:"))) {
            *title = line.mid(6).trimmed();
        }
    }
    return pages;
}

// Ana shares an expense with her friend Bo, a trip group and a wallet on the real stand-in server.
// Her query cache keeps what she has seen in a real database file; statements come from the
// server while it answers and from that cache while it does not.
class StatementServerTest : public ::testing::Test {
  protected:
    StatementServerTest()
        : db_(dir_.filePath(QStringLiteral("tobrix.sqlite"))),
          link_(true),
          monitor_(true, link_, [] { return reachableServer(); }),
          cache_(
              std::make_shared<data::QueryClient>(QStringLiteral("1:test@http://127.0.0.1"), db_, monitor_)) {
        // The origin is asked for only after the start, and both sign-ups need the running server.
        server_.start();
        ana_ = signUp(server_.origin(), QStringLiteral("Ana"));
        bo_ = signUp(server_.origin(), QStringLiteral("Bo"));
        runTask(ana_->api->addFriend(
            api::AddFriendInput({.name = "Bo", .email = QStringLiteral("bo@example.org")})));
        // The server assigns this id, so it is read back from the list; Bo is Ana's only friend
        // here, which makes the first entry his.
        friendId_ = runTask(ana_->api->friends()).friends().at(0).id();
        // Ana pays 25.00 and the splits add up to it: 10.00 for her and 15.00 for Bo, which leaves
        // Bo owing 15.00.
        post(*ana_, QStringLiteral("/expenses"),
             api::ExpenseCreate({.id = QStringLiteral("e-dinner"),
                                 .groupId = std::nullopt,
                                 .friendId = friendId_,
                                 .description = QStringLiteral("Dinner"),
                                 .amountCents = 2500,
                                 .currency = QStringLiteral("EUR"),
                                 .category = QStringLiteral("food"),
                                 .paidById = ana_->user->id(),
                                 .note = std::nullopt,
                                 .occurredAt = QStringLiteral("2026-03-01T19:00:00.000Z"),
                                 .splits =
                                     QList<api::SplitInput>{
                                         api::SplitInput({.userId = ana_->user->id(), .amountCents = 1000}),
                                         api::SplitInput({.userId = bo_->user->id(), .amountCents = 1500})}})
                 .toJson());
        post(*ana_, QStringLiteral("/groups"),
             api::GroupCreate({.id = kGroup, .name = "Lisbon", .type = "trip", .currency = "EUR"}).toJson());
        post(*ana_, QStringLiteral("/wallets"),
             api::WalletCreate({.id = kWallet,
                                .name = "Household",
                                .kind = "personal",
                                .currency = "EUR",
                                .targetAmountCents = std::nullopt,
                                .startingAmountCents = std::nullopt})
                 .toJson());
        // Together these give a balance of 2,500.00 - 900.00 = 1,600.00. The dates lie more than a
        // year apart so that a 30 day range can hold the rent without the salary.
        for (const auto& [id, direction, cents, at] :
             {std::tuple{"t-salary", "income", 250000, "2025-01-10T08:00:00.000Z"},
              std::tuple{"t-rent", "expense", 90000, "2026-03-02T08:00:00.000Z"}}) {
            post(*ana_, QStringLiteral("/wallets/") + kWallet + QStringLiteral("/transactions"),
                 api::WalletTxCreate({.id = id,
                                      .walletId = kWallet,
                                      .direction = direction,
                                      .amountCents = cents,
                                      .currency = "EUR",
                                      .category = "general",
                                      .note = std::nullopt,
                                      .occurredAt = at})
                     .toJson());
        }

        repository_ = std::make_shared<PdfSettingsRepository>(
            std::make_shared<TobrixPdfSettingsApi>(ana_->api), std::make_shared<MemoryLetterheadStore>(),
            std::make_shared<platform::MemoryPreferencesStore>());
        sources_ = StatementSources{cache_, ana_->api, std::make_shared<SignedIn>(ana_->user)};
    }
    // Both sources_ and cache_ own the query client, and it refers to db_. Both owners let go
    // before the database closes, and closing is a task that has to finish before the members are
    // destroyed.
    ~StatementServerTest() override {
        sources_ = {};
        cache_.reset();
        runTask(db_.close());
    }

    // Each call makes a new service over the shared repository. Its callbacks hold the raw client
    // and this, so it must not outlive the fixture, and connectivity is looked up when asked for,
    // not fixed at creation.
    StatementService service() {
        api::ApiClient* client = ana_->client.get();
        return StatementService(
            client->config, [client](QString url) { return client->download(std::move(url)); }, repository_,
            [this] { return monitor_.isOnline(); }, [] { return QDateTime::currentDateTimeUtc(); });
    }

    // The monitor may follow the link with a delay, so this waits until it reports the new state;
    // a statement built earlier could still take the other path. ASSERT_TRUE requires a function
    // that returns void.
    void setOnline(bool online) {
        link_.setUp(online);
        ASSERT_TRUE(waitUntil([&] { return monitor_.isOnline() == online; }));
    }

    // What the detail screens leave in the cache.
    void seeFriend() { runTask(cache_->read(people::friendQuery(*ana_->api, friendId_))); }
    void seeGroup() { runTask(cache_->read(people::groupQuery(*ana_->api, kGroup))); }
    void seeWallet() { runTask(cache_->read(wallet::walletQuery(*ana_->api, kWallet))); }

    // The id is a parameter so that a test can ask for a friend the server does not know; the
    // display name stays Bo.
    StatementJob friendJob(const QString& id) {
        return friendStatementJob(sources_,
                                  FriendStatementRequest{id, QStringLiteral("Bo"), StatementFilter::all});
    }

    // These ids are chosen here and sent with the create requests, so unlike friendId_ they need
    // no reading back.
    const QString kGroup = QStringLiteral("g-lisbon");
    const QString kWallet = QStringLiteral("w-house");
    // Declaration order matters: members are built from top to bottom and destroyed in reverse.
    // The directory must exist before the database file in it, and the database, link and monitor
    // before the cache that uses them.
    QTemporaryDir dir_;
    data::TobrixDatabase db_;
    data::FakeNetworkLink link_;
    data::OnlineMonitor monitor_;
    std::shared_ptr<data::QueryClient> cache_;
    // Declared ahead of the accounts, so the server process outlives their clients.
    test::ServerProcess server_;
    std::unique_ptr<Account> ana_;
    std::unique_ptr<Account> bo_;
    QString friendId_;
    std::shared_ptr<PdfSettingsRepository> repository_;
    StatementSources sources_;
};

}  // namespace

TEST_F(StatementServerTest, OnlineTheServersPdfIsUsed) {
    // The offline flag shows which path produced the bytes, since a PDF from either one starts
    // with the same signature.
    const StatementResult result = runTask(
        service().build(friendJob(friendId_), translatorFor(QStringLiteral("en"))), std::chrono::seconds(30));
    EXPECT_FALSE(result.offline);
    EXPECT_TRUE(result.bytes.startsWith("%PDF-"));
    EXPECT_EQ(result.fileName, "tobrix-Bo.pdf");

    // An unknown friend is the server's answer to pass on, even with a cached detail.
    seeFriend();
    // The error code has to be inspected, which EXPECT_THROW cannot do. ADD_FAILURE reports the
    // case where nothing is thrown.
    try {
        runTask(service().build(friendJob(QStringLiteral("nobody")), translatorFor(QStringLiteral("en"))));
        ADD_FAILURE() << "expected notFound";
    } catch (const api::ApiError& error) {
        EXPECT_EQ(error.code(), "notFound");
    }
}

TEST_F(StatementServerTest, OfflineTheCachedDetailIsRenderedOnTheDevice) {
    // All three details have to be read while the link is up, because the cache cannot be filled
    // afterwards.
    seeFriend();
    seeGroup();
    seeWallet();
    setOnline(false);

    struct Case {
        const char* name;
        StatementJob job;
        QString title;
    };
    // The expected titles are those in the PDF's own metadata, as pdfinfo prints them. The service
    // runs on the real clock, so which wallet rows fall within the 30 days depends on the day of
    // the run; the loop checks only page count and title.
    const std::vector<Case> cases{
        {"friend", friendJob(friendId_), QStringLiteral("With Bo")},
        {"group", groupStatementJob(sources_, GroupStatementRequest{kGroup, QStringLiteral("Lisbon")}),
         QStringLiteral("Group: Lisbon")},
        {"wallet",
         walletStatementJob(
             sources_, WalletStatementRequest{kWallet, QStringLiteral("Household"), QStringLiteral("days30"),
                                              std::nullopt, std::nullopt}),
         QStringLiteral("Wallet: Household")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatementResult result =
            runTask(service().build(c.job, translatorFor(QStringLiteral("en"))), std::chrono::seconds(60));
        EXPECT_TRUE(result.offline);
        QString title;
        // A failed pdfinfo run gives 0 pages, so it fails here too.
        EXPECT_EQ(pdfPageCount(result.bytes, &title), 1);
        EXPECT_EQ(title, c.title);
    }

    // What the device built from the cache: Bo owes Ana 15.00 for the dinner.
    const auto doc = friendJob(friendId_).offline(english(), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->totals.size(), 1);
    EXPECT_EQ(doc->totals[0].value, "+€15.00");
    ASSERT_EQ(doc->tables[0].rows.size(), 1);
    EXPECT_EQ(doc->tables[0].rows[0].cells[1].text, "Dinner");
}

// Only the friend is cached, so with the link down neither source has the group and the build has
// to throw instead of returning an empty statement.
TEST_F(StatementServerTest, OfflineWithoutACachedDetailIsUnavailable) {
    seeFriend();
    setOnline(false);
    EXPECT_THROW(runTask(service().build(groupStatementJob(sources_, GroupStatementRequest{kGroup, "Lisbon"}),
                                         translatorFor(QStringLiteral("en")))),
                 StatementUnavailable);
}

TEST_F(StatementServerTest, ARefusedSignInFallsBackToTheCachedDetail) {
    // The read needs a valid sign-in, so it comes before the tokens are replaced.
    seeFriend();
    // Tokens the server no longer knows: the refresh fails too, so the statement answers 401.
    runTask(ana_->tokens.setTokens(QStringLiteral("stale-access"), QStringLiteral("stale-refresh")));
    const StatementResult result = runTask(
        service().build(friendJob(friendId_), translatorFor(QStringLiteral("en"))), std::chrono::seconds(60));
    // The link was never cut, so this flag can only come from the refused sign-in.
    EXPECT_TRUE(result.offline);
    EXPECT_TRUE(result.bytes.startsWith("%PDF-"));
}

TEST_F(StatementServerTest, AnUnknownWalletRangeCoversEverythingOffline) {
    seeWallet();
    // The server takes the name as it is.
    const StatementJob job = walletStatementJob(
        sources_, WalletStatementRequest{kWallet, QStringLiteral("Household"), QStringLiteral("fortnight"),
                                         std::nullopt, std::nullopt});
    // This run must not be marked offline: it shows that the unknown name is no reason to leave
    // the server's path.
    const StatementResult online = runTask(service().build(job, translatorFor(QStringLiteral("en"))));
    EXPECT_FALSE(online.offline);

    // The same job built on the device treats the unknown name as no limit, so both the 2025
    // salary and the 2026 rent are listed.
    const auto doc = job.offline(english(), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->periodValue, "All time");
    EXPECT_EQ(doc->tables[0].rows.size(), 2);

    // A known preset narrows the rows: last year's salary falls outside the 30 days, while the
    // balance still counts it.
    const auto recent = walletStatementJob(sources_, WalletStatementRequest{kWallet, "Household", "days30",
                                                                            std::nullopt, std::nullopt})
                            .offline(english(), QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC));
    ASSERT_TRUE(recent.has_value());
    EXPECT_EQ(recent->tables[0].rows.size(), 1);
    // The salary is not listed but still counts: 250000 - 90000 = 160000 cents.
    EXPECT_EQ(recent->summary.value(0).value, "+€1,600.00");
}

// The demo account of the stand-in, offline: every friend, group and wallet it has seen renders
// on the device, in English and in Arabic. The files stay beside the screenshots to be looked at.
TEST(StatementDemoData, RendersOfflineInBothDirections) {
    test::ServerProcess server;
    server.start({QStringLiteral("--demo")});
    // The demo credentials are read from the server's startup output, so none are written here;
    // the two captured groups are passed to login in that order.
    const QRegularExpression signIn(QStringLiteral("demo sign-in: (\\S+) / (\\S+)"));
    const QRegularExpressionMatch match = signIn.match(server.startOutput());
    ASSERT_TRUE(match.hasMatch()) << server.startOutput().toStdString();

    QTemporaryDir dir;
    data::TobrixDatabase db(dir.filePath(QStringLiteral("tobrix.sqlite")));
    data::FakeNetworkLink link(true);
    data::OnlineMonitor monitor(true, link, [] { return reachableServer(); });
    auto cache = std::make_shared<data::QueryClient>(QStringLiteral("1:test@demo"), db, monitor);
    api::MemoryTokenStore tokens;
    api::ApiClient client(api::ApiConfig{server.origin()}, tokens);
    auto facade = std::make_shared<api::TobrixApi>(client);
    const api::AuthResponse session = runTask(facade->login(match.captured(1), match.captured(2)));
    // The login reply is stored by hand, before the reads below that need a signed-in client.
    runTask(tokens.setTokens(session.accessToken(), session.refreshToken()));
    const StatementSources sources{
        cache, facade, std::make_shared<SignedIn>(std::make_shared<const api::AuthUser>(session.user()))};

    // Jobs are prepared while online, and each detail is read into the cache next to its job,
    // since rendering later has nothing else to draw on.
    std::vector<std::pair<QString, StatementJob>> jobs;
    // At most two of each kind are taken, which keeps the run to six jobs; a shorter list simply
    // gives fewer.
    for (const api::FriendSummary& person : runTask(facade->friends()).friends().mid(0, 2)) {
        runTask(cache->read(people::friendQuery(*facade, person.id())));
        jobs.emplace_back(QStringLiteral("demo-friend-%1").arg(jobs.size() + 1),
                          friendStatementJob(sources, FriendStatementRequest{person.id(), person.name(),
                                                                             StatementFilter::all}));
    }
    // The number in a name counts across all kinds: after two friends, the first group is
    // demo-group-3.
    for (const api::GroupSummary& group : runTask(facade->groups()).mid(0, 2)) {
        runTask(cache->read(people::groupQuery(*facade, group.id())));
        jobs.emplace_back(QStringLiteral("demo-group-%1").arg(jobs.size() + 1),
                          groupStatementJob(sources, GroupStatementRequest{group.id(), group.name()}));
    }
    for (const api::WalletSummary& wallet : runTask(facade->wallets()).mid(0, 2)) {
        runTask(cache->read(wallet::walletQuery(*facade, wallet.id())));
        jobs.emplace_back(QStringLiteral("demo-wallet-%1").arg(jobs.size() + 1),
                          walletStatementJob(sources, WalletStatementRequest{wallet.id(), wallet.name(),
                                                                             QStringLiteral("all"),
                                                                             std::nullopt, std::nullopt}));
    }
    // Guards against passing with little or nothing to render. With at most two jobs per kind,
    // three of them also mean that at least two kinds are present.
    ASSERT_GE(jobs.size(), 3u);
    // From here on the statements have to come from the cache, so the wait makes sure the monitor
    // has noticed.
    link.setUp(false);
    ASSERT_TRUE(waitUntil([&] { return !monitor.isOnline(); }));

    auto repository = std::make_shared<PdfSettingsRepository>(
        std::make_shared<TobrixPdfSettingsApi>(facade), std::make_shared<MemoryLetterheadStore>(),
        std::make_shared<platform::MemoryPreferencesStore>());
    // The callbacks refer to client and monitor, which are declared earlier in this scope and so
    // outlive the service.
    const StatementService service(
        client.config, [&client](QString url) { return client.download(std::move(url)); }, repository,
        [&monitor] { return monitor.isOnline(); }, [] { return QDateTime::currentDateTimeUtc(); });
    const QString shots = ui::shots::screenshotRoot() + QStringLiteral("/statement");
    QDir().mkpath(shots);
    for (const auto& [name, job] : jobs) {
        // Each job is built once per language, giving files such as demo-friend-1-en.pdf and
        // demo-friend-1-ar.pdf.
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
            SCOPED_TRACE((name + QLatin1Char('-') + language).toStdString());
            const StatementResult result =
                runTask(service.build(job, translatorFor(language)), std::chrono::seconds(60));
            EXPECT_TRUE(result.offline);
            QString title;
            // The length depends on the demo data, so one page or more is enough; 0 would mean
            // that pdfinfo reported no page count.
            EXPECT_GE(pdfPageCount(result.bytes, &title), 1);
            EXPECT_FALSE(title.isEmpty());
            QFile file(shots + QLatin1Char('/') + name + QLatin1Char('-') + language +
                       QStringLiteral(".pdf"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(result.bytes);
        }
    }
    cache.reset();
    runTask(db.close());
}
