// The demo a new user meets, read through the app's own client from a server started with --demo:
// a month of shared and personal money behind every screen, and a data folder that survives a
// second start.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <memory>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/tobrix_api.h"
#include "api/src/token_store.h"
#include "server/src/store.h"
#include "testing/run_task.h"
#include "testing/server_process.h"

using namespace tobrix;
using test::runTask;

namespace {

QString printedPassword(const test::ServerProcess& server, const QString& who) {
    return QRegularExpression(who + QStringLiteral(" sign-in: \\S+ / (\\S+)"))
        .match(server.startOutput())
        .captured(1);
}

struct DemoClient {
    api::MemoryTokenStore tokens;
    std::unique_ptr<api::ApiClient> client;
    std::unique_ptr<api::TobrixApi> api;

    explicit DemoClient(const QString& origin)
        : client(std::make_unique<api::ApiClient>(api::ApiConfig{origin}, tokens)),
          api(std::make_unique<api::TobrixApi>(*client)) {}

    void signIn(const QString& email, const QString& password) {
        const api::AuthResponse session = runTask(api->login(email, password));
        runTask(tokens.setTokens(session.accessToken(), session.refreshToken()));
    }
};

qint64 daysBefore(const QString& iso, const QDateTime& now) {
    return QDateTime::fromString(iso, Qt::ISODateWithMs).daysTo(now);
}

QList<api::ReceiptCard> allReceipts(api::TobrixApi& api) {
    QList<api::ReceiptCard> all;
    std::optional<QString> cursor;
    do {
        const api::ReceiptsPage page = runTask(api.receipts(QString(), cursor));
        all += page.items();
        cursor = page.nextCursor();
    } while (cursor);
    return all;
}

}  // namespace

TEST(DemoTest, TheDemoAccountHoldsALivedInMonth) {
    test::ServerProcess server;
    server.start({"--demo"});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DemoClient demo(server.origin());
    demo.signIn(QStringLiteral("demo@tobrix.test"), printedPassword(server, QStringLiteral("demo")));
    api::TobrixApi& api = *demo.api;

    // The dashboard: balances with groups and friends, recent entries of the last month, a trend.
    const api::DashboardData dashboard = runTask(api.dashboard());
    EXPECT_EQ(dashboard.groupBalances().size(), 2);
    EXPECT_GE(dashboard.friendBalances().size(), 2);
    ASSERT_FALSE(dashboard.recent().isEmpty());
    EXPECT_LE(daysBefore(dashboard.recent().first().occurredAt(), now), 2) << "the latest entry is recent";
    for (const api::RecentItem& item : dashboard.recent()) {
        EXPECT_LE(daysBefore(item.occurredAt(), now), 31) << item.description().toStdString();
        EXPECT_GE(daysBefore(item.occurredAt(), now), 0) << item.description().toStdString();
    }
    EXPECT_GE(dashboard.walletTrend().size(), 2);

    // Each group with entries, a payment and someone who owes or is owed.
    QString dinner;
    QStringList groupPayments;
    for (const api::GroupSummary& summary : runTask(api.groups())) {
        const api::GroupDetail group = runTask(api.groupDetail(summary.id()));
        EXPECT_GE(group.expenseCount(), 10) << summary.name().toStdString();
        EXPECT_EQ(group.members().size(), 3);
        bool paid = false;
        for (const api::GroupActivity& item : group.activity()) {
            if (item.kind() == QLatin1String("settlement")) {
                paid = true;
                groupPayments << item.id();
            }
            if (item.kind() == QLatin1String("expense") && dinner.isEmpty() &&
                summary.name() == QLatin1String("Lisbon trip") &&
                runTask(api.expenseDetail(item.id())).attachment().hasFile()) {
                dinner = item.id();
            }
        }
        EXPECT_TRUE(paid) << summary.name().toStdString();
    }

    // Friends in and out of the groups, each with a one-to-one expense; one paid back in part.
    const api::FriendsResponse friends = runTask(api.friends());
    QSet<QString> names;
    bool friendPayment = false;
    for (const api::FriendSummary& person : friends.friends()) {
        names.insert(person.name());
        const api::FriendDetail detail = runTask(api.friendDetail(person.id()));
        bool expense = false;
        for (const api::FriendActivity& item : detail.activity()) {
            expense = expense || item.asExpense() != nullptr;
            friendPayment = friendPayment || item.asSettlement() != nullptr;
        }
        EXPECT_TRUE(expense) << person.name().toStdString();
    }
    EXPECT_EQ(names, (QSet<QString>{QStringLiteral("Bo"), QStringLiteral("Cy"), QStringLiteral("Dee")}));
    EXPECT_TRUE(friendPayment);

    // A personal wallet and a savings pot shared with Bo, with a target and entries by both.
    QString walletEntry;
    bool shared = false;
    for (const api::WalletSummary& summary : runTask(api.wallets())) {
        const api::WalletDetail wallet = runTask(api.walletDetail(summary.id()));
        EXPECT_GE(wallet.transactions().size(), 5) << summary.name().toStdString();
        if (summary.kind() == QLatin1String("savings_group")) {
            shared = true;
            EXPECT_TRUE(summary.targetAmountCents().has_value());
            EXPECT_LT(wallet.balanceCents(), summary.targetAmountCents().value_or(0))
                << "a target still ahead";
            EXPECT_EQ(wallet.members().size(), 2);
            QSet<QString> authors;
            for (const api::WalletTx& tx : wallet.transactions()) {
                authors.insert(tx.userId().value_or(QString()));
                if (walletEntry.isEmpty() &&
                    !runTask(api.comments(api::CommentEntity::walletTx, tx.id())).isEmpty()) {
                    walletEntry = tx.id();
                }
            }
            EXPECT_EQ(authors.size(), 2);
        }
    }
    EXPECT_TRUE(shared);

    // Conversations on an expense, a payment and a wallet entry.
    ASSERT_FALSE(dinner.isEmpty()) << "a trip expense carries a receipt";
    EXPECT_GE(runTask(api.comments(api::CommentEntity::expense, dinner)).size(), 2);
    EXPECT_TRUE(std::any_of(groupPayments.begin(), groupPayments.end(), [&](const QString& id) {
        return !runTask(api.comments(api::CommentEntity::settlement, id)).isEmpty();
    }));
    EXPECT_FALSE(walletEntry.isEmpty()) << "a shared wallet entry has a comment";

    // Receipts, several with photos and thumbnails.
    int photos = 0;
    for (const api::ReceiptCard& card : allReceipts(api)) {
        photos += card.hasFile() && card.hasThumb() ? 1 : 0;
    }
    EXPECT_GE(photos, 10);
}

