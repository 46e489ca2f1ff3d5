// A wallet in the running application against a demo server: the desktop commands of its page,
// shown as its own location and in the wallet list's pane.

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "api/src/tobrix_api.h"
#include "app/src/bootstrap.h"
#include "app/src/desktop/command_host.h"
#include "app/src/entry.h"
#include "app/src/routes/app_routes.h"
#include "app/src/routes/route_table.h"
#include "app/tests/journey_fixture.h"
#include "data/src/providers.h"
#include "features/wallet/public/wallet_detail_screen.h"
#include "features/wallet/public/wallet_model.h"
#include "features/wallet/public/wallet_screen.h"
#include "features/wallet/src/ui/wallet_sheet_views.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/widgets/cards.h"

using namespace tobrix;

namespace {

// The new-entry sheet once it shows; closes it again.
bool walletJourneySheetOpened(QMainWindow& window) {
    // Set by the polling below and used afterwards to close the sheet; it stays null when the wait
    // runs out.
    wallet::WalletTxBody* body = nullptr;
    const bool shown = test::waitUntil(
        [&] {
            for (auto* candidate : window.findChildren<wallet::WalletTxBody*>()) {
                // Both conditions are needed: a hidden body does not count as an opened sheet, and
                // without a scope around it there would be nothing to close.
                if (candidate->isVisible() && ui::AdaptiveSheetScope::maybeOf(candidate)) {
                    body = candidate;
                }
            }
            return body != nullptr;
        },
        std::chrono::seconds(10));
    if (body) {
        ui::AdaptiveSheetScope::maybeOf(body)->closeNow(std::nullopt);
        // Waits until the body is really gone. Otherwise the next call could find this old sheet
        // and report success although the shortcut had done nothing.
        test::waitUntil([&] { return window.findChildren<wallet::WalletTxBody*>().isEmpty(); });
    }
    return shown;
}

}  // namespace

// Runs the same shortcut in two places, the wallet's own page and the pane beside the list. Both
// are checked through the one shared command registry, whose answers must follow the wallet that
// is on screen.
TEST(WalletJourneyTest, TheWalletPageCarriesItsCommandsOnItsOwnAndInThePane) {
    test::journey::DemoApp demo;
    demo.signIn(true);
    // A fatal assertion inside signIn leaves only that helper, not this test, so the test has to
    // stop by itself before using a run that may not be ready.
    if (HasFatalFailure()) {
        return;
    }
    QMainWindow& window = demo.window;
    app::AppRun& run = *demo.run;
    platform::ProviderContainer& container = run.bootstrap()->container();
    ui::ScreenCommands* commands = container.read(app::screenCommandsProvider).get();
    QString walletId;
    for (const api::WalletSummary& row : test::runTask(container.read(data::apiProvider)->wallets())) {
        // Takes the first wallet that is not archived; once an id is set, later rows are ignored.
        if (!row.archived() && walletId.isEmpty()) {
            walletId = row.id();
        }
    }
    ASSERT_FALSE(walletId.isEmpty());
    platform::Router& router = container.read(app::routerProvider)->router();

    // Its own page: the statement while the range has entries, and Ctrl+Shift+N opens a new entry.
    router.push(app::AppRoutes::walletOf(walletId));
    ASSERT_TRUE(test::journey::waitForScreen(window, "wallet-detail"));
    auto* page =
        qobject_cast<wallet::WalletDetailScreen*>(test::journey::shownScreen(window, "wallet-detail"));
    ASSERT_NE(page, nullptr);
    // The page appears before its data does, so the view must be there before its entries are
    // read.
    ASSERT_TRUE(test::waitUntil([&] { return page->view() != nullptr; }));
    const bool hasEntries = !page->view()->filtered().isEmpty();
    // The commands are registered some time after the page shows, so both are polled together.
    // Export has to match hasEntries exactly: offered with entries in the range, refused when the
    // list is empty.
    ASSERT_TRUE(test::waitUntil([&] {
        return commands->canRun(ui::ScreenCommand::newWalletEntry) &&
               commands->canRun(ui::ScreenCommand::exportPdf) == hasEntries;
    }));
    // The key goes to the native window handle rather than to a widget, so it takes the route of a
    // real key press, including shortcut handling.
    QTest::keyClick(window.windowHandle(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(walletJourneySheetOpened(window));
    // The sheet opens over the page; the command must not navigate anywhere.
    EXPECT_EQ(router.location().path, app::AppRoutes::walletOf(walletId));

    // The wallet tab on a wide window: the chosen wallet in the pane offers the same.
    router.go(QString::fromLatin1(app::AppRoutes::kWallet));
    ASSERT_TRUE(test::journey::waitForScreen(window, "wallet"));
    auto* list = qobject_cast<wallet::WalletScreen*>(test::journey::shownScreen(window, "wallet"));
    ASSERT_NE(list, nullptr);
    // The list fills in asynchronously, so the card has to exist before it can be activated.
    ASSERT_TRUE(test::waitUntil([&] { return list->cardOf(walletId) != nullptr; }));
    list->cardOf(walletId)->activate();
    wallet::WalletDetailScreen* pane = nullptr;
    // The pane is searched for again on every poll and named after the wallet, so a pane of
    // another wallet cannot end the wait. Waiting for the command as well makes sure the pane has
    // taken over from the page left before.
    ASSERT_TRUE(test::waitUntil([&] {
        pane = list->findChild<wallet::WalletDetailScreen*>(QStringLiteral("pane-wallet-") + walletId);
        return pane && pane->isVisible() && pane->view() &&
               commands->canRun(ui::ScreenCommand::newWalletEntry);
    }));
    // Choosing a card on a wide window fills the pane and leaves the location at the list, unlike
    // the first half, where the wallet had its own address.
    EXPECT_EQ(router.location().path, QString::fromLatin1(app::AppRoutes::kWallet));
    // Compared with the pane's own entries, since the view read earlier belonged to the other
    // page.
    EXPECT_EQ(commands->canRun(ui::ScreenCommand::exportPdf), !pane->view()->filtered().isEmpty());
    QTest::keyClick(window.windowHandle(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(walletJourneySheetOpened(window));
    // The list stays: the pane carried the command out.
    EXPECT_EQ(router.location().path, QString::fromLatin1(app::AppRoutes::kWallet));
}
