// The receipts screen over a feed the test answers: the search pause, the page-loading loop,
// opening beside the list or on its own page, the card menu, the states and their pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "features/receipts/public/receipt_detail_screen.h"
#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/receipts_screen.h"
#include "features/receipts/public/thumb_cache.h"
#include "features/receipts/tests/test_images.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/dropzone/receipt_drop_target.h"
#include "platform/files/file_pickers.h"
#include "platform/files/receipt_clipboard.h"
#include "testing/run_task.h"
#include "testing/virtual_time.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/testing/screenshot.h"

using namespace tobrix;
using namespace tobrix::receipts;
using api::ReceiptCard;
using api::ReceiptsPage;

namespace {

// The catalogs load once per process through the function's static, and each call wraps the
// English one in a new translator. Expected texts below can therefore be compared literally,
// whatever language the machine runs in.
std::shared_ptr<const l10n::Translator> gridEnglish() {
    static const auto catalogs = l10n::BundledCatalogs::load();
    return std::make_shared<const l10n::Translator>(catalogs.value("en"), std::nullopt, false, "en");
}

QByteArray gridPicture() {
    return testimages::paperReceipt(180, 260);
}

// Answers every thumbnail with the same drawn receipt and fails every request for a full file, so
// the tiles get pictures without any network.
class GridPictures final : public ReceiptFileSource {
  public:
    QCoro::Task<api::ApiFile> original(QString) override {
        throw std::runtime_error("no full files here");
        // Unreachable, but it is what makes this function a coroutine. Without it the exception
        // would leave the call itself instead of being stored in the task and rethrown where the
        // task is awaited.
        co_return api::ApiFile();
    }
    QCoro::Task<QByteArray> thumb(QString) override { co_return gridPicture(); }
};

// The defaults describe a stored JPEG with an amount. hasThumb follows hasFile, so a card without
// a file has no thumbnail either. The fixed date is what the spoken-label test expects to read as
// Dec 15, 2026.
ReceiptCard gridCard(const QString& id, const QString& merchant = QStringLiteral("Café Luna"),
                     std::optional<QString> mime = QStringLiteral("image/jpeg"), bool hasFile = true,
                     std::optional<qint64> cents = 1480) {
    return ReceiptCard({.id = id,
                        .merchant = merchant,
                        .note = std::nullopt,
                        .amountCents = cents,
                        .currency = "EUR",
                        .date = "2026-12-15T10:00:00.000Z",
                        .fileMime = std::move(mime),
                        .hasFile = hasFile,
                        .hasThumb = hasFile,
                        .legacyImageUrl = std::nullopt});
}

// Ids run on from `from`: gridPage(4, 4, ...) holds r4 to r7. A count of 0 gives a page that has
// loaded but is empty, which the screen must tell apart from one that has not arrived.
ReceiptsPage gridPage(int from, int count, std::optional<QString> cursor) {
    QList<ReceiptCard> cards;
    for (int i = from; i < from + count; ++i) {
        cards.append(gridCard(QStringLiteral("r%1").arg(i)));
    }
    return ReceiptsPage({.items = cards, .nextCursor = std::move(cursor)});
}

// The state of a query that has answered. hasData is set even for an empty page, because that flag
// separates "nothing there" from "still loading" in the body rules.
data::QueryState<ReceiptsPage> gridLoaded(ReceiptsPage page) {
    data::QueryState<ReceiptsPage> state;
    state.status = data::QueryStatus::success;
    state.data = std::move(page);
    state.hasData = true;
    return state;
}

// A shown screen over feeds the test builds; pages after the first come from `pages`, 4 a time,
// ending after `lastPage`.
class ReceiptsScreenTest : public ::testing::Test {
  protected:
    ReceiptsScreenTest() : online_(true) {
        new l10n::StringsScope(gridEnglish(), &window_);
        layout_ = new QVBoxLayout(&window_);
        // Without margins the screen gets the full window size, so the size passed to open() is
        // the width its layout decides on.
        layout_->setContentsMargins(0, 0, 0, 0);
    }

    // Builds inputs that write every call into the fixture's lists. A test may replace or add
    // members before passing them to open(); the callbacks keep pointing at this fixture.
    ReceiptsScreenInputs inputs() {
        ReceiptsScreenInputs in;
        in.feedFor = [this](const QString& search) {
            searches_.append(search);
            // The loader serves the pages after the first; the first arrives when a test calls
            // build() on the feed. Until then the screen has no answer to show.
            auto feed = std::make_shared<ReceiptsFeedController>(
                search, [this](QString, QString cursor) -> QCoro::Task<ReceiptsPage> {
                    cursors_.append(cursor);
                    // Cursors are "p" and a page number. "p1" gives page 1, so cards r4 to r7 and
                    // the next cursor "p2". When the number reaches lastPage_ the cursor is empty
                    // and the loading ends.
                    const int page = cursor.mid(1).toInt();
                    co_return gridPage(
                        page * 4, 4,
                        page < lastPage_ ? std::optional(QStringLiteral("p%1").arg(page + 1)) : std::nullopt);
                });
            // Keeping the feed here lets a test answer it later through feeds_.last(), which is
            // the one for the latest search.
            feeds_.append(feed);
            return feed;
        };
        in.refresh = [this](QString search) {
            refreshed_.append(search);
            return core::ready();
        };
        in.views.online = &online_;
        in.views.versions = &versions_;
        in.views.receiptFiles = [this] { return std::static_pointer_cast<ReceiptFileSource>(pictures_); };
        in.openRoute = [this](const QString& id) { routes_.append(id); };
        // The search pause runs on virtual time, so it passes when a test calls advance() and not
        // while real time goes by.
        in.timers = &time_;
        return in;
    }

