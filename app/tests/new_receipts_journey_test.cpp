// New receipts in the running application against the real stand-in server, as a new user would
// make them: one without a file while offline, sent once the connection is back; a PDF dropped
// on the receipts screen, uploaded, saved and opened beside the list; and that receipt deleted
// from the pane.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "api/src/tobrix_api.h"
#include "app/src/bootstrap.h"
#include "app/src/entry.h"
#include "app/src/routes/route_table.h"
#include "app/tests/journey_fixture.h"
#include "data/src/online/network_link.h"
#include "data/src/online/online_monitor.h"
#include "data/tests/server_account.h"
#include "features/offline/public/offline.h"
#include "features/receipts/public/receipt_detail_screen.h"
#include "features/receipts/public/receipt_sheet.h"
#include "features/receipts/public/receipts_screen.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/dropzone/receipt_drop_target.h"
#include "platform/providers/watched.h"
#include "platform/router/router.h"
#include "testing/run_task.h"
#include "testing/server_process.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using test::waitUntil;

namespace {

// The journey fixture's factory, with a network link the test can pull.
class PluggableFactory final : public app::ServiceFactory {
  public:
    // The test keeps its own pointer to the same link, so a later setUp() there reaches the
    // running application.
    PluggableFactory(platform::HostChannels& host, const QString& origin, QString folder,
                     std::shared_ptr<data::FakeNetworkLink> link)
        : ServiceFactory(host, origin), folder_(std::move(folder)), link_(std::move(link)) {}

    QCoro::Task<std::shared_ptr<platform::PreferencesStore>> loadPreferences() override {
        auto load = platform::JsonPreferencesStore::load(folder_ + "/preferences.json");
        std::shared_ptr<platform::PreferencesStore> store = co_await std::move(load);
        co_return store;
    }
    std::shared_ptr<platform::SecureStorage> createSecureStorage() override {
        return std::make_shared<platform::MemorySecureStorage>();
    }
    QCoro::Task<QString> databaseFile() override { co_return folder_ + "/tobrix.sqlite"; }
    // Being a coroutine, it needs the co_return even though there is nothing to do; the database
    // lies in the test's temporary folder.
    QCoro::Task<> excludeDatabaseFromBackup(QString) override { co_return; }
    std::shared_ptr<data::NetworkLink> networkLink() override { return link_; }
    // Answers from the same link as networkLink(), so the two signs of being online cannot
    // disagree. The configuration is ignored on purpose: the server keeps running while the link
    // is down, and a real request to it would still succeed. The function captures its own pointer
    // to the link and does not depend on the factory.
    data::Probe reachabilityProbe(const api::ApiConfig&) override {
        auto link = link_;
        return [link]() -> QCoro::Task<bool> {
            const bool up = co_await link->current();
            co_return up;
        };
    }
    QStringList osPreferredLocales() override { return {"en-US"}; }

  private:
    QString folder_;
    std::shared_ptr<data::FakeNetworkLink> link_;
};

QByteArray invoicePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter first and the writer after it, which completes the PDF
        // in the buffer. Returning from inside the block would hand out the bytes before the
        // document's end was written.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(300, 300), QStringLiteral("Stadtwerke, December"));
    }
    return bytes;
}

void keepShot(QMainWindow& window, const QString& name) {
    const QString folder = ui::shots::screenshotRoot() + QStringLiteral("/receipts");
    QDir().mkpath(folder);
    window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The newest shown, not yet closing, action sheet or receipt sheet.
ui::AdaptiveSheet* openSheet(QMainWindow& window) {
    ui::AdaptiveSheet* found = nullptr;
    waitUntil([&] {
        // The loop does not stop at the first match, so with several sheets open the last one in
        // child order wins. A sheet that is closing may still be visible and is passed over. If
        // none comes before the wait runs out the result is null, which callers must check.
        for (ui::AdaptiveSheet* sheet : window.findChildren<ui::AdaptiveSheet*>()) {
            if (sheet->isVisible() && !sheet->isClosing()) {
                found = sheet;
            }
        }
        return found != nullptr;
    });
    return found;
}

QStringList merchantsOn(const receipts::ReceiptsScreen* screen) {
    QStringList merchants;
    for (const receipts::ReceiptCardTile* tile : screen->findChildren<receipts::ReceiptCardTile*>()) {
        // A receipt without a merchant adds an empty string, so the list has one entry for each
        // tile and its size can be used as the number of receipts.
        merchants.append(tile->card().merchant().value_or(QString()));
    }
    return merchants;
}

}  // namespace

