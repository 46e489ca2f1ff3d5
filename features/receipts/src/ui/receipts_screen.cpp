/*
 * Runs the receipts list: a searchable, scrolling grid beside a pane for the selected receipt. The
 * page is built once, when strings first arrive; after that, feed updates, language, window size
 * and connection changes all lead to one render step. That step reduces the feed to a single body
 * state, replaces the list's widgets and changes the pane only if the selection did. Further pages
 * load on scrolling, and also after layout when the tiles do not fill the window. Creating
 * receipts by button, drop or paste depends on the optional inputs.
 */
#include "features/receipts/public/receipts_screen.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "features/receipts/public/receipt_feed.h"
#include "features/receipts/public/receipts_screen_state.h"
#include "features/receipts/src/ui/receipt_tile_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/dropzone/receipt_drop_target.h"
#include "platform/files/file_pickers.h"
#include "ui/src/forms/search_field.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/nav/tab_bar_visibility.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/window_class.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"

namespace tobrix::receipts {

namespace {

constexpr int kPlaceholderWidth = 360;

void retireLayoutItems(QLayout* layout) {
    // takeAt hands the item over to the caller, so it is deleted below. Deleting an item leaves
    // its widget alone, which is why widgets are retired separately. Inner layouts are emptied
    // before they go.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once; deleted once its own events (a tap on it) are over.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            retireLayoutItems(inner);
        }
        delete item;
    }
}

}  // namespace

ReceiptsScreen::ReceiptsScreen(ReceiptsScreenInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("screen.receipts"));
    // Callers may leave the timer factory out; the shared one then takes its place before anything
    // can start the search delay.
    if (!inputs_.timers) {
        inputs_.timers = &core::QtTimerFactory::instance();
    }
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        // Building needs strings, so it waits for the first call. Later calls find the scaffold in
        // place and only renew the texts and the body.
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

void ReceiptsScreen::build() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    // Stays empty when receipts cannot be created here; the button is still made, but with no
    // action behind it.
    std::function<void()> onNew;
    if (inputs_.creation) {
        onNew = [this] { newReceipt(); };
    }
    newButton_ = new ui::HeaderIconButton(QStringLiteral("add_a_photo"), s.notesNewReceipt(), onNew);
    newButton_->setObjectName(QStringLiteral("receipts-new"));

    ui::CollapsingScaffold::Options options;
    options.title = s.notesTitle();
    options.actions = {newButton_};
    options.onRefresh = [this]() -> QCoro::Task<> {
        // search_ is read when the refresh runs, so pulling to refresh keeps the current search.
        // Without a refresh input the task is already complete.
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
    // The target wraps the list either way; without the creation inputs it just accepts no files.
    drop_->setAcceptDrops(inputs_.creation.has_value());
    split_ = new ui::ListDetail(drop_, nullptr, placeholder, this);
    layout()->addWidget(split_);
    // Pasting needs both a way to create a receipt and a clipboard to read from, so the command is
    // not registered if either is missing.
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
    // Scrolling moves the value, while new tiles or a resized window change the range. The range
    // signal comes in the middle of layout, so its check is put off until that is over.
    QScrollBar* bar = scaffold_->scrollArea()->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { checkLoadMore(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { scheduleLoadMoreCheck(); });
    if (inputs_.views.online) {
        onlineWatch_ = inputs_.views.online->value(this, [this](const bool& online) {
            online_ = online;
            scaffold_->setOnline(online);
            // The scaffold takes the connection state at once. The body is rendered again only
            // when there is a feed to show.
            if (feed_) {
                render();
            }
        });
    }
    // Comes last, because a feed update leads to render, which needs the scaffold, the body and
    // the split view.
    watchFeed();
}

void ReceiptsScreen::scheduleLoadMoreCheck() {
    // One layout pass can change the range several times; the flag folds those requests into a
    // single check.
    if (checkQueued_) {
        return;
    }
    checkQueued_ = true;
    // Once the new tiles are laid out: a first page shorter than the window keeps loading.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so that a range change caused by the next page can queue
        // another one.
        checkQueued_ = false;
        // A failed page is left to the retry row. Asking again from here would repeat the failing
        // request after each render.
        if (feed_ && feed_->feed().nextCursor && !feed_->feed().loadingMore &&
            !feed_->feed().loadMoreFailed) {
            checkLoadMore();
        }
    });
}

void ReceiptsScreen::render() {
    // Calls can arrive before the page is built or while the screen is outside a strings scope;
    // renderList could not get its texts then.
    if (!scaffold_ || !l10n::StringsScope::find(this)) {
        return;
    }
    // This is a copy, so the items stay the same for the whole render. Without a feed an empty one
    // stands in and goes through the same states.
    const ReceiptsFeed feed = feed_ ? feed_->feed() : ReceiptsFeed{};
    scaffold_->setLoading(receiptsLoading(feed));
    renderList(feed);
    renderPane();
    scheduleLoadMoreCheck();
}

