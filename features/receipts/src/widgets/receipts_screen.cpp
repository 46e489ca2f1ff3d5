/*
 * Shows a searchable receipt grid beside a detail pane and brings in new receipts by button, drop
 * or paste. Text, feed and connectivity changes go through render(), which throws away the list
 * widgets and rebuilds them from a snapshot of the feed, then updates the pane if the selection
 * moved. Search text is debounced into search_, and a new value swaps the watched feed. Scrolling
 * near the end, or a page that doesn't fill the window, asks that feed for more. Async work holds
 * the screen or widget weakly and checks it again after a wait, since either may be gone by then.
 */
#include "features/receipts/public/receipts_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core/src/format/money_format.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "features/receipts/public/receipt_feed.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/dropzone/receipt_drop_target.h"
#include "platform/files/file_pickers.h"
#include "platform/files/receipt_clipboard.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/nav/tab_bar_visibility.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/theme/window_class.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::receipts {

namespace {

// Height of a tile that stays the same at every text scale; kTileScaled is the share that grows
// with the text.
constexpr int kTileBase = 128;
constexpr int kTileScaled = 112;
constexpr int kTileTextGap = 2;
constexpr int kTilePadding = 10;
constexpr int kSelectedOutline = 2;
constexpr int kSkeletonWidth = 168;
// Equals kTileBase + kTileScaled, so placeholders match real tiles at text scale 1. It doesn't
// follow the text scale, so with larger text the real tiles come out taller.
constexpr int kSkeletonHeight = 240;
constexpr int kSkeletonCount = 6;
constexpr int kSkeletonRadius = 16;
constexpr int kPlaceholderWidth = 360;

// Empties a layout, nested layouts included. takeAt hands over ownership of the item but not of
// the widget inside it, so the two are disposed of separately.
void retireLayoutItems(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once; deleted once its own events (a tap on it) are over.
            widget->hide();
            // Having no parent also takes the old tiles out of findChildren, so open() can't mark
            // a tile that is on its way out.
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            retireLayoutItems(inner);
        }
        // For a nested layout the item is the layout itself, so it has to be emptied by the
        // recursive call before this delete.
        delete item;
    }
}

// Children laid out in equal columns at most `maxWidth` wide, `gap` apart both ways, every row
// `rowHeight` high; the height follows the width.
class TileFlow : public QWidget {
  public:
    TileFlow(int maxWidth, int rowHeight, QWidget* parent = nullptr)
        : QWidget(parent), maxWidth_(maxWidth), rowHeight_(rowHeight) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Without this flag the parent box layout would not ask heightForWidth, and the rows would
        // not follow the column count.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void add(QWidget* tile) {
        tile->setParent(this);
        tiles_.push_back(tile);
        // Places every tile again on each add, so the grid is usable before the first resize
        // event. setParent hides a widget, which is why place() also shows the tiles.
        place();
    }
    bool hasHeightForWidth() const override { return true; }
    // Rounds the row count up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows, so the height is
    // three rows and two gaps. An empty grid returns early, as it would otherwise count minus one
    // gap.
    int heightForWidth(int width) const override {
        const int count = static_cast<int>(tiles_.size());
        if (count == 0) {
            return 0;
        }
        const TileColumns c = tileColumns(width, maxWidth_, ReceiptsScreen::kTileGap);
        const int rows = (count + c.columns - 1) / c.columns;
        return rows * rowHeight_ + (rows - 1) * ReceiptsScreen::kTileGap;
    }
    // Boxes that do not pass the width on ask this: the height at the width last given.
    QSize sizeHint() const override { return {maxWidth_, heightForWidth(laidWidth_)}; }

  protected:
    void resizeEvent(QResizeEvent*) override {
        // Announces a new size hint when the width changed, not when the height did. The height is
        // a result of the width, so reacting to it would ask for another layout pass with nothing
        // new to say.
        if (width() != laidWidth_) {
            laidWidth_ = width();
            updateGeometry();
        }
        place();
    }

  private:
    // Fills the tiles row by row in insertion order. Uses the same tileColumns call as
    // heightForWidth, and the two must stay in step or the last row would be cut off or leave a
    // hole.
    void place() {
        const TileColumns c = tileColumns(width(), maxWidth_, ReceiptsScreen::kTileGap);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < static_cast<int>(tiles_.size()); ++i) {
            const int column = i % c.columns;
            const int row = i / c.columns;
            const int x = column * (c.tileWidth + ReceiptsScreen::kTileGap);
            // Right-to-left mirrors the column: with width 360 and tiles of 112, column 0 starts
            // at 360 - 0 - 112 = 248 instead of 0.
            tiles_[i]->setGeometry(rtl ? width() - x - c.tileWidth : x,
                                   row * (rowHeight_ + ReceiptsScreen::kTileGap), c.tileWidth, rowHeight_);
            tiles_[i]->show();
        }
    }

    int maxWidth_;
    int rowHeight_;
    // Starts at the widest the column can get, so sizeHint has a usable width before the first
    // resize.
    int laidWidth_ = ui::ContentWidth::kMaxWidth;
    std::vector<QWidget*> tiles_;
};