    // Adds a new screen to the shared window and makes it the current one. It does not remove an
    // earlier screen, so a test that opens several must delete each one first, or they would share
    // the layout and split the space.
    ReceiptsScreen* open(QSize size, ReceiptsScreenInputs in) {
        screen_ = new ReceiptsScreen(std::move(in), &window_);
        layout_->addWidget(screen_);
        window_.resize(size);
        window_.show();
        QCoreApplication::processEvents();
        return screen_;
    }

    // Runs the event queue a fixed number of rounds, since handling one event can post another. It
    // does not wait for real time to pass; a result that may take longer needs test::waitUntil.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    }

    QWidget window_;
    QVBoxLayout* layout_;
    ReceiptsScreen* screen_ = nullptr;
    platform::Watched<bool> online_;
    AttachmentVersions versions_;
    std::shared_ptr<GridPictures> pictures_ = std::make_shared<GridPictures>();
    test::VirtualTime time_;
    QStringList searches_;
    // One entry for each further page requested, so its size is the number of page loads.
    QStringList cursors_;
    QStringList refreshed_;
    QStringList routes_;
    QList<std::shared_ptr<ReceiptsFeedController>> feeds_;
    // Read at the moment a page is requested, so a test has to set it before the feed starts
    // loading.
    int lastPage_ = 20;
};

TEST(ReceiptGridRules, ColumnsAndHeights) {
    struct Case {
        int width;
        int columns;
        int tileWidth;
    };
    // The 220 acts as the widest a tile may be and 12 as the gap. At 221 one column would be too
    // wide, so there are two: (221 - 12) / 2 = 104, rounded down. At 1068, five columns share 1068
    // - 4 * 12 = 1020, which is 204 each. Width 0 still gives one column, so a grid that has no
    // size yet has no zero count to divide by.
    const Case cases[] = {
        {348, 2, 168},  // the list beside the pane
        {220, 1, 220}, {221, 2, 104}, {1068, 5, 204}, {1100, 5, 210}, {0, 1, 0},
    };
    for (const Case& c : cases) {
        const TileColumns got = tileColumns(c.width, 220, 12);
        EXPECT_EQ(got.columns, c.columns) << c.width;
        EXPECT_EQ(got.tileWidth, c.tileWidth) << c.width;
    }
    EXPECT_EQ(receiptTileHeight(1.0), 240);
    // Half as much scale again adds 56 and not the 120 that full proportion would give, so just a
    // part of the height follows the factor.
    EXPECT_EQ(receiptTileHeight(1.5), 296);
}

TEST(ReceiptGridRules, TheBodyUnderTheSearch) {
    // The argument order matters when reading the table: number of cards, first page present,
    // first page failed, a next page exists, next page loading, next page failed.
    const auto feed = [](int items, bool hasData, bool failed, bool next, bool loadingMore, bool moreFailed) {
        ReceiptsFeed f;
        for (int i = 0; i < items; ++i) {
            f.items.append(gridCard(QString::number(i)));
        }
        f.hasData = hasData;
        f.failed = failed;
        f.nextCursor = next ? std::optional<QString>(QStringLiteral("c")) : std::nullopt;
        f.loadingMore = loadingMore;
        f.loadMoreFailed = moreFailed;
        return f;
    };
    using B = ReceiptsBody;
    using M = ReceiptsMoreRow;
    using E = ReceiptsEmptyAction;
    struct Case {
        const char* name;
        ReceiptsFeed feed;
        QString search;
        bool canCreate;
        bool canScan;
        // Compared as a whole. Members a case leaves out keep their defaults, so {B::grid} also
        // demands that there is no further row and no empty action.
        ReceiptsBodyState want;
    };
    // The order of the decisions shows in the table. A failure wins over a search text, and a
    // search without hits offers no action even where creating is possible. With no search,
    // canCreate is the gate: a camera alone, as in "empty, no creation", gives no button.
    const Case cases[] = {
        {"first page on its way",
         feed(0, false, false, false, false, false),
         "",
         true,
         false,
         {B::skeletons}},
        {"first page failed", feed(0, false, true, false, false, false), "x", true, true, {B::error}},
        {"no match", feed(0, true, false, false, false, false), "x", true, true, {B::noResults}},
        {"empty, files only",
         feed(0, true, false, false, false, false),
         "",
         true,
         false,
         {B::empty, M::none, false, E::newReceipt}},
        {"empty, with a camera",
         feed(0, true, false, false, false, false),
         "",
         true,
         true,
         {B::empty, M::none, false, E::scan}},
        {"empty, no creation", feed(0, true, false, false, false, false), "", false, true, {B::empty}},
        {"last page", feed(3, true, false, false, false, false), "", true, false, {B::grid}},
        {"next page", feed(3, true, false, true, false, false), "", true, false, {B::grid, M::loadMore}},
        {"next page loading",
         feed(3, true, false, true, true, false),
         "",
         true,
         false,
         {B::grid, M::loadMore, true}},
        {"next page failed", feed(3, true, false, true, false, true), "", true, false, {B::grid, M::retry}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receiptsBodyState(c.feed, c.search, c.canCreate, c.canScan), c.want) << c.name;
    }
    // The next page is due within 0.4 of a viewport, once, and only while there is one.
    EXPECT_TRUE(receiptsLoadMoreDue(feed(3, true, false, true, false, false), 320, 800));
    // 0.4 * 800 = 320, and the bound itself still counts, so one pixel more is too far. The two
    // checks after it stand at distance 0, where only a load already running or a missing cursor
    // can hold the request back.
    EXPECT_FALSE(receiptsLoadMoreDue(feed(3, true, false, true, false, false), 321, 800));
    EXPECT_FALSE(receiptsLoadMoreDue(feed(3, true, false, true, true, false), 0, 800));
    EXPECT_FALSE(receiptsLoadMoreDue(feed(3, true, false, false, false, false), 0, 800));
    // Download only for a stored file, and neither it nor delete without the services.
    using R = ReceiptMenuEntry;
    // The order is the menu's order. The card menu test relies on it when it takes the first
    // action for open and the last one for delete.
    EXPECT_EQ(receiptMenuEntries(gridCard("a"), true), (QList<R>{R::open, R::download, R::remove}));
    EXPECT_EQ(receiptMenuEntries(gridCard("b", "x", std::nullopt, false), true),
              (QList<R>{R::open, R::remove}));
    EXPECT_EQ(receiptMenuEntries(gridCard("a"), false), QList<R>{R::open});
}

TEST(ReceiptGridRules, TheCardsSpokenLabel) {
    // The merchant is trimmed, the type is spoken for a PDF, and 1480 cents become €14.80. The
    // bare card shows the fallbacks: a blank merchant turns into the given word "Receipt", and a
    // missing type or amount is left out with its comma.
    const ReceiptCard pdf = gridCard("a", "  Stadtwerke ", QStringLiteral("application/pdf"));
    EXPECT_EQ(receiptCardLabel(pdf, "Receipt", "en"), "Stadtwerke, Dec 15, 2026, PDF, €14.80");
    const ReceiptCard bare = gridCard("b", " ", std::nullopt, false, std::nullopt);
    EXPECT_EQ(receiptCardLabel(bare, "Receipt", "en"), "Receipt, Dec 15, 2026");
}

TEST_F(ReceiptsScreenTest, SearchStartsAfterAPauseWithTheTrimmedText) {
    open(ui::shots::medium().size, inputs());
    // Opening asks for the feed of the empty search at once, without the pause. That first entry
    // is counted in all the later comparisons.
    ASSERT_EQ(searches_, QStringList({""}));

    screen_->typed("ca");
    // The second keystroke at 100 restarts the pause. With 249 more the clock stands at 349, well
    // past 250 from the first keystroke, yet nothing may have been searched; one more step
    // completes 250 since the last keystroke.
    time_.advance(100);
    screen_->typed("caf");
    time_.advance(249);
    EXPECT_EQ(screen_->search(), "");
    time_.advance(1);
    EXPECT_EQ(screen_->search(), "caf");
    EXPECT_EQ(searches_, QStringList({"", "caf"}));  // one search, for the three characters

    // Surrounding spaces and a submit of the same text keep the feed.
    screen_->typed("  caf ");
    // The trimmed text equals the current search, so neither the elapsed pause nor the submit may
    // ask for a new feed. A second feed for the same text would throw away the pages already
    // loaded.
    time_.advance(250);
    screen_->submitted("caf");
    EXPECT_EQ(searches_.size(), 2);

    // Enter searches at once and drops the pending pause.
    screen_->typed("caff");
    screen_->submitted("kiosk");
    // Runs well past the pause that "caff" started. Had the submit left that timer alive, it would
    // now replace "kiosk" and add a fourth search.
    time_.advance(500);
    EXPECT_EQ(screen_->search(), "kiosk");
    EXPECT_EQ(searches_, QStringList({"", "caf", "kiosk"}));

    // Clearing takes effect at once and empties the field too. No timer may remain, since a late
    // one could bring an old text back.
    screen_->clearSearch();
    EXPECT_EQ(screen_->search(), "");
    EXPECT_EQ(screen_->searchField()->text(), "");
    EXPECT_EQ(time_.pendingTimers(), 0);
}

TEST_F(ReceiptsScreenTest, AShortFirstPageIsFollowedByMorePagesUntilTheGridOutgrowsTheWindow) {
    open(ui::shots::medium().size, inputs());
    // Two cards cannot fill the window, so nobody could scroll to trigger the next page. The
    // screen has to ask for p1 and its followers by itself.
    feeds_.last()->build(gridLoaded(gridPage(0, 2, QStringLiteral("p1"))));
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        const ReceiptsFeed& feed = feeds_.last()->feed();
        const QScrollArea* scroll = screen_->scaffold()->scrollArea();
        const QScrollBar* bar = scroll->verticalScrollBar();
        // The opposite of the rule that makes a page due: nothing is loading, and more than 0.4 of
        // a viewport lies below the visible part. Once this holds, the screen has no reason to go
        // on by itself.
        return !feed.loadingMore && bar->maximum() - bar->value() > 0.4 * scroll->viewport()->height();
    }));
    settle();
    // Taken after a further settle, so a request wrongly sent after the loop should have ended is
    // counted as well.
    const int loaded = static_cast<int>(cursors_.size());
    EXPECT_GE(loaded, 2);
    EXPECT_LT(loaded, lastPage_);  // it stopped once there was enough to scroll
    // Two cards came with the first page and four with each further one; three further pages, for
    // example, make 14 tiles. A page appended twice or lost would break the sum.
    EXPECT_EQ(screen_->findChildren<ReceiptCardTile*>().size(), 2 + 4 * loaded);

    // Scrolling to the end asks for the next one.
    QScrollBar* bar = screen_->scaffold()->scrollArea()->verticalScrollBar();
    // At the maximum the remaining distance is 0, which is inside the threshold, so one more
    // cursor must be requested.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(test::waitUntil([&] { return static_cast<int>(cursors_.size()) > loaded; }));
}