void ReceiptsScreen::renderList(const ReceiptsFeed& feed) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    // Scanning is offered only if receipts can be created, a picker was supplied and that picker
    // lists the camera as a source.
    const bool canScan = inputs_.creation && inputs_.creation->picker &&
                         inputs_.creation->picker->sources().contains(platform::ReceiptSource::camera);
    const ReceiptsBodyState state = receiptsBodyState(feed, search_, inputs_.creation.has_value(), canScan);
    // The body is rebuilt from nothing on each render, so no widget pointer from an earlier pass
    // may be kept.
    retireLayoutItems(bodyLayout_);
    // Shown now rather than by the layout's queued show, so the scroll range they make is known
    // when the next page is considered.
    const auto addShown = [this](QWidget* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
        bodyLayout_->addWidget(widget);
        // While the body itself is hidden, the widgets are left to appear together with it.
        if (body_->isVisible()) {
            widget->show();
        }
    };
    switch (state.body) {
        case ReceiptsBody::grid: {
            auto* grid = new TileFlow(kMaxTileWidth, receiptTileHeight(ui::textScaleOf(this)));
            for (const api::ReceiptCard& card : feed.items) {
                // Opening a receipt can outlive this grid, and the pointer turns null with the
                // screen, so a late tap does nothing. The id is copied because the card belongs to
                // this render's feed.
                QPointer<ReceiptsScreen> self(this);
                const QString id = card.id();
                // The screen is passed as the first parent because the tile looks up its strings
                // through it while being constructed, and the new grid has no parent yet. add then
                // moves the tile into the grid.
                grid->add(new ReceiptCardTile(
                    card, inputs_.views,
                    [self, id] {
                        if (self) {
                            self->open(id);
                        }
                    },
                    selectedId_ == card.id(), menuFor(card), this));
            }
            addShown(grid, "receipts-grid");
            // The row under the grid either loads the next page or repeats one that failed. Both
            // use the same loadMore call and differ only in the label.
            if (state.more != ReceiptsMoreRow::none) {
                auto* more = new ui::LoadMoreRow(
                    state.more == ReceiptsMoreRow::retry ? s.commonRetry() : s.commonLoadMore(), [this] {
                        if (feed_) {
                            core::spawn(feed_->loadMore(), QStringLiteral("more receipts"));
                        }
                    });
                more->setLoading(state.loadingMore);
                addShown(more, "receipts-load-more");
            }
            return;
        }
        case ReceiptsBody::skeletons:
            addShown(new SkeletonFlow, "receipts-skeletons");
            return;
        case ReceiptsBody::error:
            addShown(new ui::ErrorState(s.commonErrorBody(), s.commonRetry(),
                                        [this] {
                                            if (inputs_.refresh) {
                                                core::spawn(inputs_.refresh(search_),
                                                            QStringLiteral("receipts retry"));
                                            }
                                        }),
                     "receipts-error");
            return;
        case ReceiptsBody::noResults:
            addShown(new ui::EmptyState(QStringLiteral("search_off"), s.commonNoResults(),
                                        s.commonClearSearch(), [this] { clearSearch(); }),
                     "receipts-empty");
            return;
        case ReceiptsBody::empty:
            break;
    }
    // Only the empty body gets this far, since the other cases have returned. With no action to
    // offer, the label and the callback both stay empty.
    std::function<void()> onNew;
    QString label;
    switch (state.emptyAction) {
        case ReceiptsEmptyAction::scan:
            label = s.dashboardScanReceipt();
            onNew = [this] {
                core::spawn(startScanFlow(this, *inputs_.creation), QStringLiteral("scan receipt"));
            };
            break;
        case ReceiptsEmptyAction::newReceipt:
            label = s.notesNewReceipt();
            onNew = [this] { newReceipt(); };
            break;
        case ReceiptsEmptyAction::none:
            break;
    }
    addShown(new ui::EmptyState(QStringLiteral("receipt"), s.notesEmptyApp(), label, onNew),
             "receipts-empty");
}

void ReceiptsScreen::renderPane() {
    // Feed updates render often, and this keeps the open detail, with its scroll position and
    // input, as long as the selection is the same.
    if (selectedId_ == paneId_) {
        return;
    }
    paneId_ = selectedId_;
    QWidget* detail = nullptr;
    QPointer<ReceiptsScreen> self(this);
    // The detail holds this callback, so it checks that the screen still exists before clearing
    // the selection.
    const auto leave = [self] {
        if (self) {
            self->clearSelection();
        }
    };
    // A supplied factory takes precedence over the built-in detail screen. With no selection, or
    // with neither input, detail stays null and the pane is given no content.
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
