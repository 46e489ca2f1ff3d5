// The receipt section as the running application wires it, against the stand-in server's demo
// data: signed in as the demo account, the latest trip dinner shows its receipt.

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "api/src/tobrix_api.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/service_factory.h"
#include "app/tests/journey_fixture.h"
#include "data/src/online/network_link.h"
#include "data/src/providers.h"
#include "features/receipts/public/receipt_detail_screen.h"
#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/receipt_section.h"
#include "features/receipts/public/receipt_views.h"
#include "features/receipts/public/receipts_screen.h"
#include "platform/channel/method_channel.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;

namespace {

using ReceiptJourneyHost = test::journey::SilentHost;
using ReceiptJourneyFactory = test::journey::JourneyFactory;
// A pointer to the shared helper, which gives the named screen, or null while it is not shown.
constexpr auto receiptJourneyScreen = &test::journey::shownScreen;

// The demo expense that carries a receipt.
QString dinnerWithReceipt(api::TobrixApi& api) {
    // Walks the activity of each group with the demo trip's name and asks for the details of one
    // expense after another until one has a file. That is one request per expense, and the first
    // match in the activity's order wins.
    for (const api::GroupSummary& group : test::runTask(api.groups())) {
        if (group.name() != QLatin1String("Lisbon trip")) {
            continue;
        }
        const api::GroupDetail detail = test::runTask(api.groupDetail(group.id()));
        for (const api::GroupActivity& item : detail.activity()) {
            // The kind is tested first, so the id of another sort of activity is never used to ask
            // for an expense.
            if (item.kind() == QLatin1String("expense") &&
                test::runTask(api.expenseDetail(item.id())).attachment().hasFile()) {
                return item.id();
            }
        }
    }
    // Empty means that no such expense was found; the caller has to check for it.
    return QString();
}

// Starts the app against a demo server and signs in as the demo account.
void signInAsDemo(test::ServerProcess& server, QMainWindow& window, app::AppRun& run) {
    // The server prints the demo password when it starts, and the pattern takes everything up to
    // the next white space. Without a match the capture is empty, which the assertion below
    // catches.
    const QString password = QRegularExpression(QStringLiteral("demo sign-in: demo@tobrix.test / (\\S+)"))
                                 .match(server.startOutput())
                                 .captured(1);
    // A failed assertion leaves only this helper, not the test that called it, so the caller has
    // to check HasFatalFailure() before going on.
    ASSERT_FALSE(password.isEmpty());
    run.start();
    ASSERT_TRUE(test::waitUntil([&] { return receiptJourneyScreen(window, "login") != nullptr; }));
    QWidget* login = receiptJourneyScreen(window, "login");
    QTest::keyClicks(login->findChild<ui::AppTextField*>("login-email")->editor(), "demo@tobrix.test");
    auto* field = login->findChild<ui::AppTextField*>("login-password");
    QTest::keyClicks(field->editor(), password);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    // The login screen going away is taken as the sign that the sign-in worked.
    ASSERT_TRUE(test::waitUntil([&] { return receiptJourneyScreen(window, "login") == nullptr; }));
}

// The pictures are for people to look at: the result of saving is not checked, so a failed save
// does not fail a test.
void keepWindowShot(QMainWindow& window, const QString& name) {
    const QString folder = ui::shots::screenshotRoot() + QStringLiteral("/receipts");
    QDir().mkpath(folder);
    window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace

TEST(ReceiptsScreenJourneyTest, TheShellsReceiptsDestinationListsTheDemoReceiptsAndOpensOneBeside) {
    test::ServerProcess server;
    server.start({"--demo"});
    QTemporaryDir folder;
    ReceiptJourneyHost host;
    QMainWindow window;
    window.resize(1280, 800);
    app::AppRun run(window, std::make_unique<ReceiptJourneyFactory>(host, server.origin(), folder.path()));
    signInAsDemo(server, window, run);
    // Without this the test would go on against a window that is still signed out, and report
    // failures far from their cause.
    if (HasFatalFailure()) {
        return;
    }

    // The rail's receipts destination, as a user would.
    auto* destination = window.findChild<ui::Clickable*>("rail.receipts");
    ASSERT_NE(destination, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return destination->isVisible(); }));
    destination->activate();
    // Set inside the wait's condition, which captures it by reference, and used for the rest of
    // the test once the wait succeeds.
    receipts::ReceiptsScreen* screen = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        screen = window.findChild<receipts::ReceiptsScreen*>();
        return screen && screen->isVisible();
    }));
    // The first page, then more pages until the grid outgrows the window.
    ASSERT_TRUE(
        test::waitUntil([&] { return screen->findChildren<receipts::ReceiptCardTile*>().size() >= 20; }));
    ASSERT_TRUE(test::waitUntil([&] { return !screen->feedController()->feed().loadingMore; }));
    {
        // A set drops repeated ids, so equal sizes prove that no receipt is listed twice across
        // the loaded pages. The block keeps these tile pointers from being used after the wait
        // below, when the grid may have been rebuilt.
        const QList<receipts::ReceiptCardTile*> listed = screen->findChildren<receipts::ReceiptCardTile*>();
        QSet<QString> ids;
        for (const receipts::ReceiptCardTile* tile : listed) {
            ids.insert(tile->card().id());
        }
        EXPECT_EQ(ids.size(), listed.size());
    }
    QTest::qWait(1500);  // thumbnails
    keepWindowShot(window, QStringLiteral("app-receipts-wide"));
    // Read after the wait: a page that arrived meanwhile builds the grid's tiles again.
    ASSERT_TRUE(test::waitUntil([&] { return !screen->feedController()->feed().loadingMore; }));
    const QList<receipts::ReceiptCardTile*> tiles = screen->findChildren<receipts::ReceiptCardTile*>();

    QString merchant;
    for (const receipts::ReceiptCardTile* tile : tiles) {
        const QString name = tile->card().merchant().value_or(QString());
        // The name is typed key by key later, so only plain ASCII will do: an "é" is 233, not
        // below 128, and rules a name out. An empty name would pass this test, hence the separate
        // check for it.
        const bool typable = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 128; });
        if (!name.isEmpty() && typable) {
            merchant = name;
            break;
        }
    }
    ASSERT_FALSE(merchant.isEmpty());
    // Kept as a number because the search replaces the tiles; the narrowed list is measured
    // against it.
    const int shownBefore = static_cast<int>(tiles.size());

    // A tap on a wide window selects the receipt beside the list.
    const QString first = tiles.first()->card().id();
    tiles.first()->appCard()->activate();
    ASSERT_TRUE(test::waitUntil([&] { return screen->selectedId() == first; }));
    EXPECT_TRUE(screen->listDetail()->showsDetailPane());
    receipts::ReceiptDetailScreen* pane = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // The pane's object name carries the receipt's id, so a pane for another receipt does not
        // satisfy the wait. The body must also have reached its content, not just be visible.
        pane = screen->findChild<receipts::ReceiptDetailScreen*>("pane-receipt-" + first);
        return pane && pane->isVisible() && pane->body() == receipts::ReceiptDetailScreen::Body::content;
    }));
    // Beside the list there is nothing to go back to; the narrow window below expects the
    // opposite.
    EXPECT_FALSE(pane->scaffold()->showsBack());
    QTest::qWait(1500);  // the full picture
    keepWindowShot(window, QStringLiteral("app-receipt-pane-wide"));

    // A search for a merchant narrows the list after the pause.
    {
        QTest::keyClicks(screen->searchField()->editor(), merchant);
        // The search value follows the typing with a delay, so it is awaited before the grid is
        // looked at.
        ASSERT_TRUE(test::waitUntil([&] { return screen->search() == merchant; }));
        ASSERT_TRUE(test::waitUntil([&] {
            const QList<receipts::ReceiptCardTile*> found =
                screen->findChildren<receipts::ReceiptCardTile*>();
            // Both halves matter: an empty grid while results are loading does not count, and
            // neither does the old, still unfiltered one.
            return !found.isEmpty() && found.size() < shownBefore;
        }));
        for (const receipts::ReceiptCardTile* tile : screen->findChildren<receipts::ReceiptCardTile*>()) {
            // A hit may come from the merchant or from the note, in any letter case. A missing
            // field is read as an empty string, which cannot contain the merchant's name.
            EXPECT_TRUE(tile->card().merchant().value_or(QString()).contains(merchant, Qt::CaseInsensitive) ||
                        tile->card().note().value_or(QString()).contains(merchant, Qt::CaseInsensitive))
                << tile->card().id().toStdString();
        }
    }

    // From here on the window is too narrow for the list and a pane side by side, so the same tap
    // must lead to a page of its own.
    window.resize(390, 720);
    screen->clearSearch();
    QTest::qWait(1500);
    keepWindowShot(window, QStringLiteral("app-receipts-compact"));

    // On a narrow window a tap opens the receipt's own page, with a way back.
    receipts::ReceiptCardTile* second = screen->findChildren<receipts::ReceiptCardTile*>().value(1);
    ASSERT_NE(second, nullptr);
    second->appCard()->activate();
    receipts::ReceiptDetailScreen* page = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // The cast gives null while no such screen is shown, so the wait simply goes on until the
        // page is there and has its content.
        page = qobject_cast<receipts::ReceiptDetailScreen*>(receiptJourneyScreen(window, "receipt-detail"));
        return page && page->body() == receipts::ReceiptDetailScreen::Body::content;
    }));
    EXPECT_TRUE(page->scaffold()->showsBack());
    QTest::qWait(1500);
    keepWindowShot(window, QStringLiteral("app-receipt-detail-compact"));
}