TEST_F(ReceiptsScreenTest, TheLastPageEndsTheLoadingAndTheRow) {
    // Makes p1 the last page: its number 1 is not below lastPage_, so it comes without a cursor.
    // That leaves 2 + 4 = 6 tiles, one request, and no row for loading more.
    lastPage_ = 1;
    open(ui::shots::medium().size, inputs());
    feeds_.last()->build(gridLoaded(gridPage(0, 2, QStringLiteral("p1"))));
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return !feeds_.last()->feed().nextCursor;
    }));
    settle();
    EXPECT_EQ(cursors_, QStringList({"p1"}));
    EXPECT_EQ(screen_->findChildren<ReceiptCardTile*>().size(), 6);
    EXPECT_EQ(screen_->findChild<ui::LoadMoreRow*>("receipts-load-more"), nullptr);
}

TEST_F(ReceiptsScreenTest, ATapOpensBesideTheListOnWideWindowsAndTheOwnPageOtherwise) {
    struct Case {
        const char* name;
        QSize size;
        bool beside;
    };
    const Case cases[] = {{"compact", ui::shots::compact().size, false},
                          {"medium", ui::shots::medium().size, false},
                          {"wide", ui::shots::wide().size, true}};
    for (const Case& c : cases) {
        routes_.clear();
        QStringList panes;
        ReceiptsScreenInputs in = inputs();
        // Stands in for the receipt page and records which id a pane was built for. On the
        // narrower windows it must not be called at all.
        in.detailFor = [&panes](const QString& id, std::function<void()>) {
            panes.append(id);
            return new QWidget;
        };
        open(c.size, std::move(in));
        // No next cursor, so no automatic load can add tiles between the count and the tap. The
        // cards are r0, r1 and r2, and the second is tapped.
        feeds_.last()->build(gridLoaded(gridPage(0, 3, std::nullopt)));
        settle();
        const QList<ReceiptCardTile*> tiles = screen_->findChildren<ReceiptCardTile*>();
        ASSERT_EQ(tiles.size(), 3) << c.name;
        tiles[1]->appCard()->activate();
        settle();
        if (c.beside) {
            EXPECT_EQ(screen_->selectedId(), "r1") << c.name;
            EXPECT_TRUE(routes_.isEmpty()) << c.name;
            EXPECT_EQ(panes, QStringList({"r1"})) << c.name;
            ASSERT_NE(screen_->listDetail()->detail(), nullptr) << c.name;
            // The test's own widget has no name, so this one is given by the code that places the
            // pane. It carries the receipt's id, which shows that the pane belongs to the tapped
            // card.
            EXPECT_EQ(screen_->listDetail()->detail()->objectName(), "pane-receipt-r1") << c.name;
            // The selected card is outlined.
            const auto* selected = screen_->findChild<ReceiptCardTile*>("receipt-r1");
            ASSERT_NE(selected, nullptr) << c.name;
            EXPECT_TRUE(selected->isSelected()) << c.name;
            screen_->clearSelection();
            settle();
            EXPECT_EQ(screen_->listDetail()->detail(), nullptr) << c.name;
        } else {
            // The narrow path hands the id to the route and leaves the selection empty, so the
            // receipt does not open in two places.
            EXPECT_FALSE(screen_->selectedId().has_value()) << c.name;
            EXPECT_EQ(routes_, QStringList({"r1"})) << c.name;
            EXPECT_TRUE(panes.isEmpty()) << c.name;
        }
        // Needed before the next pass: detailFor holds a reference to this pass's `panes`, and the
        // next open() would put a second screen into the same layout.
        delete screen_;
    }
}