// Placeholder boxes while the first page loads.
class SkeletonFlow : public QWidget {
  public:
    explicit SkeletonFlow(QWidget* parent = nullptr) : QWidget(parent) {
        flow_ = new TileFlow(kSkeletonWidth, kSkeletonHeight, this);
        for (int i = 0; i < kSkeletonCount; ++i) {
            // The tiles are created without a parent; add() gives them to the flow, which then
            // owns them.
            flow_->add(new ui::Skeleton(std::nullopt, kSkeletonHeight, kSkeletonRadius));
        }
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(flow_);
    }

  private:
    TileFlow* flow_;
};

// Takes the colour as a pointer to a token member, so the label gets a role to look up rather than
// a fixed colour.
ui::TextLabel* tileText(const QString& value, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                        QWidget* parent) {
    auto* label = new ui::TextLabel(value, style, parent);
    label->setColorRole(role);
    return label;
}

// The 2-wide outline of the selected card, laid over it.
class SelectedOutline : public QWidget {
  public:
    explicit SelectedOutline(QWidget* parent) : QWidget(parent) {
        // The outline covers the whole card, so without this it would swallow the taps meant for
        // the card below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half of it falls outside. Moving the path in by 1 keeps
        // the full 2-wide line within the widget.
        const qreal half = kSelectedOutline / 2.0;
        painter.setPen(QPen(ui::TobrixTokens::of(this).accent, kSelectedOutline));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), ui::AppCard::kRadius,
                                ui::AppCard::kRadius);
    }
};

// A coroutine of its own: the menu entry that starts it may be gone before it ends.
QCoro::Task<> deleteFromMenu(QPointer<ReceiptsScreen> screen, ReceiptDetailServices actions,
                             api::ReceiptCard card) {
    if (!screen) {
        co_return;
    }
    auto run = deleteReceipt(screen, actions, card);
    const bool removed = co_await std::move(run);
    // The screen may have been closed, or another receipt selected, while the deletion ran. Clears
    // the selection just when it still points at the deleted receipt, so a different open detail
    // stays.
    if (removed && screen && screen->selectedId() == card.id()) {
        screen->clearSelection();
    }
}

}  // namespace

// Picks the smallest column count that keeps tiles within maxTile, then shares the width out
// equally. For width 360, maxTile 168 and gap 12: 372 / 180 = 2.07 rounds up to 3 columns, and
// (360 - 24) / 3 gives tiles of 112. Adding one gap to both sides accounts for n columns having n
// - 1 gaps. At least one column is returned, so callers can divide by it, and the tile width never
// drops below 0.
TileColumns tileColumns(int width, int maxTile, int gap) {
    const int columns = std::max(1, static_cast<int>(std::ceil(double(width + gap) / double(maxTile + gap))));
    const int tileWidth = std::max(0, (width - gap * (columns - 1)) / columns);
    return {columns, tileWidth};
}

// At text scale 1.5 this gives 128 + 168 = 296. The grid uses one height for all rows, so the tile
// has to fit its text lines in it whatever the receipt holds.
int receiptTileHeight(qreal textScale) {
    return kTileBase + static_cast<int>(std::lround(kTileScaled * textScale));
}

// ---------------------------------------------------------------------------------------------
// Tile

