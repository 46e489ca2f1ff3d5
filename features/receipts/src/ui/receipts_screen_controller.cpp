// The receipts screen's intents: the search, opening a receipt, the card menus, the next page,
// and new receipts from the button, the "new" flag, a drop and a paste.

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/receipts_screen.h"
#include "features/receipts/public/receipts_screen_state.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/files/file_pickers.h"
#include "platform/files/receipt_clipboard.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/window_class.h"

namespace tobrix::receipts {

// The lambdas keep a bare pointer to the container, so the container must outlive the inputs and
// the screen that holds them. openRoute and takeNewFlag are not filled in here; the screen tests
// both before it calls them.
ReceiptsScreenInputs receiptsScreenInputs(platform::ProviderContainer& container) {
    ReceiptsScreenInputs inputs;
    platform::ProviderContainer* place = &container;
    inputs.feedFor = [place](const QString& search) { return place->read(receiptsFeedProvider, search); };
    inputs.refresh = [place](QString search) { return refreshReceipts(*place, search); };
    inputs.views = ReceiptViewServices::from(container);
    inputs.actions = ReceiptDetailServices::from(container);
    inputs.creation = NewReceiptServices::from(container);
    inputs.clipboard = container.read(platform::receiptClipboardProvider);
    return inputs;
}

namespace {

// Callers pass QPointer::data() after a wait, which is null once the widget is gone, so a null
// place ends quietly here.
void tellGeneric(QWidget* place) {
    if (place) {
        ui::Toast::show(place, l10n::StringsScope::of(place).errorsGeneric(), ui::ToastKind::error);
    }
}

ReceiptSheetOpening droppedPdf(QByteArray bytes, QString name) {
    ReceiptSheetOpening opening;
    opening.pdf = platform::PickedPdf{std::move(bytes), std::move(name)};
    return opening;
}

platform::PickedImage droppedPicture(QByteArray bytes, QString name) {
    return platform::PickedImage{std::move(bytes), std::move(name)};
}

ReceiptSheetOpening droppedImage(platform::PickedImage image) {
    ReceiptSheetOpening opening;
    opening.image = std::move(image);
    return opening;
}

// Runs in three waits: read the clipboard, prepare the picture, show the sheet. The widget may be
// deleted during a wait, so place is tested again before it is next used. The clipboard comes as a
// shared pointer by value, which keeps it alive while the coroutine is suspended.
QCoro::Task<> openPastedImage(QPointer<QWidget> place, NewReceiptServices services,
                              std::shared_ptr<platform::ReceiptClipboard> clipboard) {
    auto reading = clipboard->readImage();
    std::optional<platform::PickedImage> image = co_await std::move(reading);
    // An empty clipboard is no error: the paste ends without a toast, just as when the screen is
    // gone or a service is unset.
    if (!image || place.isNull() || !services.prepare || !services.showSheet) {
        co_return;
    }
    auto preparing = services.prepare(place.data(), std::move(*image));
    std::optional<platform::PickedImage> ready = co_await std::move(preparing);
    if (!ready || place.isNull()) {
        co_return;
    }
    auto showing = services.showSheet(place.data(), droppedImage(std::move(*ready)));
    co_await std::move(showing);
}

// A coroutine of its own: the menu entry that starts it may be gone before it ends.
QCoro::Task<> deleteFromMenu(QPointer<ReceiptsScreen> screen, ReceiptDetailServices actions,
                             api::ReceiptCard card) {
    if (!screen) {
        co_return;
    }
    auto run = deleteReceipt(screen, actions, card);
    const bool removed = co_await std::move(run);
    // Another receipt may have been opened while the delete ran. If card a is removed while b is
    // selected, the ids differ and the pane for b stays.
    if (removed && screen && screen->selectedId() == card.id()) {
        screen->clearSelection();
    }
}

}  // namespace

// Uses one file of the drop, reads it, then splits by kind: a PDF goes straight to the sheet, a
// picture goes through prepare first. No usable file and a failed read both end in the generic
// toast.
QCoro::Task<> handleDroppedReceipt(QWidget* context, NewReceiptServices services,
                                   QList<platform::DroppedFile> files) {
    const QPointer<QWidget> place(context);
    const std::optional<platform::DroppedFile> file = firstReceiptFile(files);
    if (!file) {
        tellGeneric(place.data());
        co_return;
    }
    QByteArray bytes;
    // The catch block only notes the failure, so the test for a deleted widget comes first, for
    // the toast as well as for the sheet.
    bool read = true;
    try {
        auto reading = file->read();
        bytes = co_await std::move(reading);
    } catch (...) {
        read = false;
    }
    if (place.isNull()) {
        co_return;
    }
    if (!read) {
        tellGeneric(place.data());
        co_return;
    }
    if (!services.showSheet) {
        co_return;
    }
    // The file name decides the kind here, not the bytes. This branch must return, or the bytes
    // already moved out would be used again below.
    if (isPdfName(file->name)) {
        auto showing = services.showSheet(place.data(), droppedPdf(std::move(bytes), file->name));
        co_await std::move(showing);
        co_return;
    }
    if (!services.prepare) {
        co_return;
    }
    auto preparing = services.prepare(place.data(), droppedPicture(std::move(bytes), file->name));
    std::optional<platform::PickedImage> image = co_await std::move(preparing);
    // An empty result ends the drop without a toast from here; prepareReceiptImage, for one, has
    // already told the user when it returns nothing.
    if (!image || place.isNull()) {
        co_return;
    }
    auto showing = services.showSheet(place.data(), droppedImage(std::move(*image)));
    co_await std::move(showing);
}

void ReceiptsScreen::newReceipt() {
    if (inputs_.creation) {
        core::spawn(startNewReceipt(this, *inputs_.creation), QStringLiteral("new receipt"));
    }
}

// The file list is moved into the coroutine, which holds it across its waits after this method has
// returned.
void ReceiptsScreen::dropped(QList<platform::DroppedFile> files) {
    if (inputs_.creation) {
        core::spawn(handleDroppedReceipt(this, *inputs_.creation, std::move(files)),
                    QStringLiteral("dropped receipt"));
    }
}

void ReceiptsScreen::paste() {
    if (inputs_.creation && inputs_.clipboard) {
        core::spawn(openPastedImage(QPointer<QWidget>(this), *inputs_.creation, inputs_.clipboard),
                    QStringLiteral("pasted receipt"));
    }
}

// The flag function is asked once per call, and an unset one counts as no flag.
void ReceiptsScreen::checkNewFlag() {
    if (inputs_.takeNewFlag && inputs_.takeNewFlag()) {
        newReceipt();
    }
}

// Drops the old subscription before it swaps the feed, so a feed for the previous search can no
// longer trigger render(). It does not draw by itself: setSearch() calls render() right after it.
void ReceiptsScreen::watchFeed() {
    feedWatch_.reset();
    feed_ = inputs_.feedFor ? inputs_.feedFor(search_) : nullptr;
    if (!feed_) {
        return;
    }
    feedWatch_ = feed_->feedWatch().changes(this, [this](const ReceiptsFeed&) { render(); });
}

void ReceiptsScreen::setSearch(const QString& text) {
    // Compares trimmed text, so going from "tea" to "tea " keeps the feed and its loaded pages.
    const QString next = text.trimmed();
    if (next == search_) {
        return;
    }
    search_ = next;
    watchFeed();
    render();
}

// Each keystroke replaces the pending timer. Typing "t", "te" and "tea" within the delay leads to
// one search, for "tea".
void ReceiptsScreen::typed(const QString& value) {
    debounce_.reset();
    QPointer<ReceiptsScreen> self(this);
    debounce_ = inputs_.timers->start(kSearchDebounceMs, [self, value] {
        if (!self) {
            return;
        }
        self->debounce_.reset();
        self->setSearch(value);
    });
}

// The pending timer goes first; otherwise it would fire later and put the search back to what was
// typed before.
void ReceiptsScreen::submitted(const QString& value) {
    debounce_.reset();
    setSearch(value);
}

// Sets the search directly instead of waiting for the timer. If emptying the field is also
// reported as typing, the later setSearch() finds the same empty text and returns.
void ReceiptsScreen::clearSearch() {
    debounce_.reset();
    if (searchField_ && !searchField_->text().isEmpty()) {
        searchField_->setText(QString());
    }
    setSearch(QString());
}

// On expanded and large windows the receipt opens in the pane beside the grid; on the other
// classes it becomes a route and selectedId_ is left alone.
void ReceiptsScreen::open(const QString& id) {
    const ui::WindowClass c = ui::windowClassOf(this);
    if (c == ui::WindowClass::expanded || c == ui::WindowClass::large) {
        selectedId_ = id;
        // The grid stays as it is (its place, its scroll): only the marks and the pane change.
        for (auto* tile : findChildren<ReceiptCardTile*>()) {
            tile->setSelected(tile->card().id() == id);
        }
        // The id is already stored, but the pane can be drawn only once the scaffold exists and a
        // strings scope is found above this widget.
        if (scaffold_ && l10n::StringsScope::find(this)) {
            renderPane();
        }
        return;
    }
    if (inputs_.openRoute) {
        inputs_.openRoute(id);
    }
}

// The selection is empty at once, while the redraw waits for the event loop. With this as the
// timer's context, Qt skips the call if the screen is destroyed first.
void ReceiptsScreen::clearSelection() {
    selectedId_.reset();
    // The pane may be the one asking: it goes once its own event is over.
    QTimer::singleShot(0, this, [this] { render(); });
}

// The actions hold a QPointer and copies of the id or card, so an open menu depends neither on the
// card passed in nor on the screen still being there.
std::vector<ui::MenuAction> ReceiptsScreen::menuFor(const api::ReceiptCard& card) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    std::vector<ui::MenuAction> menu;
    QPointer<ReceiptsScreen> self(this);
    const QString id = card.id();
    // The second argument tells whether the detail services exist. The download and remove
    // branches dereference inputs_.actions without a test and rely on not being offered when it is
    // empty.
    for (const ReceiptMenuEntry entry : receiptMenuEntries(card, inputs_.actions.has_value())) {
        switch (entry) {
            case ReceiptMenuEntry::open:
                menu.push_back(ui::MenuAction{s.desktopOpen(), QStringLiteral("open_in_new"), QString(),
                                              QString(), false, [self, id]() -> QCoro::Task<> {
                                                  if (self) {
                                                      self->open(id);
                                                  }
                                                  return core::ready();
                                              }});
                break;
            case ReceiptMenuEntry::download:
                // The lambda returns the task and does not await it. Were it a coroutine itself,
                // its captures would die with the menu entry while the download was still running.
                menu.push_back(ui::MenuAction{s.notesDownload(), QStringLiteral("download"), QString(),
                                              QString(), false,
                                              [self, actions = *inputs_.actions, card]() -> QCoro::Task<> {
                                                  if (self) {
                                                      return saveReceiptFile(self, actions, card);
                                                  }
                                                  return core::ready();
                                              }});
                break;
            case ReceiptMenuEntry::remove:
                // The offline text is chosen while the menu is built, so a menu already open keeps
                // it when the connection changes.
                menu.push_back(ui::MenuAction{s.commonDelete(), QStringLiteral("delete"), QString(),
                                              online_ ? QString() : s.commonNeedsInternet(), true,
                                              [self, actions = *inputs_.actions, card] {
                                                  return deleteFromMenu(self, actions, card);
                                              }});
                break;
        }
    }
    return menu;
}

void ReceiptsScreen::checkLoadMore() {
    if (!feed_ || !scaffold_) {
        return;
    }
    const QScrollArea* scroll = scaffold_->scrollArea();
    const QScrollBar* bar = scroll->verticalScrollBar();
    // Passes the distance left below the view: with a maximum of 3000 and a value of 2400, that is
    // 600 pixels. When the content fits the viewport, the maximum is 0 and so is the distance.
    if (receiptsLoadMoreDue(feed_->feed(), bar->maximum() - bar->value(), scroll->viewport()->height())) {
        core::spawn(feed_->loadMore(), QStringLiteral("more receipts"));
    }
}

}  // namespace tobrix::receipts