TEST_F(ReceiptsScreenTest, TheCardMenuOpenSaveAndDelete) {
    ReceiptsScreenInputs in = inputs();
    // Having the services at all is what brings download and delete into the menu; without them
    // the menu would hold open alone. Their callbacks can stay empty because this test does not
    // run either action.
    in.actions = ReceiptDetailServices{};
    open(ui::shots::wide().size, std::move(in));
    const l10n::Strings s = l10n::StringsScope::of(&window_);
    struct Case {
        const char* name;
        ReceiptCard card;
        bool online;
        QStringList labels;
        bool deleteEnabled;
    };
    // Offline does not shorten the menu. Delete stays listed but is disabled and states why, while
    // a card without a file loses the download entry altogether.
    const Case cases[] = {
        {"with a file", gridCard("r7"), true, {s.desktopOpen(), s.notesDownload(), s.commonDelete()}, true},
        {"without a file",
         gridCard("r8", "Kiosk", std::nullopt, false),
         true,
         {s.desktopOpen(), s.commonDelete()},
         true},
        {"offline", gridCard("r9"), false, {s.desktopOpen(), s.notesDownload(), s.commonDelete()}, false},
    };
    for (const Case& c : cases) {
        online_.set(c.online);
        const std::vector<ui::MenuAction> menu = screen_->menuFor(c.card);
        QStringList labels;
        for (const ui::MenuAction& action : menu) {
            labels.append(action.label);
        }
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(menu.back().enabled(), c.deleteEnabled) << c.name;
        EXPECT_TRUE(menu.back().destructive) << c.name;
        if (!c.deleteEnabled) {
            EXPECT_EQ(menu.back().disabledReason, s.commonNeedsInternet()) << c.name;
        }
    }
    online_.set(true);
    // Runs the first action, open. On this wide window it selects the card, although r7 was never
    // delivered by a feed: the menu works from the card it is given.
    test::runTask(screen_->menuFor(gridCard("r7"))[0].onSelected());
    EXPECT_EQ(screen_->selectedId(), "r7");
}