TEST(DemoTest, ALaterStartKeepsTheDemoAndPrintsSignInsThatWork) {
    test::ServerProcess server;
    server.start({"--demo"});
    const QString first = printedPassword(server, QStringLiteral("demo"));
    const QString firstAdmin = printedPassword(server, QStringLiteral("admin"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(firstAdmin.isEmpty());
    DemoClient before(server.origin());
    before.signIn(QStringLiteral("demo@tobrix.test"), first);
    const int groups = static_cast<int>(runTask(before.api->groups()).size());
    const int receipts = static_cast<int>(allReceipts(*before.api).size());
    const int recent = static_cast<int>(runTask(before.api->dashboard()).recent().size());

    server.stop();
    server.start({"--demo"});
    const QString second = printedPassword(server, QStringLiteral("demo"));
    const QString secondAdmin = printedPassword(server, QStringLiteral("admin"));
    ASSERT_FALSE(second.isEmpty()) << "a later start prints a sign-in too";
    ASSERT_FALSE(secondAdmin.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_NE(secondAdmin, firstAdmin);

    // The new passwords work, the old ones no longer do.
    DemoClient stale(server.origin());
    try {
        stale.signIn(QStringLiteral("demo@tobrix.test"), first);
        ADD_FAILURE() << "the first password still signs in";
    } catch (const api::ApiError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("invalidCredentials"));
    }
    DemoClient after(server.origin());
    after.signIn(QStringLiteral("demo@tobrix.test"), second);
    DemoClient admin(server.origin());
    admin.signIn(QStringLiteral("admin@tobrix.test"), secondAdmin);

    // Nothing seeded twice.
    EXPECT_EQ(runTask(after.api->groups()).size(), groups);
    EXPECT_EQ(allReceipts(*after.api).size(), receipts);
    EXPECT_EQ(runTask(after.api->dashboard()).recent().size(), recent);
}

// A demo account deleted from its folder comes back on the next start, with its friends kept.
TEST(DemoTest, ADeletedDemoIsSeededAgainOnTheNextStart) {
    test::ServerProcess server;
    server.start({"--demo"});
    server.stop();
    {
        server::Store db((server.dataDir() + "/tobrix-server.sqlite").toStdString());
        db.exec("DELETE FROM users WHERE email = 'demo@tobrix.test'");
    }
    server.start({"--demo"});
    const QString password = printedPassword(server, QStringLiteral("demo"));
    ASSERT_FALSE(password.isEmpty());
    DemoClient demo(server.origin());
    demo.signIn(QStringLiteral("demo@tobrix.test"), password);
    EXPECT_EQ(runTask(demo.api->groups()).size(), 2);
    QSet<QString> names;
    const api::FriendsResponse friends = runTask(demo.api->friends());
    for (const api::FriendSummary& person : friends.friends()) {
        names.insert(person.name());
    }
    EXPECT_EQ(names, (QSet<QString>{QStringLiteral("Bo"), QStringLiteral("Cy"), QStringLiteral("Dee")}));
}