TEST(NewReceiptsJourneyTest, ANewUserAddsAReceiptOfflineDropsAPdfAndDeletesIt) {
    test::ServerProcess server;
    server.start();
    // Ana's own client talks to the server directly and not through the application's link. The
    // test can therefore see what the server holds even while the application is offline.
    auto ana = data::testsupport::signUp(server.origin(), QStringLiteral("Ana"));
    // Past the first-run setup, which has its own journey.
    test::runTask(ana->api->updatePreferences(api::onboardedOnly()));
    QTemporaryDir folder;
    test::journey::SilentHost host;
    auto link = std::make_shared<data::FakeNetworkLink>(true);
    QMainWindow window;
    window.resize(1280, 800);
    app::AppRun run(window, std::make_unique<PluggableFactory>(host, server.origin(), folder.path(), link));
    run.start();
    ASSERT_TRUE(test::journey::waitForScreen(window, "login"));
    test::journey::typeSignIn(window, "ana@example.org", "correct horse");
    ASSERT_TRUE(waitUntil([&] { return test::journey::shownScreen(window, "login") == nullptr; }));

    platform::ProviderContainer& container = run.bootstrap()->container();
    // A reference to the watched value, not a copy, so each later value() call sees the current
    // state.
    const platform::Watched<bool>& online = container.read(offline::isOnlineProvider)->value();
    ui::ToastController* toasts = container.read(offline::toastControllerProvider).get();
    // Gives an empty string while no toast is shown, so it can be polled at any moment.
    const auto toastText = [toasts] { return toasts->current() ? toasts->current()->text : QString(); };
    // Expected texts come from the window's own strings, so the comparisons follow the language
    // the application is shown in.
    const l10n::Strings s = l10n::StringsScope::of(&window);

    auto* destination = window.findChild<ui::Clickable*>("rail.receipts");
    ASSERT_NE(destination, nullptr);
    ASSERT_TRUE(waitUntil([&] { return destination->isVisible(); }));
    destination->activate();
    receipts::ReceiptsScreen* screen = nullptr;
    // The empty state has to be there as well as the screen, so every receipt seen later was made
    // by this test.
    ASSERT_TRUE(waitUntil([&] {
        screen = window.findChild<receipts::ReceiptsScreen*>();
        return screen && screen->isVisible() && screen->findChild<QWidget*>("receipts-empty");
    }));

    // Offline, a receipt without a file: the menu, then the sheet.
    link->setUp(false);
    // The application has to have noticed the lost link before the receipt is made; otherwise the
    // save could still take the online path.
    ASSERT_TRUE(waitUntil([&] { return !online.value(); }));
    screen->findChild<ui::Clickable*>("receipts-new")->activate();
    ui::AdaptiveSheet* menu = openSheet(window);
    ASSERT_NE(menu, nullptr);
    QList<ui::ActionRow*> rows = menu->findChildren<ui::ActionRow*>();
    // The rows are reached by position, so their number and the third one's label are checked
    // before it is activated.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(2)->action().label, s.notesAddWithoutFile());
    rows.at(2)->activate();
    receipts::ReceiptSheetBody* body = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (body = window.findChild<receipts::ReceiptSheetBody*>()) != nullptr; }));
    QTest::keyClicks(body->merchantField()->editor(), "Corner kiosk");
    // The comma is taken as the decimal mark: "3,20" is stored as 320 cents, which is checked once
    // the server has the receipt.
    QTest::keyClicks(body->amountField()->field()->editor(), "3,20");
    // The button belongs to the sheet around the body and not to the body, so the search starts
    // from the enclosing sheet.
    auto* save = ui::AdaptiveSheetScope::maybeOf(body)->findChild<ui::SubmitButton*>("receipt-save");
    ASSERT_TRUE(save->button()->isButtonActive());
    QTest::mouseClick(save->button(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return toastText() == s.pwaOfflineQueued(); }));
    // Besides showing that the save closed the sheet, this makes sure that the next search for a
    // receipt body cannot find the old one.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<receipts::ReceiptSheetBody*>() == nullptr; }));
    // Leaves time for a request that should not have been sent to reach the server, which must
    // still hold no receipt.
    QTest::qWait(300);
    EXPECT_TRUE(test::runTask(ana->api->receipts(QString())).items().isEmpty());

    // Back online it is sent, and shows once.
    link->setUp(true);
    // Comparing the whole list, not just looking for the name, means that a second tile for the
    // same receipt would not pass.
    ASSERT_TRUE(waitUntil([&] { return merchantsOn(screen) == QStringList({"Corner kiosk"}); }));
    // The row may show before the server has answered the queued request.
    QList<api::ReceiptCard> stored;
    ASSERT_TRUE(waitUntil(
        [&] {
            stored = test::runTask(ana->api->receipts(QString())).items();
            return !stored.isEmpty();
        },
        std::chrono::seconds(60)));
    // Exactly one stored receipt shows that the queued request was not carried out twice.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().amountCents(), 320);
    EXPECT_FALSE(stored.first().hasFile());
    // Read again now that the server has answered: the stored receipt must take the place of the
    // queued one on the screen, not join it.
    EXPECT_EQ(merchantsOn(screen), QStringList({"Corner kiosk"}));

    // A PDF dropped on the list: uploaded while the sheet is open, saved with a merchant.
    QTemporaryDir files;
    const QString path = files.filePath("Stadtwerke December.pdf");
    {
        // The block closes the file before the drop, so its content is written out by the time the
        // application reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(invoicePdf());
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    platform::ReceiptDropTarget* target = screen->dropTarget();
    {
        // The drop follows an accepted enter, as in a real drag. sendEvent() delivers at once, so
        // both events can live on the stack; they only point to the data, which has to outlive
        // them.
        QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(target->rect().center()), Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }
    ASSERT_TRUE(
        waitUntil([&] { return (body = window.findChild<receipts::ReceiptSheetBody*>()) != nullptr; }));
    EXPECT_EQ(body->form()->fileLabel(), QStringLiteral("Stadtwerke December.pdf"));
    save = ui::AdaptiveSheetScope::maybeOf(body)->findChild<ui::SubmitButton*>("receipt-save");
    // Waited for here, while the receipt without a file could be saved at once: the upload is
    // still running when the sheet appears.
    ASSERT_TRUE(waitUntil([&] { return save->button()->isButtonActive(); }));
    EXPECT_EQ(body->statusRow()->accessibleName(), "Stadtwerke December.pdf");
    QTest::keyClicks(body->merchantField()->editor(), "Stadtwerke");
    keepShot(window, QStringLiteral("app-receipt-sheet-pdf-wide"));
    QTest::mouseClick(save->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastText() == s.notesCreated(); }));
    ASSERT_TRUE(waitUntil([&] { return merchantsOn(screen).contains("Stadtwerke"); }));
    // The new receipt joins the earlier one, so two tiles are expected and no extra one for the
    // upload.
    EXPECT_EQ(merchantsOn(screen).size(), 2);

    // Opened beside the list: a PDF file card with its open and download buttons.
    receipts::ReceiptCardTile* pdfTile = nullptr;
    for (receipts::ReceiptCardTile* tile : screen->findChildren<receipts::ReceiptCardTile*>()) {
        if (tile->card().merchant() == QStringLiteral("Stadtwerke")) {
            pdfTile = tile;
        }
    }
    ASSERT_NE(pdfTile, nullptr);
    EXPECT_EQ(pdfTile->card().fileMime(), QStringLiteral("application/pdf"));
    // The id is copied before the tile is activated, so the steps after the opening do not need
    // the tile any more.
    const QString id = pdfTile->card().id();
    pdfTile->appCard()->activate();
    receipts::ReceiptDetailScreen* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The pane's object name carries the id, which proves that it shows this receipt and not
        // another. Its content must have loaded too, as the buttons are looked up next.
        pane = screen->findChild<receipts::ReceiptDetailScreen*>("pane-receipt-" + id);
        return pane && pane->isVisible() && pane->body() == receipts::ReceiptDetailScreen::Body::content;
    }));
    EXPECT_NE(pane->findChild<QWidget*>("receipt-file-card"), nullptr);
    EXPECT_NE(pane->findChild<QWidget*>("receipt-open"), nullptr);
    EXPECT_NE(pane->findChild<QWidget*>("receipt-download"), nullptr);
    QTest::qWait(500);
    keepShot(window, QStringLiteral("app-receipt-pdf-pane-wide"));

    // Deleting it from the pane empties the pane and the list loses it.
    auto* remove = pane->findChild<ui::AppButton*>("receipt-delete");
    ASSERT_NE(remove, nullptr);
    remove->activate();
    ui::ConfirmDialog* question = nullptr;
    // The delete button only raises the question; the receipt goes once it is answered with true.
    ASSERT_TRUE(waitUntil([&] { return (question = window.findChild<ui::ConfirmDialog*>()) != nullptr; }));
    question->answer(true);
    // The deletion is followed through each place that knew the receipt: the selection, the list,
    // the pane and, last, the server, where only the kiosk receipt may remain.
    ASSERT_TRUE(waitUntil([&] { return !screen->selectedId().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return merchantsOn(screen) == QStringList({"Corner kiosk"}); }));
    // Searched by type without a name, so a pane for any receipt would be found.
    EXPECT_EQ(screen->findChild<receipts::ReceiptDetailScreen*>(), nullptr);
    EXPECT_EQ(test::runTask(ana->api->receipts(QString())).items().size(), 1);

    // A link to "/receipts?new=1" opens the new-receipt menu once and drops the flag.
    platform::Router& router = container.read(app::routerProvider)->router();
    router.go(QStringLiteral("/receipts?new=1"));
    menu = openSheet(window);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->findChildren<ui::ActionRow*>().size(), 3);
    // With the flag gone from the location, coming back to it does not ask for the menu again.
    EXPECT_FALSE(router.location().queryValue(QStringLiteral("new")).has_value());
    // Closes the menu without a choice, so no receipt is begun as the test ends.
    menu->closeNow(std::nullopt);
}