TEST_F(ReceiptsScreenTest, WhatShowsWithoutCards) {
    struct Case {
        const char* name;
        std::optional<data::QueryState<ReceiptsPage>> state;
        QString search;
        const char* shown;
    };
    data::QueryState<ReceiptsPage> failed;
    failed.status = data::QueryStatus::error;
    failed.error = std::make_exception_ptr(std::runtime_error("offline"));
    // An absent state means the feed is never answered, which is how the loading case keeps its
    // skeletons.
    const Case cases[] = {
        {"loading", std::nullopt, "", "receipts-skeletons"},
        {"failed", failed, "", "receipts-error"},
        {"none", gridLoaded(gridPage(0, 0, std::nullopt)), "", "receipts-empty"},
        {"no hits", gridLoaded(gridPage(0, 0, std::nullopt)), "zzz", "receipts-empty"},
    };
    for (const Case& c : cases) {
        open(ui::shots::medium().size, inputs());
        // The search has to come before the answer. Submitting makes the screen ask for a new
        // feed, and feeds_.last() must be the one for "zzz" when the empty page is delivered.
        if (!c.search.isEmpty()) {
            screen_->submitted(c.search);
        }
        if (c.state) {
            feeds_.last()->build(*c.state);
        }
        settle();
        EXPECT_NE(screen_->findChild<QWidget*>(c.shown), nullptr) << c.name;
        EXPECT_TRUE(screen_->findChildren<ReceiptCardTile*>().isEmpty()) << c.name;
        // Both empty cases share one object name, so the title tells a list with no receipts from
        // a search with no hits.
        if (c.search.isEmpty() && QString(c.shown) == "receipts-empty") {
            EXPECT_TRUE(screen_->findChild<ui::EmptyState*>()->titleLabel()->text() ==
                        l10n::StringsScope::of(&window_).notesEmptyApp())
                << c.name;
        }
        if (QString(c.shown) == "receipts-error") {
            // The retry button goes through the screen's refresh callback with the current search,
            // here the empty text.
            screen_->findChild<ui::ErrorState*>()->actionButton()->activate();
            EXPECT_EQ(refreshed_, QStringList({""})) << c.name;
        }
        delete screen_;
    }
}

// Pictures: the grid (image, PDF, no file, selected) beside the pane, and the states.
QWidget* gridShot(std::optional<data::QueryState<ReceiptsPage>> state, bool select) {
    // The screen is returned and outlives this call, yet it holds plain pointers to these objects.
    // Static storage keeps them valid for every picture; `kept` does the same for the feeds.
    static platform::Watched<bool> online(true);
    static AttachmentVersions versions;
    static auto pictures = std::make_shared<GridPictures>();
    static QList<std::shared_ptr<ReceiptsFeedController>> kept;
    ReceiptsScreenInputs in;
    in.feedFor = [state](const QString& search) {
        // A further page answers empty and without a cursor. If the grid asks for more because the
        // window is tall, the loading ends there and the picture keeps exactly the cards it was
        // given.
        auto feed = std::make_shared<ReceiptsFeedController>(
            search,
            [](QString, QString) -> QCoro::Task<ReceiptsPage> { co_return gridPage(0, 0, std::nullopt); });
        if (state) {
            feed->build(*state);
        }
        kept.append(feed);
        return feed;
    };
    in.views.online = &online;
    in.views.versions = &versions;
    in.views.receiptFiles = [] { return std::static_pointer_cast<ReceiptFileSource>(pictures); };
    in.creation = NewReceiptServices{};
    auto* screen = new ReceiptsScreen(std::move(in));
    if (select) {
        // Deferred until the event loop runs, so the selection happens after the caller has
        // received the screen. With the screen as context, the call is dropped if the screen is
        // destroyed first.
        QTimer::singleShot(0, screen, [screen] { screen->open("c1"); });
    }
    return screen;
}

namespace {

// A clipboard whose content the test sets.
class ScreenClipboard final : public platform::ReceiptClipboard {
  public:
    // Empty stands for a clipboard without a picture. It is read at each paste, so a test can
    // change it between two pastes.
    std::optional<platform::PickedImage> content;
    QCoro::Task<std::optional<platform::PickedImage>> readImage() override { co_return content; }
};

// Hands the picture on unchanged, so what reaches the sheet can be compared with what was on the
// clipboard. The parameter is taken by value because a coroutine keeps its own copy of such
// parameters.
QCoro::Task<std::optional<platform::PickedImage>> screenPrepared(platform::PickedImage image) {
    co_return image;
}

QCoro::Task<> screenSheetShown() {
    co_return;
}

}  // namespace