QString ReceiptCardTile::semanticsLabel(const api::ReceiptCard& card, const QString& fallbackTitle,
                                        const QString& localeTag) {
    QStringList parts{receiptTitle(card, fallbackTitle), core::formatDate(card.date(), localeTag)};
    if (receiptFileKind(card) == ReceiptFileKind::pdf) {
        parts.append(QStringLiteral("PDF"));
    }
    if (card.amountCents()) {
        try {
            parts.append(core::formatMoney(*card.amountCents(), localeTag, card.currency()));
        } catch (...) {
            // An unknown currency code: the label goes without the amount.
        }
    }
    // Drops empty parts before joining, so a missing one gives "Taxi, PDF" rather than "Taxi, ,
    // PDF".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

ReceiptCardTile::ReceiptCardTile(api::ReceiptCard card, const ReceiptViewServices& services,
                                 std::function<void()> onOpen, bool selected,
                                 std::vector<ui::MenuAction> menu, QWidget* parent)
    : QWidget(parent), card_(std::move(card)), selected_(selected) {
    setObjectName(QStringLiteral("receipt-") + card_.id());
    // The strings are looked up through the parent when there is one, so a caller should pass a
    // parent that already sits inside a strings scope.
    const l10n::Strings s = l10n::StringsScope::of(parent ? static_cast<QObject*>(parent) : this);
    const QString locale = s.translator().code();
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kTileTextGap);
    auto* thumb = new ReceiptThumb(card_, services, content);
    column->addWidget(thumb);
    // The layout adds its own spacing of 2 between thumbnail and title, so this 8 brings the gap
    // to 10, the same as the card's padding.
    column->addSpacing(kTilePadding - kTileTextGap);
    auto* title =
        tileText(receiptTitle(card_, s.notesTitle()), scale.footnoteStrong, &ui::TokenColors::text, content);
    title->setObjectName(QStringLiteral("receipt-title"));
    column->addWidget(title);
    auto* date = tileText(core::formatDate(card_.date(), locale), scale.footnote,
                          &ui::TokenColors::textSecondary, content);
    column->addWidget(date);
    if (card_.amountCents()) {
        auto* money = new ui::Money(*card_.amountCents(), card_.currency(),
                                    {.size = ui::MoneySize::inline_, .textStyle = scale.footnote}, content);
        money->setObjectName(QStringLiteral("receipt-amount"));
        column->addWidget(money, 0, Qt::AlignLeading);
    }
    // Takes up the height left over, so a tile without an amount keeps its text at the top instead
    // of spreading it out.
    column->addStretch(1);

    appCard_ = new ui::AppCard(content,
                               {.onTap = std::move(onOpen),
                                .padding = QMargins(kTilePadding, kTilePadding, kTilePadding, kTilePadding),
                                .semanticsLabel = semanticsLabel(card_, s.notesTitle(), locale),
                                .menuActions = std::move(menu)},
                               this);
    appCard_->setObjectName(QStringLiteral("receipt-card"));
    // Sets the opposite state first, because setSelected returns early when nothing changes and
    // the outline of a tile that starts selected would never be made.
    selected_ = !selected;
    setSelected(selected);
}

// Changes the mark on an existing tile without rebuilding it, which lets open() move the selection
// while the grid and its scroll position stay put.
void ReceiptCardTile::setSelected(bool selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    delete outline_;
    outline_ = nullptr;
    if (selected_) {
        outline_ = new SelectedOutline(this);
        outline_->setObjectName(QStringLiteral("receipt-selected"));
        outline_->setGeometry(rect());
        outline_->show();
        // The outline is a sibling of the card, so it must be on top in the stacking order to be
        // seen.
        outline_->raise();
    }
}

void ReceiptCardTile::resizeEvent(QResizeEvent*) {
    // No layout manages the card or the outline, so both have to be resized by hand here.
    appCard_->setGeometry(rect());
    if (outline_) {
        outline_->setGeometry(rect());
        outline_->raise();
    }
}

// ---------------------------------------------------------------------------------------------
// Screen

