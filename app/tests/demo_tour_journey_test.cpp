// The demo a new user meets, in the running application: signed in as the demo account, every main
// screen opens with something on it, and the pages of entries show their conversations and
// receipts. Each screen is kept as a picture under the screenshot folder's "demo".

#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "api/src/tobrix_api.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "app/tests/journey_fixture.h"
#include "data/src/providers.h"
#include "features/dashboard/public/dashboard_screen.h"
#include "features/entry/public/comment_thread.h"
#include "features/entry/public/entry_screens.h"
#include "features/entry/src/state/comment_thread_state.h"
#include "features/receipts/public/receipt_section.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/text_field.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;

namespace {

// The entries of the demo each page shows.
struct DemoTourIds {
    QString trip;
    QString bo;
    QString savings;
    // Found by what it holds, not by name: the first expense in the trip's activity whose detail
    // has a file attached.
    QString dinner;
    QString payment;
    // The first transaction with a file in a wallet that is not of the kind "savings_group".
    QString market;
};

// Finds the entries by asking the service, one blocking request after another. A field whose entry
// is not found stays empty, and the caller has to check for that before it builds a location from
// it.
DemoTourIds demoTourIds(api::TobrixApi& api) {
    DemoTourIds ids;
    for (const api::GroupSummary& group : test::runTask(api.groups())) {
        if (group.name() != QLatin1String("Lisbon trip")) {
            continue;
        }
        ids.trip = group.id();
        const api::GroupDetail detail = test::runTask(api.groupDetail(group.id()));
        for (const api::GroupActivity& item : detail.activity()) {
            if (item.kind() == QLatin1String("settlement") && ids.payment.isEmpty()) {
                ids.payment = item.id();
            }
            // The order of the conditions matters: the detail is requested only for an expense,
            // and only until one with a file has been found. A settlement's id never reaches
            // expenseDetail.
            if (item.kind() == QLatin1String("expense") && ids.dinner.isEmpty() &&
                test::runTask(api.expenseDetail(item.id())).attachment().hasFile()) {
                ids.dinner = item.id();
            }
        }
    }
    // The response is kept in a local so that it outlives the loop over its list.
    const api::FriendsResponse friends = test::runTask(api.friends());
    for (const api::FriendSummary& person : friends.friends()) {
        if (person.name() == QLatin1String("Bo")) {
            ids.bo = person.id();
        }
    }
    for (const api::WalletSummary& wallet : test::runTask(api.wallets())) {
        if (wallet.kind() == QLatin1String("savings_group")) {
            ids.savings = wallet.id();
            // The savings wallet is only noted. Its transactions are not searched, so the entry
            // for the wallet page comes from another wallet.
            continue;
        }
        const api::WalletDetail detail = test::runTask(api.walletDetail(wallet.id()));
        for (const api::WalletTx& tx : detail.transactions()) {
            // Once an entry is found, the empty check stops further detail requests.
            if (ids.market.isEmpty() && test::runTask(api.walletTxDetail(tx.id())).attachment().hasFile()) {
                ids.market = tx.id();
            }
        }
    }
    return ids;
}

// Creates the folder when needed, since saving does not, and writes the window as it looks now:
// the name "friend" becomes app-friend.png.
void keepDemoTourShot(QMainWindow& window, const QString& name) {
    const QString folder = ui::shots::screenshotRoot() + QStringLiteral("/demo");
    QDir().mkpath(folder);
    window.grab().save(folder + QStringLiteral("/app-") + name + QStringLiteral(".png"));
}

// An entry page with its content, at least `comments` comments and, when asked, its receipt.
bool demoTourEntryShown(QMainWindow& window, const QString& screenName, int comments, bool receipt) {
    return test::waitUntil(
        [&] {
            // The page is looked up on each poll because navigation may still be replacing it.
            // qobject_cast gives null for a widget of another type, which counts as not yet shown.
            auto* page =
                qobject_cast<entry::EntryDetailFrame*>(test::journey::shownScreen(window, screenName));
            // Each pointer is tested before it is used. With `comments` at 3, two bubbles keep the
            // wait going; with `receipt` false the receipt section is not looked at.
            return page && page->body() == entry::EntryDetailFrame::Body::content && page->thread() &&
                   page->thread()->state().bubbles.size() >= comments &&
                   (!receipt || (page->receiptSection() && page->receiptSection()->body() ==
                                                               receipts::ReceiptSection::Body::attachment));
        },
        std::chrono::seconds(10));
}

}  // namespace