// The location's "new" flag opens the new-receipt menu once, like the header button; a pasted
// picture opens the sheet with it, an empty clipboard does nothing.
TEST_F(ReceiptsScreenTest, TheNewFlagTheButtonAndAPaste) {
    int flags = 1;
    QList<ReceiptSheetOpening> sheets;
    auto clipboard = std::make_shared<ScreenClipboard>();
    ReceiptsScreenInputs in = inputs();
    NewReceiptServices creation;
    creation.picker = std::make_shared<platform::DeviceReceiptPicker>();
    creation.prepare = [](QWidget*, platform::PickedImage image) { return screenPrepared(std::move(image)); };
    // A plain function that records the opening during the call and then returns a finished task
    // from a separate coroutine. The count is therefore right as soon as the sheet has been
    // requested.
    creation.showSheet = [&sheets](QWidget*, ReceiptSheetOpening opening) {
        sheets.append(opening);
        return screenSheetShown();
    };
    in.creation = creation;
    in.clipboard = clipboard;
    // True exactly once: the first call sees 1 and leaves 0, and each later call sees 0 or less.
    in.takeNewFlag = [&flags] { return flags-- > 0; };
    open(ui::shots::medium().size, std::move(in));
    // Counts sheets that are visible and not on their way out. A closing sheet can still be a
    // child of the window, so counting children alone would report menus that are already
    // dismissed.
    const auto menusShown = [this] {
        int shown = 0;
        for (ui::AdaptiveSheet* sheet : window_.findChildren<ui::AdaptiveSheet*>()) {
            shown += sheet->isVisible() && !sheet->isClosing() ? 1 : 0;
        }
        return shown;
    };
    // Nothing was pressed here; the flag alone has to open the menu once the screen is shown.
    ASSERT_TRUE(test::waitUntil([&] { return menusShown() == 1; }));
    EXPECT_EQ(window_.findChild<ui::AdaptiveSheet*>()->findChildren<ui::ActionRow*>().size(), 3);
    screen_->checkNewFlag();  // consumed: no second menu
    settle();
    EXPECT_EQ(menusShown(), 1);
    window_.findChild<ui::AdaptiveSheet*>()->closeNow(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return menusShown() == 0; }));

    auto* button = screen_->findChild<ui::HeaderIconButton*>("receipts-new");
    ASSERT_TRUE(button->pressEnabled());
    button->activate();
    ASSERT_TRUE(test::waitUntil([&] { return menusShown() == 1; }));
    // Closes every sheet found and not just the first, because the one from the flag may still be
    // among the window's children.
    for (ui::AdaptiveSheet* sheet : window_.findChildren<ui::AdaptiveSheet*>()) {
        sheet->closeNow(std::nullopt);
    }
    ASSERT_TRUE(test::waitUntil([&] { return menusShown() == 0; }));

    // The empty clipboard comes first, while no opening has been recorded. The absence of a sheet
    // cannot be waited for, so the queue is drained before the check.
    screen_->paste();
    settle();
    EXPECT_TRUE(sheets.isEmpty());
    clipboard->content = platform::PickedImage{testimages::paperReceipt(40, 60, "PNG"), "pasted.png"};
    screen_->paste();
    ASSERT_TRUE(test::waitUntil([&] { return sheets.size() == 1; }));
    EXPECT_EQ(sheets.first().image->name, "pasted.png");
    EXPECT_TRUE(screen_->dropTarget()->acceptDrops());
}

namespace {

// A picker that offers the camera, as on a phone; nothing is ever picked here.
class ScreenCameraPicker final : public platform::ReceiptPicker {
  public:
    // Offering the camera here is what turns the empty list's action from the new-receipt menu
    // into a scan.
    QList<platform::ReceiptSource> sources() const override {
        return {platform::ReceiptSource::camera, platform::ReceiptSource::file};
    }
    QCoro::Task<std::optional<platform::PickedImage>> pick(platform::ReceiptSource) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<platform::PickedPdf>> pickPdf() override { co_return std::nullopt; }
};

}  // namespace

// With a camera on offer the empty list starts a scan (its explainer first) instead of the menu.
TEST_F(ReceiptsScreenTest, AnEmptyListStartsAScanWhereThereIsACamera) {
    ReceiptsScreenInputs in = inputs();
    NewReceiptServices creation;
    creation.picker = std::make_shared<ScreenCameraPicker>();
    in.creation = creation;
    open(ui::shots::medium().size, std::move(in));
    // The empty page has to be delivered first; an unanswered feed would show skeletons, which
    // have no button.
    feeds_.last()->build(gridLoaded(gridPage(0, 0, std::nullopt)));
    settle();
    auto* empty = screen_->findChild<ui::EmptyState*>("receipts-empty");
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->actionButton(), nullptr);
    EXPECT_EQ(empty->actionButton()->accessibleName(), l10n::Strings(gridEnglish()).dashboardScanReceipt());
    empty->actionButton()->activate();
    ui::ConfirmDialog* explainer = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (explainer = window_.findChild<ui::ConfirmDialog*>()) != nullptr; }));
    // Declining must end the attempt. The loop after it checks that no sheet opens as a
    // substitute, ignoring those that are hidden or closing.
    explainer->answer(false);
    settle();
    for (ui::AdaptiveSheet* sheet : window_.findChildren<ui::AdaptiveSheet*>()) {
        EXPECT_FALSE(sheet->isVisible() && !sheet->isClosing());
    }
}