ReceiptsScreenInputs receiptsScreenInputs(platform::ProviderContainer& container) {
    ReceiptsScreenInputs inputs;
    // The lambdas below keep this pointer, so the container must outlive the inputs and the screen
    // they are moved into.
    platform::ProviderContainer* place = &container;
    inputs.feedFor = [place](const QString& search) { return place->read(receiptsFeedProvider, search); };
    inputs.refresh = [place](QString search) { return refreshReceipts(*place, search); };
    inputs.views = ReceiptViewServices::from(container);
    inputs.actions = ReceiptDetailServices::from(container);
    inputs.creation = NewReceiptServices::from(container);
    inputs.clipboard = container.read(platform::receiptClipboardProvider);
    // Hooks such as openRoute, detailFor, takeNewFlag and locationChanges are not set here. The
    // screen tests each before calling it, so a caller can fill in the ones it needs.
    return inputs;
}

namespace {

// Takes the first PDF or image in drop order and ignores the others: dropping a text file, a PDF
// and a photo yields the PDF. Returns nothing when no file fits.
std::optional<platform::DroppedFile> firstReceiptFile(const QList<platform::DroppedFile>& files) {
    for (const platform::DroppedFile& file : files) {
        if (platform::fileExtension(file.name) == QLatin1String("pdf") ||
            platform::hasReceiptImageExtension(file.name)) {
            return file;
        }
    }
    return std::nullopt;
}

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

// Reads an image, prepares it and opens the sheet, stopping quietly at the first step that gives
// nothing. The shared pointer to the clipboard is a parameter, so the coroutine keeps the
// clipboard alive while the read is pending.
QCoro::Task<> openPastedImage(QPointer<QWidget> place, NewReceiptServices services,
                              std::shared_ptr<platform::ReceiptClipboard> clipboard) {
    auto reading = clipboard->readImage();
    std::optional<platform::PickedImage> image = co_await std::move(reading);
    if (!image || place.isNull() || !services.prepare || !services.showSheet) {
        co_return;
    }
    auto preparing = services.prepare(place.data(), std::move(*image));
    std::optional<platform::PickedImage> ready = co_await std::move(preparing);
    // Preparing may take a while, so the widget is checked again; the sheet would otherwise be
    // opened over a null place.
    if (!ready || place.isNull()) {
        co_return;
    }
    auto showing = services.showSheet(place.data(), droppedImage(std::move(*ready)));
    co_await std::move(showing);
}

}  // namespace

QCoro::Task<> handleDroppedReceipt(QWidget* context, NewReceiptServices services,
                                   QList<platform::DroppedFile> files) {
    // Wraps the raw pointer before the first wait, because the widget can be destroyed while the
    // file is being read.
    const QPointer<QWidget> place(context);
    const std::optional<platform::DroppedFile> file = firstReceiptFile(files);
    if (!file) {
        // A drop with no usable file is answered with an error toast, whereas a paste without an
        // image ends in silence.
        tellGeneric(place.data());
        co_return;
    }
    QByteArray bytes;
    bool read = true;
    try {
        auto reading = file->read();
        bytes = co_await std::move(reading);
    } catch (...) {
        // Just notes the failure. The check that the widget still exists then comes first for both
        // outcomes, before a toast or a sheet is shown.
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
    // A PDF goes straight to the sheet. An image passes through prepare first, and an empty result
    // from it ends the flow without a message.
    if (platform::fileExtension(file->name) == QLatin1String("pdf")) {
        auto showing = services.showSheet(place.data(), droppedPdf(std::move(bytes), file->name));
        co_await std::move(showing);
        co_return;
    }
    if (!services.prepare) {
        co_return;
    }
    auto preparing = services.prepare(place.data(), droppedPicture(std::move(bytes), file->name));
    std::optional<platform::PickedImage> image = co_await std::move(preparing);
    if (!image || place.isNull()) {
        co_return;
    }
    auto showing = services.showSheet(place.data(), droppedImage(std::move(*image)));
    co_await std::move(showing);
}

ReceiptsScreen::ReceiptsScreen(ReceiptsScreenInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("screen.receipts"));
    if (!inputs_.timers) {
        inputs_.timers = &core::QtTimerFactory::instance();
    }
    // The layout has to exist before the strings are bound, because build() adds the split view to
    // it.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Building waits for the first strings, since the widgets need texts when they are created.
    // Later calls find scaffold_ set and just replace the texts, then render again, because the
    // tiles carry translated labels of their own.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        if (!scaffold_) {
            build();
        }
        scaffold_->setTitle(s.notesTitle());
        newButton_->setAccessibleName(s.notesNewReceipt());
        newButton_->setToolTip(s.notesNewReceipt().toHtmlEscaped());
        drop_->setHint(s.notesNewReceipt());
        render();
    });
}