TEST(DemoTourJourneyTest, EveryScreenOfTheDemoHasSomethingToShow) {
    test::journey::DemoApp demo;
    demo.signIn();
    // A fatal assertion inside a helper only returns from that helper, so the test has to ask for
    // it here and stop by itself.
    if (HasFatalFailure()) {
        return;
    }
    QMainWindow& window = demo.window;
    app::AppRun& run = *demo.run;
    ASSERT_TRUE(test::journey::waitForScreen(window, "dashboard"));
    if (HasFatalFailure()) {
        return;
    }
    // The container of the running application: the ids are requested through its own signed-in
    // API object, and the router read from it below is the one that moves this window.
    platform::ProviderContainer& container = run.bootstrap()->container();
    const DemoTourIds ids = demoTourIds(*container.read(data::apiProvider));
    // An empty id would still build a location, but one that leads to no entry, so the tour does
    // not begin without all six.
    for (const QString& id : {ids.trip, ids.bo, ids.savings, ids.dinner, ids.payment, ids.market}) {
        ASSERT_FALSE(id.isEmpty());
    }
    platform::Router& router = container.read(app::routerProvider)->router();

    // The dashboard first: the hero cards of a signed-in user with balances, not the first steps.
    auto* dashboard = window.findChild<dashboard::DashboardScreen*>();
    ASSERT_NE(dashboard, nullptr);
    // The query may not exist yet, so it is tested before its data flag.
    ASSERT_TRUE(test::waitUntil([&] { return dashboard->query() && dashboard->query()->hasData; }));
    EXPECT_NE(dashboard->heroCards(), nullptr);
    EXPECT_EQ(dashboard->getStartedCard(), nullptr);
    QTest::qWait(500);
    keepDemoTourShot(window, QStringLiteral("dashboard"));

    // One stop of the tour. The expense stop, for example, goes to the dinner, waits for the
    // screen "expense-detail", then for three comments and the receipt, and is kept as
    // app-expense.png.
    struct Stop {
        QString location;
        const char* screen;
        const char* shot;
        int comments;  // -1: not an entry page
        bool receipt;
    };
    const Stop stops[] = {
        {QString::fromLatin1(app::AppRoutes::kFriends), "friends", "people", -1, false},
        {app::AppRoutes::friendOf(ids.bo), "friend-detail", "friend", -1, false},
        {app::AppRoutes::group(ids.trip), "group-detail", "group", -1, false},
        {QString::fromLatin1(app::AppRoutes::kWallet), "wallet", "wallets", -1, false},
        {app::AppRoutes::walletOf(ids.savings), "wallet-detail", "shared-wallet", -1, false},
        {QString::fromLatin1(app::AppRoutes::kReceipts), "receipts", "receipts", -1, false},
        {app::AppRoutes::expense(ids.dinner), "expense-detail", "expense", 3, true},
        {app::AppRoutes::settlement(ids.payment), "settlement-detail", "payment", 1, false},
        {app::AppRoutes::walletTx(ids.market), "wallet-tx-detail", "wallet-entry", 1, true},
        {QString::fromLatin1(app::AppRoutes::kSettings), "settings", "settings", -1, false},
    };
    for (const Stop& stop : stops) {
        router.go(stop.location);
        // A screen that does not appear ends the tour, while an entry page short of comments or
        // receipt is only recorded as a failure and still gets its picture.
        ASSERT_TRUE(test::journey::waitForScreen(window, QString::fromLatin1(stop.screen))) << stop.screen;
        if (stop.comments >= 0) {
            EXPECT_TRUE(
                demoTourEntryShown(window, QString::fromLatin1(stop.screen), stop.comments, stop.receipt))
                << stop.screen;
        }
        QTest::qWait(1200);  // lists, pictures and thumbnails
        keepDemoTourShot(window, QString::fromLatin1(stop.shot));
    }
}