TEST(ReceiptsScreenShots, GridAndStates) {
    // One card for each look of a tile: an image, a PDF, no file, no file and no amount under a
    // long merchant name, and a name with an umlaut. The page's cursor adds the row for loading
    // more.
    const QList<ReceiptCard> cards{
        gridCard("c1"), gridCard("c2", "Stadtwerke", QStringLiteral("application/pdf"), true, 8950),
        gridCard("c3", "Corner kiosk", std::nullopt, false, 320),
        gridCard("c4", "A merchant with a rather long name", std::nullopt, false, std::nullopt),
        gridCard("c5", "Bäckerei Kuhn")};
    const auto page = gridLoaded(ReceiptsPage({.items = cards, .nextCursor = QStringLiteral("more")}));
    EXPECT_FALSE(ui::shots::renderMatrix("receipts", "screen-grid", [page] {
                     return gridShot(page, true);
                 }).isEmpty());
    data::QueryState<ReceiptsPage> failed;
    failed.status = data::QueryStatus::error;
    failed.error = std::make_exception_ptr(std::runtime_error("offline"));
    EXPECT_FALSE(ui::shots::renderMatrix("receipts", "screen-error", [failed] {
                     return gridShot(failed, false);
                 }).isEmpty());
    EXPECT_FALSE(ui::shots::renderMatrix("receipts", "screen-empty", [] {
                     return gridShot(gridLoaded(gridPage(0, 0, std::nullopt)), false);
                 }).isEmpty());
    EXPECT_FALSE(ui::shots::renderMatrix("receipts", "screen-loading", [] {
                     return gridShot(std::nullopt, false);
                 }).isEmpty());
    // A file dragged over the list shows where it goes.
    static QMimeData dragged;
    // Static, because the drag event holds just a pointer to the data and is sent later from a
    // timer. The nested lambdas can also name it without capturing it.
    dragged.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/Stadtwerke.pdf"))});
    EXPECT_FALSE(ui::shots::renderMatrix("receipts", "screen-drop", [page] {
                     QWidget* screen = gridShot(page, false);
                     // Waits for the event loop so that the target's rectangle is read after the
                     // builder has returned, not while the screen is still without its final size.
                     QTimer::singleShot(0, screen, [screen] {
                         if (auto* target = screen->findChild<platform::ReceiptDropTarget*>()) {
                             QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, &dragged,
                                                   Qt::LeftButton, Qt::NoModifier);
                             QApplication::sendEvent(target, &enter);
                         }
                     });
                     return screen;
                 }).isEmpty());
}

}  // namespace

namespace {

// A receipt page over a lookup that answers from the given first page and single-receipt state.
struct DetailRig {
    platform::Watched<data::QueryState<ReceiptsPage>> firstPage{data::QueryState<ReceiptsPage>{}};
    platform::Watched<data::QueryState<ReceiptCard>> byId{data::QueryState<ReceiptCard>{}};
    platform::Watched<bool> online{true};
    AttachmentVersions versions;
    std::shared_ptr<GridPictures> pictures = std::make_shared<GridPictures>();

    ReceiptDetailServices services() {
        ReceiptDetailServices s;
        s.views.online = &online;
        s.views.versions = &versions;
        s.views.receiptFiles = [this] { return std::static_pointer_cast<ReceiptFileSource>(pictures); };
        // Joins the page to the two watched states: one subscription for the first page, one for
        // the single receipt. A test drives the page by setting them. The lambdas point back into
        // this rig, so the rig has to outlive the pages built from it.
        s.lookup = [this](const QString& id, QObject* parent) {
            return std::make_unique<ReceiptLookup>(
                id,
                [this](QObject* context, std::function<void(const data::QueryState<ReceiptsPage>&)> on) {
                    return firstPage.value(context, std::move(on));
                },
                [this](QObject* context, std::function<void(const data::QueryState<ReceiptCard>&)> on) {
                    return byId.value(context, std::move(on));
                },
                parent);
        };
        return s;
    }
};

data::QueryState<ReceiptCard> failedById(const std::exception_ptr& error) {
    data::QueryState<ReceiptCard> state;
    state.status = data::QueryStatus::error;
    state.error = error;
    return state;
}

struct DetailCase {
    const char* name;
    // When set, the receipt is found among the cards of the first page. When absent, the page
    // depends on the answer in byId.
    std::optional<ReceiptCard> onFirstPage;
    std::optional<data::QueryState<ReceiptCard>> byId;
    ReceiptDetailScreen::Body body;
    const char* shown;
};

const std::vector<DetailCase>& detailCases() {
    // The cards use the id d1 because detailFor opens that receipt. A 404 from the API means the
    // receipt does not exist and gives the not-found body; another failure gives the error body.
    // The list is static, so references to its cases stay valid while pictures are built.
    static const std::vector<DetailCase> cases{
        {"image", gridCard("d1"), std::nullopt, ReceiptDetailScreen::Body::content, "receipt-content"},
        {"pdf", gridCard("d1", "Stadtwerke", QStringLiteral("application/pdf"), true, 8950), std::nullopt,
         ReceiptDetailScreen::Body::content, "receipt-file-card"},
        {"no file", gridCard("d1", "Corner kiosk", std::nullopt, false, 320), std::nullopt,
         ReceiptDetailScreen::Body::content, "receipt-no-file"},
        {"not found", std::nullopt,
         failedById(std::make_exception_ptr(api::ApiError(QStringLiteral("notFound"), 404))),
         ReceiptDetailScreen::Body::notFound, "receipt-not-found"},
        {"failed", std::nullopt, failedById(std::make_exception_ptr(std::runtime_error("offline"))),
         ReceiptDetailScreen::Body::error, "receipt-error"},
    };
    return cases;
}

ReceiptDetailScreen* detailFor(DetailRig& rig, const DetailCase& c, bool embedded) {
    // Another card is always there first, so d1 must be found by its id and not by its position.
    // In the cases without d1 the first page has loaded but does not contain it, which sends the
    // lookup to the second source.
    QList<ReceiptCard> items{gridCard("other")};
    if (c.onFirstPage) {
        items.append(*c.onFirstPage);
    }
    rig.firstPage.set(gridLoaded(ReceiptsPage({.items = items, .nextCursor = std::nullopt})));
    if (c.byId) {
        rig.byId.set(*c.byId);
    }
    return new ReceiptDetailScreen("d1", embedded, {}, rig.services());
}

}  // namespace