ReceiptsScreen::~ReceiptsScreen() {
    // The timer's callback reaches into the screen.
    debounce_.reset();
}

void ReceiptsScreen::newReceipt() {
    if (inputs_.creation) {
        core::spawn(startNewReceipt(this, *inputs_.creation), QStringLiteral("new receipt"));
    }
}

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

// Called once after the page is built and again on each location change, so a request for a new
// receipt is also noticed when the screen is already open.
void ReceiptsScreen::checkNewFlag() {
    if (inputs_.takeNewFlag && inputs_.takeNewFlag()) {
        newReceipt();
    }
}

void ReceiptsScreen::build() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    std::function<void()> onNew;
    if (inputs_.creation) {
        // Stays an empty function when receipts can't be created. Drops are refused under the same
        // condition further down.
        onNew = [this] { newReceipt(); };
    }
    newButton_ = new ui::HeaderIconButton(QStringLiteral("add_a_photo"), s.notesNewReceipt(), onNew);
    newButton_->setObjectName(QStringLiteral("receipts-new"));

    ui::CollapsingScaffold::Options options;
    options.title = s.notesTitle();
    options.actions = {newButton_};
    options.onRefresh = [this]() -> QCoro::Task<> {
        // Reads search_ when the refresh is pulled, so it refreshes the current results and not
        // those from when the page was built.
        return inputs_.refresh ? inputs_.refresh(search_) : core::ready();
    };
    options.loading = true;
    options.drivesTabBar = true;
    scaffold_ = new ui::CollapsingScaffold(std::move(options));

    // The search and the results, at most 1100 wide and centred; the grid's height follows the
    // width, so the column is laid out by boxes that pass that on.
    auto* centre = new QWidget;
    auto* centreLayout = new QHBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(centre);
    column->setMaximumWidth(ui::ContentWidth::kMaxWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(kTileGap + kTilePadding);
    searchField_ = new ui::SearchField({.placeholder = s.commonSearch(),
                                        .clearLabel = s.commonClearSearch(),
                                        .onChanged = [this](const QString& value) { typed(value); },
                                        .onSubmitted = [this](const QString& value) { submitted(value); },
                                        .onCleared = [this] { clearSearch(); }},
                                       column);
    searchField_->setObjectName(QStringLiteral("receipts-search"));
    columnLayout->addWidget(searchField_);
    body_ = new QWidget(column);
    body_->setObjectName(QStringLiteral("receipts-body"));
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(kTileGap);
    columnLayout->addWidget(body_);
    centreLayout->addWidget(column, 1);
    scaffold_->addChild(centre);

    auto* placeholder = new QWidget;
    placeholder->setObjectName(QStringLiteral("receipts-select-placeholder"));
    auto* placeholderLayout = new QVBoxLayout(placeholder);
    auto* hint = new ui::EmptyState(QStringLiteral("receipt"), s.notesSelectHint());
    hint->setMaximumWidth(kPlaceholderWidth);
    placeholderLayout->addStretch(1);
    placeholderLayout->addWidget(hint, 0, Qt::AlignHCenter);
    placeholderLayout->addStretch(1);
    l10n::StringsScope::bind(placeholder, [hint](const l10n::Strings& strings) {
        hint->titleLabel()->setText(strings.notesSelectHint());
    });

    // The list side takes dropped files; the pane does not.
    drop_ = new platform::ReceiptDropTarget(
        [this](QList<platform::DroppedFile> files) { dropped(std::move(files)); }, scaffold_,
        s.notesNewReceipt());
    drop_->setObjectName(QStringLiteral("receipts-drop"));
    drop_->setAcceptDrops(inputs_.creation.has_value());
    split_ = new ui::ListDetail(drop_, nullptr, placeholder, this);
    layout()->addWidget(split_);
    // The same two conditions as in paste(), so the command isn't registered where it would do
    // nothing.
    if (inputs_.creation && inputs_.clipboard) {
        paste_ = new ui::ScreenCommandRegistration(
            ui::ScreenCommand::pasteImage, [this] { paste(); }, true, this);
    }
    if (inputs_.locationChanges) {
        locationWatch_ = inputs_.locationChanges(this, [this] { checkNewFlag(); });
    }
    // After the page is in place, so the sheet opens over it.
    QMetaObject::invokeMethod(
        this, [this] { checkNewFlag(); }, Qt::QueuedConnection);

    watcher_ = new ui::WindowClassWatcher(this);
    connect(watcher_, &ui::WindowClassWatcher::changed, this, [this] { render(); });
    QScrollBar* bar = scaffold_->scrollArea()->verticalScrollBar();
    // Scrolling checks at once, while a range change is put off, because the range moves during
    // layout, before the new sizes have settled.
    connect(bar, &QScrollBar::valueChanged, this, [this] { checkLoadMore(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { scheduleLoadMoreCheck(); });
    if (inputs_.views.online) {
        onlineWatch_ = inputs_.views.online->value(this, [this](const bool& online) {
            online_ = online;
            scaffold_->setOnline(online);
            // The feed is not set until watchFeed() runs at the end of build(), so a value
            // delivered during this call updates the scaffold without rendering too early.
            if (feed_) {
                render();
            }
        });
    }
    watchFeed();
}

// Points the screen at the feed for the current search_. Drops the old watch first, so changes in
// the previous search's feed no longer cause a render. Doesn't render itself: setSearch() and the
// strings callback do so right after.
void ReceiptsScreen::watchFeed() {
    feedWatch_.reset();
    feed_ = inputs_.feedFor ? inputs_.feedFor(search_) : nullptr;
    if (!feed_) {
        return;
    }
    feedWatch_ = feed_->feedWatch().changes(this, [this](const ReceiptsFeed&) { render(); });
}

// The one place where search_ changes. Compares trimmed text, so typing a space after "taxi"
// neither swaps the feed nor rebuilds the list.
void ReceiptsScreen::setSearch(const QString& text) {
    const QString next = text.trimmed();
    if (next == search_) {
        return;
    }
    search_ = next;
    watchFeed();
    render();
}

// Each keystroke drops the pending timer and starts a new one, so a burst of typing leads to one
// search, with the last value, once kSearchDebounceMs has passed without a change.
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

void ReceiptsScreen::submitted(const QString& value) {
    // Drops the pending timer, so the search isn't set a second time after the user has already
    // submitted.
    debounce_.reset();
    setSearch(value);
}

void ReceiptsScreen::clearSearch() {
    debounce_.reset();
    if (searchField_ && !searchField_->text().isEmpty()) {
        // If this change is reported back through typed(), the timer started there later finds
        // search_ already empty and setSearch() returns without effect.
        searchField_->setText(QString());
    }
    setSearch(QString());
}

// In the two wide window classes the receipt is shown in the pane next to the list; in the others
// it is handed to openRoute, and the selection stays as it was.
void ReceiptsScreen::open(const QString& id) {
    const ui::WindowClass c = ui::windowClassOf(this);
    if (c == ui::WindowClass::expanded || c == ui::WindowClass::large) {
        selectedId_ = id;
        // The grid stays as it is (its place, its scroll): only the marks and the pane change.
        for (auto* tile : findChildren<ReceiptCardTile*>()) {
            tile->setSelected(tile->card().id() == id);
        }
        if (scaffold_ && l10n::StringsScope::find(this)) {
            renderPane();
        }
        return;
    }
    if (inputs_.openRoute) {
        inputs_.openRoute(id);
    }
}

void ReceiptsScreen::clearSelection() {
    // The selection is already gone when this returns, and the outline and pane follow in the next
    // event loop turn. With the screen as context, the call is dropped if the screen is destroyed
    // first.
    selectedId_.reset();
    // The pane may be the one asking: it goes once its own event is over.
    QTimer::singleShot(0, this, [this] { render(); });
}

// Builds the entries for one card: open is there for every card, download needs actions and a
// file, delete needs actions. The entries hold copies of the card and a weak pointer to the
// screen, as a render may replace the tile while its menu is open.
std::vector<ui::MenuAction> ReceiptsScreen::menuFor(const api::ReceiptCard& card) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    std::vector<ui::MenuAction> menu;
    QPointer<ReceiptsScreen> self(this);
    const QString id = card.id();
    menu.push_back(ui::MenuAction{s.desktopOpen(), QStringLiteral("open_in_new"), QString(), QString(), false,
                                  [self, id]() -> QCoro::Task<> {
                                      if (self) {
                                          self->open(id);
                                      }
                                      return core::ready();
                                  }});
    if (!inputs_.actions) {
        return menu;
    }
    const ReceiptDetailServices actions = *inputs_.actions;
    if (card.hasFile()) {
        menu.push_back(ui::MenuAction{s.notesDownload(), QStringLiteral("download"), QString(), QString(),
                                      false, [self, actions, card]() -> QCoro::Task<> {
                                          if (self) {
                                              return saveReceiptFile(self, actions, card);
                                          }
                                          return core::ready();
                                      }});
    }
    // The offline hint is fixed when the menu is built. It stays current because a connectivity
    // change renders the list again, menus included.
    menu.push_back(ui::MenuAction{s.commonDelete(), QStringLiteral("delete"), QString(),
                                  online_ ? QString() : s.commonNeedsInternet(), true,
                                  [self, actions, card] { return deleteFromMenu(self, actions, card); }});
    return menu;
}

// Starts the next page when little is left below the viewport. With a maximum of 2000, a value of
// 1500 and a viewport 800 high, 500 remain, so it loads if kLoadMoreFraction * 800 is at least
// 500. Content that fits the window has a maximum of 0 and so always qualifies. Without a next
// cursor, or with a load under way, nothing is requested.
void ReceiptsScreen::checkLoadMore() {
    if (!feed_ || !scaffold_) {
        return;
    }
    const ReceiptsFeed& feed = feed_->feed();
    if (!feed.nextCursor || feed.loadingMore) {
        return;
    }
    const QScrollArea* scroll = scaffold_->scrollArea();
    const QScrollBar* bar = scroll->verticalScrollBar();
    const int remaining = std::max(0, bar->maximum() - bar->value());
    if (remaining <= kLoadMoreFraction * scroll->viewport()->height()) {
        core::spawn(feed_->loadMore(), QStringLiteral("more receipts"));
    }
}

// A render and the range changes it causes can all ask for a check in one go; the flag folds them
// into a single one.
void ReceiptsScreen::scheduleLoadMoreCheck() {
    if (checkQueued_) {
        return;
    }
    checkQueued_ = true;
    // Once the new tiles are laid out: a first page shorter than the window keeps loading.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so changes caused by the load can queue the next one.
        checkQueued_ = false;
        // Unlike a scroll, this check skips a feed whose last load failed. The failure itself
        // leads to a render and so to another check, which would repeat the request endlessly.
        if (feed_ && feed_->feed().nextCursor && !feed_->feed().loadingMore &&
            !feed_->feed().loadMoreFailed) {
            checkLoadMore();
        }
    });
}