// Signs in with its own steps instead of the helper, so a failed assertion ends the test directly.
TEST(ReceiptSectionJourneyTest, TheDemoDinnerShowsItsReceipt) {
    test::ServerProcess server;
    server.start({"--demo"});
    const QString password = QRegularExpression(QStringLiteral("demo sign-in: demo@tobrix.test / (\\S+)"))
                                 .match(server.startOutput())
                                 .captured(1);
    ASSERT_FALSE(password.isEmpty());

    QTemporaryDir folder;
    ReceiptJourneyHost host;
    QMainWindow window;
    window.resize(1280, 800);
    app::AppRun run(window, std::make_unique<ReceiptJourneyFactory>(host, server.origin(), folder.path()));
    run.start();
    ASSERT_TRUE(test::waitUntil([&] { return receiptJourneyScreen(window, "login") != nullptr; }));
    QWidget* login = receiptJourneyScreen(window, "login");
    QTest::keyClicks(login->findChild<ui::AppTextField*>("login-email")->editor(), "demo@tobrix.test");
    auto* field = login->findChild<ui::AppTextField*>("login-password");
    QTest::keyClicks(field->editor(), password);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return receiptJourneyScreen(window, "login") == nullptr; }));

    // The container the running window uses, read after the sign-in, so the requests below are
    // made as the demo account.
    platform::ProviderContainer& container = run.bootstrap()->container();
    const QString dinner = dinnerWithReceipt(*container.read(data::apiProvider));
    ASSERT_FALSE(dinner.isEmpty());

    // The expense sheet's edit row over the application's own services.
    QWidget page(&window, Qt::Window);
    auto* layout = new QVBoxLayout(&page);
    receipts::ReceiptRowForm form;
    // Naming an existing expense makes the row show that expense's stored receipt.
    form.editedExpenseId = dinner;
    QWidget* row =
        receipts::buildExpenseReceiptRow(&page, receipts::ReceiptSectionServices::from(container), form);
    layout->addWidget(row);
    page.resize(420, 400);
    page.show();
    receipts::ReceiptSection* section = nullptr;
    // The section may be added to the row some time after the row is built, so it is looked up
    // until it appears; the assignment inside the condition keeps it.
    ASSERT_TRUE(
        test::waitUntil([&] { return (section = row->findChild<receipts::ReceiptSection*>()) != nullptr; }));
    EXPECT_EQ(section->objectName(), QStringLiteral("receipt-expense/") + dinner);
    // Fatal, because the cast below relies on the body being an attachment.
    ASSERT_EQ(section->body(), receipts::ReceiptSection::Body::attachment);
    auto* image = qobject_cast<receipts::AttachmentImage*>(section->bodyWidget());
    ASSERT_NE(image, nullptr);
    // Waits for the state to say full and for the canvas to really hold a picture, since the size
    // is read from it next.
    ASSERT_TRUE(test::waitUntil([&] {
        return image->showing() == receipts::PictureState::Show::full && image->canvas()->hasPicture();
    }));
    // The size of the full picture, so a thumbnail left on the canvas would fail here.
    EXPECT_EQ(image->canvas()->picture().size(), QSize(900, 1400));
    // The thumbnail is still held once the full picture is shown.
    EXPECT_TRUE(image->model().state().value().thumb.has_value());
    // A section that already has a receipt still takes a pasted or dropped one.
    EXPECT_TRUE(section->handlesPaste());
    EXPECT_TRUE(section->acceptsDrops());

    // The receipts feed and the lookup over the same services: one feed per search while held.
    {
        // Holding this pointer keeps the feed alive for the whole block. The empty string is the
        // search, which means all receipts.
        std::shared_ptr<receipts::ReceiptsFeedController> feed =
            container.read(receipts::receiptsFeedProvider, QString());
        // A second read with the same search must return the same controller, not a new feed.
        EXPECT_EQ(container.read(receipts::receiptsFeedProvider, QString()).get(), feed.get());
        ASSERT_TRUE(test::waitUntil([&] { return feed->feed().hasData; }));
        // Loads page after page until no cursor is left. The check inside stops the test at the
        // first page that fails, instead of asking again for as long as the cursor remains.
        while (feed->feed().nextCursor) {
            test::runTask(feed->loadMore());
            ASSERT_FALSE(feed->feed().loadMoreFailed);
        }
        EXPECT_EQ(feed->feed().items.size(), 35);
        test::runTask(receipts::refreshReceipts(container, QString()));
        EXPECT_EQ(feed->feed().items.size(), 35);  // an equal first page keeps the later ones

        const api::ReceiptCard first = feed->feed().items.first();
        const std::unique_ptr<receipts::ReceiptLookup> lookup =
            receipts::lookupReceipt(container, first.id());
        ASSERT_TRUE(
            test::waitUntil([&] { return lookup->result().value() && lookup->result().value()->card; }));
        EXPECT_EQ(*lookup->result().value()->card, first);
        // The receipt is already in the loaded feed, so the lookup has no need to ask for it by
        // id.
        EXPECT_FALSE(lookup->fetchesById());
    }
    // The feed and the lookup were released at the end of the block above, and nothing else may
    // keep a feed alive.
    EXPECT_EQ(container.liveCount(receipts::receiptsFeedProvider), 0);
}