TEST(ReceiptDetailScreenTest, WhatThePageShowsForTheLookupsAnswer) {
    for (const DetailCase& c : detailCases()) {
        // Declared before the window so that it is destroyed after it: the page goes with the
        // window while the states it watches still exist.
        DetailRig rig;
        QWidget window;
        new l10n::StringsScope(gridEnglish(), &window);
        auto* layout = new QVBoxLayout(&window);
        ReceiptDetailScreen* page = detailFor(rig, c, false);
        layout->addWidget(page);
        window.resize(ui::shots::compact().size);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return page->body() == c.body; })) << c.name;
        EXPECT_NE(page->findChild<QWidget*>(c.shown), nullptr) << c.name;
        EXPECT_TRUE(page->scaffold()->showsBack()) << c.name;
        // Only a stored file can be opened or saved.
        const bool hasFile = c.onFirstPage && c.onFirstPage->hasFile();
        EXPECT_EQ(page->findChild<QWidget*>("receipt-open") != nullptr, hasFile) << c.name;
    }
    // The name is built from the id, not the merchant. Without a known type the ending falls back
    // to .jpg.
    EXPECT_EQ(receiptFileName(gridCard("x", "A", std::nullopt, false)), "receipt-x.jpg");
    EXPECT_EQ(receiptFileName(gridCard("y", "A", QStringLiteral("application/pdf"))), "receipt-y.pdf");
}

TEST(ReceiptsScreenShots, TheReceiptPage) {
    for (const DetailCase& c : detailCases()) {
        const QString name = QStringLiteral("detail-") + QString::fromLatin1(c.name).replace(' ', '-');
        EXPECT_FALSE(ui::shots::renderMatrix("receipts", name, [&c] {
                         // The page points into the rig after the builder has returned, so the rig
                         // cannot be a local. There is one static for all cases; calling the
                         // builder again replaces it, and the previous page must be gone by then.
                         static DetailRig* rig = nullptr;
                         delete rig;
                         rig = new DetailRig;
                         return detailFor(*rig, c, false);
                     }).isEmpty());
    }
}

TEST(ReceiptDetailScreenTest, DeleteCancelledConfirmedAndFailed) {
    struct Case {
        const char* name;
        bool confirm;
        bool fail;
        int removes;
        int leaves;
    };
    // The last two columns separate asking the service from leaving the page. A failed delete
    // counts as one request but no departure, so the receipt stays open.
    const Case cases[] = {
        {"cancelled", false, false, 0, 0},
        {"confirmed", true, false, 1, 1},
        {"failed", true, true, 1, 0},
    };
    for (const Case& c : cases) {
        DetailRig rig;
        QWidget window;
        new l10n::StringsScope(gridEnglish(), &window);
        new ui::ToastHost(&window);
        auto* layout = new QVBoxLayout(&window);
        int removes = 0;
        int leaves = 0;
        ReceiptDetailServices services = rig.services();
        const bool fail = c.fail;
        // The count goes up before the failure, so a rejected delete is still seen as sent. The
        // exception travels in the task and surfaces where the page awaits it.
        services.remove = [&removes, fail](QString) -> QCoro::Task<> {
            ++removes;
            if (fail) {
                throw api::ApiError(QStringLiteral("generic"), 500);
            }
            co_return;
        };
        rig.firstPage.set(gridLoaded(
            ReceiptsPage({.items = QList<ReceiptCard>{gridCard("d1")}, .nextCursor = std::nullopt})));
        auto* page = new ReceiptDetailScreen(
            "d1", true, [&leaves] { ++leaves; }, services);
        layout->addWidget(page);
        window.resize(ui::shots::compact().size);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return page->body() == ReceiptDetailScreen::Body::content; }))
            << c.name;
        // Started without waiting, because the task does not finish until its dialog is answered,
        // and this test has to give that answer itself.
        core::spawn(page->remove(), QStringLiteral("delete"));
        ui::ConfirmDialog* dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            for (auto* d : window.findChildren<ui::ConfirmDialog*>()) {
                if (!d->isClosing()) {
                    dialog = d;
                }
            }
            return dialog != nullptr;
        })) << c.name;
        dialog->answer(c.confirm);
        // A page that leaves after its delete keeps its spinner until it is gone.
        const bool stillDeleting = c.leaves > 0;
        // The result is dropped on purpose: on a timeout the three checks below show which of the
        // values is wrong, where a single failed wait would not.
        test::waitUntil(
            [&] { return removes == c.removes && leaves == c.leaves && page->deleting() == stillDeleting; });
        EXPECT_EQ(removes, c.removes) << c.name;
        EXPECT_EQ(leaves, c.leaves) << c.name;
        EXPECT_EQ(page->deleting(), stillDeleting) << c.name;
    }
}