// Can be called from any watcher at any time and does nothing until the page is built and strings
// are in reach.
void ReceiptsScreen::render() {
    if (!scaffold_ || !l10n::StringsScope::find(this)) {
        return;
    }
    // A copy, so the loading state and the list are drawn from the same moment even if the feed
    // changes meanwhile.
    const ReceiptsFeed feed = feed_ ? feed_->feed() : ReceiptsFeed{};
    scaffold_->setLoading(!feed.hasData && !feed.failed);
    renderList(feed);
    renderPane();
    scheduleLoadMoreCheck();
}

// Tries the states in a fixed order: items, first load, failure, empty. Items come first, so a
// failed refresh leaves the receipts already loaded on screen; the error view appears when there
// is nothing else to show.
void ReceiptsScreen::renderList(const ReceiptsFeed& feed) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    retireLayoutItems(bodyLayout_);
    // Shown now rather than by the layout's queued show, so the scroll range they make is known
    // when the next page is considered.
    const auto addShown = [this](QWidget* widget) {
        bodyLayout_->addWidget(widget);
        if (body_->isVisible()) {
            widget->show();
        }
    };
    if (!feed.items.isEmpty()) {
        auto* grid = new TileFlow(kMaxTileWidth, receiptTileHeight(ui::textScaleOf(this)));
        grid->setObjectName(QStringLiteral("receipts-grid"));
        for (const api::ReceiptCard& card : feed.items) {
            QPointer<ReceiptsScreen> self(this);
            const QString id = card.id();
            // The grid has no parent yet, so the tile is created under the screen, where it can
            // find its strings. add() then moves it into the grid.
            grid->add(new ReceiptCardTile(
                card, inputs_.views,
                [self, id] {
                    if (self) {
                        self->open(id);
                    }
                },
                selectedId_ == card.id(), menuFor(card), this));
        }
        addShown(grid);
        if (feed.nextCursor) {
            // After a failed load this row is the explicit way to retry. It reads feed_ when
            // tapped, so it works on the feed being shown at that time.
            auto* more =
                new ui::LoadMoreRow(feed.loadMoreFailed ? s.commonRetry() : s.commonLoadMore(), [this] {
                    if (feed_) {
                        core::spawn(feed_->loadMore(), QStringLiteral("more receipts"));
                    }
                });
            more->setObjectName(QStringLiteral("receipts-load-more"));
            more->setLoading(feed.loadingMore);
            addShown(more);
        }
        return;
    }
    if (!feed.hasData && !feed.failed) {
        auto* skeletons = new SkeletonFlow;
        skeletons->setObjectName(QStringLiteral("receipts-skeletons"));
        addShown(skeletons);
        return;
    }
    if (feed.failed) {
        auto* error = new ui::ErrorState(s.commonErrorBody(), s.commonRetry(), [this] {
            if (inputs_.refresh) {
                core::spawn(inputs_.refresh(search_), QStringLiteral("receipts retry"));
            }
        });
        error->setObjectName(QStringLiteral("receipts-error"));
        addShown(error);
        return;
    }
    ui::EmptyState* empty = nullptr;
    // With a search active, the empty result offers to clear it rather than to add a receipt.
    if (!search_.isEmpty()) {
        empty = new ui::EmptyState(QStringLiteral("search_off"), s.commonNoResults(), s.commonClearSearch(),
                                   [this] { clearSearch(); });
    } else {
        // A device with a camera starts with a scan; this desktop's picker offers files only.
        std::function<void()> onNew;
        QString label;
        // The camera flow wins when the picker lists a camera, otherwise the normal new receipt
        // flow is offered. Without creation services the label and the action both stay empty.
        if (inputs_.creation && inputs_.creation->picker &&
            inputs_.creation->picker->sources().contains(platform::ReceiptSource::camera)) {
            label = s.dashboardScanReceipt();
            onNew = [this] {
                core::spawn(startScanFlow(this, *inputs_.creation), QStringLiteral("scan receipt"));
            };
        } else if (inputs_.creation) {
            label = s.notesNewReceipt();
            onNew = [this] { newReceipt(); };
        }
        empty = new ui::EmptyState(QStringLiteral("receipt"), s.notesEmptyApp(), label, onNew);
    }
    empty->setObjectName(QStringLiteral("receipts-empty"));
    addShown(empty);
}

// Compares with the last id shown, so a feed update leaves an open detail alone with its state.
// With A open, a render finds A equal to A and returns; after clearSelection() the empty id
// differs from A and the pane is replaced.
void ReceiptsScreen::renderPane() {
    if (selectedId_ == paneId_) {
        return;
    }
    paneId_ = selectedId_;
    QWidget* detail = nullptr;
    QPointer<ReceiptsScreen> self(this);
    // Handed to the detail so it can close itself. clearSelection() puts off the render, so the
    // detail isn't replaced in the middle of its own callback.
    const auto leave = [self] {
        if (self) {
            self->clearSelection();
        }
    };
    // A supplied detailFor takes precedence over the built-in detail screen. If neither can be
    // used, the pane gets no detail even though a receipt is selected.
    if (selectedId_ && inputs_.detailFor) {
        detail = inputs_.detailFor(*selectedId_, leave);
    } else if (selectedId_ && inputs_.actions) {
        detail = new ReceiptDetailScreen(*selectedId_, true, leave, *inputs_.actions);
    }
    if (detail) {
        detail->setObjectName(QStringLiteral("pane-receipt-") + *selectedId_);
    }
    split_->setDetail(detail);
}

}  // namespace tobrix::receipts
