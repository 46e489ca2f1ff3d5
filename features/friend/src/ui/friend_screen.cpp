/*
 * Shows a friend's page: balance, who pays whom, statistics and the list of entries, inside a
 * scaffold with header, menu and footer. Query results, watched values and language changes all
 * lead to FriendDetailScreen::apply(), which computes one FriendScreenState and has the page drawn
 * from it. The frame is rebuilt only when its shape changes, whereas FriendContent clears and
 * refills its column on each pass. User actions go the other way, through a FriendScreenActions
 * made from the current state. Widgets hold no page data of their own, so a change has to reach
 * the inputs and then apply() to become visible.
 */
#include "features/friend/public/friend_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/src/format/currency.h"
#include "core/src/util/async.h"
#include "data/src/online/online_monitor.h"
#include "data/src/outbox/outbox.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/friend/src/state/friend_screen_state.h"
#include "features/friend/src/ui/friend_actions.h"
#include "features/friend/src/ui/friend_views.h"
#include "features/offline/public/offline.h"
#include "features/people/public/balance_widgets.h"
#include "features/people/public/page_parts.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/desktop/clock_provider.h"
#include "platform/providers/provider.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/nav/footer_bar.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::friends {

namespace {

// Limits the width of both the page and the footer bar, and the loading bars are fractions of it.
constexpr int kBodyMaxWidth = 760;
constexpr int kSectionGap = 16;
constexpr int kTileSize = 40;
constexpr int kTileIcon = 20;
// Also sets how far the dividers in the who-pays card are inset, so tile and divider move
// together.
constexpr int kSmallTile = 32;
constexpr int kSmallTileIcon = 18;
constexpr int kRowPadding = 16;
constexpr int kRowGap = 12;
constexpr int kMarkerPadding = 10;
constexpr int kMarkerIcon = 16;
constexpr int kAvatarBlock = 56;
constexpr int kTitleBar = 18;
constexpr int kBalanceBlock = 44;
constexpr int kSkeletonRadius = 8;
constexpr qreal kHairline = 0.5;
// Rows paint their own fill: room above and below keeps the card's corners round.
const QMargins kListPadding(0, 12, 0, 12);

}  // namespace

// -------------------------------------------------------------------------------------------------
// Services

FriendSheetServices FriendSheetServices::from(platform::ProviderContainer& container) {
    // The pointers are borrowed from the container's providers and must not be used after those
    // objects are gone.
    FriendSheetServices services;
    services.outbox = container.read(data::outboxProvider).get();
    services.online = &container.read(offline::isOnlineProvider)->value();
    services.clock = container.read(platform::clockProvider).get();
    services.session = auth::sessionSourceOf(container).get();
    services.drafts = container.read(offline::formDraftStoreProvider).get();
    return services;
}

FriendServices FriendServices::from(platform::ProviderContainer& container) {
    // Fills in only what the container can supply. The exporter, the invite and the two openers
    // stay empty here for the caller to set; the actions test for an empty one and then do
    // nothing.
    FriendServices services;
    services.container = &container;
    services.settle = settle::SettleServices::from(container);
    services.sheet = FriendSheetServices::from(container);
    return services;
}

// -------------------------------------------------------------------------------------------------
// Content

FriendContent::FriendContent(FriendDetailScreen* screen, QWidget* parent) : QWidget(parent), screen_(screen) {
    setObjectName(QStringLiteral("friend-content"));
    layout_ = people::pageColumn(this, kSectionGap);
}

// Clears the column and builds it again from the state, so no widget created here may be kept
// across calls. Loading and error return early, which means the code after them can count on
// content mode.
void FriendContent::showState(const FriendScreenState& state, const FriendScreenActions& actions) {
    people::clearColumn(layout_);
    const l10n::Strings s = l10n::StringsScope::of(this);
    if (state.mode == FriendScreenMode::loading) {
        layout_->addWidget(placeholder());
        return;
    }
    if (state.mode == FriendScreenMode::error) {
        // The retry captures the screen and not this content, because rebuildFrame() replaces the
        // content while the screen stays.
        FriendDetailScreen* screen = screen_;
        auto* error = new ui::ErrorState(s.commonErrorBody(), s.commonRetry(), [screen] {
            if (screen->services_.container) {
                core::spawn(people::refreshFriend(*screen->services_.container, screen->id_),
                            QStringLiteral("friend retry"));
            }
        });
        error->setObjectName(QStringLiteral("friend-error"));
        layout_->addWidget(error);
        return;
    }
    auto* hero = new people::BalanceSummary(state.hero, this);
    hero->setObjectName(QStringLiteral("friend-hero"));
    layout_->addWidget(hero);
    // Empty sections add no card, so the column shows no blank gap for them. The heading and the
    // entries card always follow.
    if (!state.whoPays.isEmpty()) {
        layout_->addWidget(whoPaysCard(state));
    }
    if (!state.stats.isEmpty()) {
        layout_->addWidget(statsRow(state));
    }
    auto* heading = new ui::SectionHeader(s.friendsEntries(), QString(), nullptr, this);
    heading->setObjectName(QStringLiteral("friend-entries-heading"));
    layout_->addWidget(heading);
    layout_->addWidget(entriesCard(state, actions));
}

QWidget* FriendContent::placeholder() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("friend-loading"));
    QVBoxLayout* column = people::pageColumn(box, kSectionGap);
    // A radius of half the size, 56 / 2 = 28, makes the square a circle like an avatar.
    column->addWidget(new ui::Skeleton(kAvatarBlock, kAvatarBlock, kAvatarBlock / 2.0, box), 0,
                      Qt::AlignHCenter);
    // The bars are 760 / 4 = 190 and 760 / 3, about 253, wide, standing in for the name and the
    // balance.
    column->addWidget(new ui::Skeleton(kBodyMaxWidth / 4.0, kTitleBar, kSkeletonRadius, box), 0,
                      Qt::AlignHCenter);
    column->addWidget(new ui::Skeleton(kBodyMaxWidth / 3.0, kBalanceBlock, kSkeletonRadius, box), 0,
                      Qt::AlignHCenter);
    // Four rows of 40 * 1.5 = 60 high take up space roughly as a short list would, so the page
    // moves less when the entries arrive.
    column->addWidget(people::skeletonListCard(4, kTileSize * 1.5, box));
    return box;
}

QWidget* FriendContent::whoPaysCard(const FriendScreenState& state) {
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
    auto* rows = new QWidget();
    QVBoxLayout* column = people::pageColumn(rows);
    for (int i = 0; i < state.whoPays.size(); ++i) {
        const WhoPaysRow& who = state.whoPays[i];
        // A divider goes before each row but the first. Its inset is 16 + 32 + 12 = 60: the row's
        // left padding, the tile and the gap, so the line starts where the text does.
        if (i > 0) {
            column->addWidget(new people::HairlineRule(rows, kRowPadding + kSmallTile + kRowGap));
        }
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("who-pays-") + who.currency);
        // Gives assistive technology one spoken sentence for the whole row.
        row->setAccessibleName(who.spoken);
        auto* grid = new QHBoxLayout(row);
        grid->setContentsMargins(kRowPadding, kRowGap, kRowPadding, kRowGap);
        grid->setSpacing(kRowGap);
        // A pointer to member names a colour role and not a fixed colour. Tile and amount share
        // it, so they can't disagree about who receives.
        QColor ui::TokenColors::*role =
            who.youReceive ? &ui::TokenColors::positive : &ui::TokenColors::danger;
        grid->addWidget(
            new people::TintTile(who.youReceive ? QStringLiteral("payments") : QStringLiteral("handshake"),
                                 role, kSmallTile, kSmallTileIcon, people::TileShape::round, row),
            0, Qt::AlignTop);
        auto* texts = new QWidget(row);
        QVBoxLayout* textColumn = people::pageColumn(texts, 2);
        auto* top = new QWidget(texts);
        auto* topLine = new QHBoxLayout(top);
        topLine->setContentsMargins(0, 0, 0, 0);
        topLine->setSpacing(kRowGap);
        topLine->addWidget(people::wrappedLabel(who.text, type.body, &ui::TokenColors::text, top), 1);
        ui::Money::Options money;
        money.colorRole = role;
        money.size = ui::MoneySize::row;
        topLine->addWidget(new ui::Money(who.cents, who.currency, money, top));
        textColumn->addWidget(top);
        textColumn->addWidget(
            people::wrappedLabel(who.breakdown, type.footnote, &ui::TokenColors::textSecondary, texts));
        grid->addWidget(texts, 1);
        column->addWidget(row);
    }
    // The card gets no padding because the rows bring their own margins; with both, the text would
    // be indented twice.
    auto* card = new ui::AppCard(rows, {.padding = QMargins()}, this);
    card->setObjectName(QStringLiteral("friend-who-pays"));
    return card;
}

QWidget* FriendContent::statsRow(const FriendScreenState& state) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("friend-stats"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kRowGap);
    // A tile can hold several amounts, one below the other, for example one per currency. Sign and
    // colour are decided per tile, not per amount.
    for (const StatTileState& tile : state.stats) {
        auto* amounts = new QWidget();
        QVBoxLayout* column = people::pageColumn(amounts, 2);
        for (const people::AmountPair& pair : tile.amounts) {
            ui::Money::Options money;
            money.colorRole = tile.positive ? &ui::TokenColors::positive : &ui::TokenColors::danger;
            money.fit = true;
            column->addWidget(new ui::Money(pair.cents, pair.currency, money, amounts));
        }
        line->addWidget(new ui::StatTile(tile.label, amounts, row), 1);
    }
    // The entry count is always the last tile. It has the same stretch of 1 as the others, so the
    // width is shared evenly among them.
    line->addWidget(new ui::StatTile(s.friendsEntries(), QString::number(state.openCount), row), 1);
    return row;
}

QWidget* FriendContent::cycleMarker(const QString& text, bool hairline, QWidget* parent) {
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
    // A local class works here because it only overrides paintEvent(). Adding signals or slots
    // would need Q_OBJECT, which moc doesn't support in a local class.
    class Marker final : public QWidget {
      public:
        Marker(bool hairline, QWidget* parent) : QWidget(parent), hairline_(hairline) {}

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            // The tokens are looked up on each paint and not stored, so a repaint after a theme
            // change uses the new colours.
            const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
            painter.fillRect(rect(), tokens.positiveSoft);
            // The line is drawn over the fill, along the top edge. Painted first, it would be
            // covered.
            if (hairline_) {
                painter.fillRect(QRectF(0, 0, width(), kHairline), tokens.hairline);
            }
        }

      private:
        bool hairline_;
    };
    auto* marker = new Marker(hairline, parent);
    marker->setObjectName(QStringLiteral("cycle-marker"));
    marker->setAccessibleName(text);
    auto* line = new QHBoxLayout(marker);
    line->setContentsMargins(kRowPadding, kMarkerPadding, kRowPadding, kMarkerPadding);
    line->setSpacing(8);
    line->addWidget(
        new ui::IconGlyph(QStringLiteral("check_circle"), kMarkerIcon, &ui::TokenColors::positive, marker));
    auto* words = people::wrappedLabel(text, type.footnoteStrong, &ui::TokenColors::positive, marker);
    words->setObjectName(QStringLiteral("cycle-marker-text"));
    line->addWidget(words, 1);
    return marker;
}

// The row state supplies what is shown and the entry what the callbacks act on, so both arguments
// must describe the same entry.
QWidget* FriendContent::entryRow(const EntryRowState& row, const api::FriendActivity& entry,
                                 const FriendScreenActions& actions, QWidget* parent) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    ui::ListRow::Options options;
    options.title = row.title;
    options.subtitle = row.subtitle;
    // An expense shows its category icon and the default amount colour. A payment gets a fixed
    // tile and a secondary amount colour, which sets it apart in the list.
    if (row.kind == EntryKind::expense) {
        options.leading = new ui::CategoryIcon(row.category, kTileSize);
        ui::Money::Options money;
        money.showPlus = row.showPlus;
        options.trailing = new ui::Money(row.amountCents, row.currency, money);
    } else {
        options.leading = new people::TintTile(QStringLiteral("payments"), &ui::TokenColors::positive,
                                               kTileSize, kTileIcon, people::TileShape::round, nullptr);
        ui::Money::Options money;
        money.showPlus = row.showPlus;
        money.colorRole = &ui::TokenColors::textSecondary;
        options.trailing = new ui::Money(row.amountCents, row.currency, money);
    }
    options.divider = row.hairline;
    options.semanticsLabel = row.spoken;
    // The callbacks copy the actions and the entry, since both references belong to the apply()
    // pass that builds the row and a tap comes later.
    options.onTap = [actions, entry] { actions.open(entry); };
    options.onMore = [actions, entry] { actions.rowMenu(entry); };
    options.moreLabel = s.l10nMoreButtonTooltip();
    // The menu is built along with the row, so it reflects the online state of this pass; a later
    // change reaches it when apply() builds the rows again.
    options.menuActions = actions.rowActions(entry);
    // Deleting appears as a separate destructive action only if the state allows it for this row.
    if (row.deletable) {
        options.destructiveActions.push_back(ui::RowAction{QStringLiteral("delete"), s.commonDelete(),
                                                           [actions, entry] { actions.deleteEntry(entry); },
                                                           true});
    }
    auto* made = new ui::ListRow(options, parent);
    made->setObjectName(QStringLiteral("entry-") + row.id);
    return made;
}

QWidget* FriendContent::entriesCard(const FriendScreenState& state, const FriendScreenActions& actions) {
    const l10n::Strings s = l10n::StringsScope::of(this);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("friend-entries"));
    QVBoxLayout* outer = people::pageColumn(box, kSectionGap);

    // Created without a parent, since it goes into a card only further down. Each path below must
    // either hand it to a card or delete it.
    auto* rows = new QWidget();
    QVBoxLayout* column = people::pageColumn(rows);
    // Entries still waiting to be sent come before the loaded ones. The i > 0 argument is false
    // for the first row, which has no row above it.
    for (int i = 0; i < state.pending.size(); ++i) {
        column->addWidget(people::pendingEntryRow(screen_, screen_->services_.container,
                                                  state.pending[i].view, state.pending[i].payment, i > 0,
                                                  people::TileShape::round, rows));
    }
    // Without loaded entries the page shows an invitation to add one. Pending rows, if there are
    // any, keep their own card above it, so an expense just queued stays visible.
    if (state.emptyCard) {
        if (!state.pending.isEmpty()) {
            outer->addWidget(new ui::AppCard(rows, {.padding = kListPadding}, box));
        } else {
            // No card takes the container in this case, and without a parent nothing else would
            // delete it.
            delete rows;
        }
        FriendScreenActions copy = actions;
        auto* empty = new ui::EmptyState(QStringLiteral("receipt_long"), state.emptyTitle,
                                         s.friendsAddExpense(), [copy] { copy.addExpense(); });
        empty->setObjectName(QStringLiteral("friend-empty"));
        outer->addWidget(new ui::AppCard(empty, {}, box));
        return box;
    }
    // The view must be present here: this is reached in content mode, after the empty case has
    // returned.
    const QList<api::FriendActivity>& activity = state.view->activity();
    // rows[i] describes activity[i]. The rows may stop early, as they do for a paged list, but
    // they must not be filtered, reordered or longer than the activity, or taps and deletes would
    // hit the wrong entry.
    for (int i = 0; i < state.rows.size(); ++i) {
        const EntryRowState& row = state.rows[i];
        // A marker belongs directly above the row whose state carries it.
        if (row.marker) {
            column->addWidget(cycleMarker(*row.marker, row.markerHairline, rows));
        }
        column->addWidget(entryRow(row, activity[i], actions, rows));
    }
    if (state.loadMore) {
        FriendDetailScreen* screen = screen_;
        // The larger window takes effect in the next apply(). That call is queued because it
        // clears the column holding this button, which must not happen while the button's own
        // handler is running. With the screen as context, Qt drops the call if the screen is
        // destroyed first.
        auto* more = new ui::LoadMoreRow(s.commonLoadMore(), [screen] {
            screen->paging_.loadMore();
            QMetaObject::invokeMethod(
                screen, [screen] { screen->apply(); }, Qt::QueuedConnection);
        });
        more->setObjectName(QStringLiteral("friend-load-more"));
        column->addWidget(more);
    }
    outer->addWidget(new ui::AppCard(rows, {.padding = kListPadding}, box));
    return box;
}

// -------------------------------------------------------------------------------------------------
// Screen

FriendDetailScreen::FriendDetailScreen(QString id, bool embedded, FriendServices services, QWidget* parent)
    : QWidget(parent),
      id_(std::move(id)),
      embedded_(embedded),
      services_(std::move(services)),
      paging_(kEntryPageSize),
      state_(std::make_unique<FriendScreenState>()),
      frame_(this, [this] {
          // Whether the header is compact isn't part of the recorded shape. Forgetting the shape
          // forces rebuildFrame() to lay the header out again.
          shape_.reset();
          apply();
      }) {
    // A pane's name includes the id, so panes for different friends can be told apart; the full
    // page has a fixed name.
    setObjectName(embedded_ ? QStringLiteral("pane-") + id_ : QStringLiteral("screen.friend-detail"));
    new ui::AccentScope(ui::SectionAccents::forLocation(QStringLiteral("/friends")), this);
    // Starting from the requested id keeps the first load from counting as a change of friend in
    // apply().
    windowFriend_ = id_;
    if (id_.isEmpty()) {
        // Without an id there is nothing to load: the error state.
        data::QueryState<api::FriendDetail> failed;
        failed.status = data::QueryStatus::error;
        query_ = failed;
    } else if (services_.container) {
        // Both the stored result and the redraw happen in this callback, so query_ is up to date
        // whenever apply() reads it.
        queryWatch_ = people::friendDetailProvider(*services_.container, id_, this,
                                                   [this](const data::QueryState<api::FriendDetail>& state) {
                                                       query_ = state;
                                                       apply();
                                                   });
    }
    // With an empty id the watches get no container, in line with the query above, which isn't
    // started either.
    watches_.follow(id_.isEmpty() ? nullptr : services_.container, data::QueryKeys::friend_(id_),
                    services_.settle, this, [this] { apply(); });
    // Header, menu button and footer take their texts when the frame is built, so a new language
    // needs a new frame and not just new content.
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) {
        shape_.reset();
        apply();
    });
}

// Defined here, where FriendScreenState is a complete type, as the unique_ptr needs for deleting
// it.
FriendDetailScreen::~FriendDetailScreen() = default;

const FriendScreenState& FriendDetailScreen::state() const {
    return *state_;
}

ui::CollapsingScaffold* FriendDetailScreen::scaffold() const {
    return frame_.scaffold();
}

// Makes a fresh object on each call, so a handler that calls it on click works with the view, user
// id and online flag of that moment. The user id is empty until one is known.
FriendScreenActions FriendDetailScreen::actions() {
    return FriendScreenActions(this, services_, id_, watches_.userId.value_or(QString()), state_->view,
                               watches_.online);
}

void FriendDetailScreen::exportStatement() {
    actions().exportStatement();
}

// The one path from data to screen. It may be called before the page has a strings scope and then
// returns; the binding in the constructor calls it again once strings arrive.
void FriendDetailScreen::apply() {
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    FriendScreenInputs inputs;
    inputs.query = query_;
    // Takes the first of the user's currencies and so relies on parseCurrencies() returning at
    // least one entry, even for empty text.
    inputs.fallbackCurrency = core::parseCurrencies(watches_.userCurrencies).first();
    inputs.pending = people::pendingPageEntries(services_.container, s.translator(), watches_.ghosts);
    // The window belongs to one friend: a pane that switched friends starts again at one page.
    if (query_ && query_->data) {
        const QString loaded = query_->data->friendInfo().id();
        // Compares the loaded id, not id_, because the data shows whose entries are on display.
        // With three pages open for one friend, data for another brings the window back to a
        // single page.
        if (loaded != windowFriend_) {
            windowFriend_ = loaded;
            paging_ = data::PagedList(kEntryPageSize);
        }
    }
    // Has to follow the check above; otherwise the state would be computed with the previous
    // friend's window.
    inputs.window = EntryWindow{windowFriend_, paging_};
    inputs.online = watches_.online;
    // Without an exporter the state is told that exporting isn't possible, so that the page can
    // reflect it.
    inputs.canExport = static_cast<bool>(services_.exporter);
    inputs.languageCode = s.translator().code();
    inputs.clock = services_.settle.clock;
    *state_ = friendScreenState(inputs, s);
    // Comes after the new state, which it reads, and before showState(), because it may replace
    // content_. In the other order the fresh content would stay empty.
    rebuildFrame();
    content_->showState(*state_, actions());
    // Brings title, subtitle and the online and export flags up to date even when the frame was
    // kept.
    frame_.show(state_->title, state_->subtitle, state_->mode == FriendScreenMode::loading, watches_.online,
                state_->exportEnabled);
}

void FriendDetailScreen::rebuildFrame() {
    const bool loaded = state_->mode == FriendScreenMode::content;
    // These three values decide whether the frame is built again. If showPdf, showInvite or
    // showFooter ever changed on its own, the old buttons would stay, so a new condition for them
    // must be added to this tuple.
    const std::tuple<bool, bool, bool> shape{loaded, state_->hasActivity, state_->isPlaceholder};
    // An example: loading gives {false, false, false} and a loaded friend with entries {true,
    // true, false}, so the frame is rebuilt. One more entry leaves the tuple equal and keeps the
    // header and its open state.
    if (shape_ && *shape_ == shape && frame_.built()) {
        return;
    }
    shape_ = shape;
    const l10n::Strings s = l10n::StringsScope::of(this);
    frame_.clear();

    people::PageHeader header;
    header.kind = QStringLiteral("friend");
    header.id = id_;
    header.title = state_->title;
    header.subtitle = state_->subtitle;
    header.embedded = embedded_;
    header.loaded = loaded;
    header.online = watches_.online;
    if (services_.container && !id_.isEmpty()) {
        platform::ProviderContainer* container = services_.container;
        const QString id = id_;
        // Captures the container and the id by value and not the screen, so the refresh doesn't
        // depend on the screen's lifetime.
        header.refresh = [container, id] { return people::refreshFriend(*container, id); };
    }
    if (loaded) {
        // A compact header keeps the name whole: exporting and inviting move into the menu.
        const bool compact = frame_.compact();
        // On a compact header with showPdf set, the pill below is skipped and the menu gets the
        // export entry; on a wide one it is the reverse. The flags keep an action from showing in
        // both places or in neither.
        const bool pdfInMenu = state_->showPdf && compact;
        const bool inviteInMenu = state_->showInvite && compact;
        if (state_->showPdf && !pdfInMenu) {
            header.actions.push_back(people::pagePdfPill(QStringLiteral("friend-pdf"), s.friendsExportPdf(),
                                                         [this] { exportStatement(); }));
        }
        if (state_->showInvite && !inviteInMenu) {
            // The handler calls actions() on click and thus uses the state of that moment, not the
            // one the header was built with.
            auto* invite = new ui::HeaderIconButton(QStringLiteral("person_add_alt"), s.friendsInviteToApp(),
                                                    [this] { actions().invite(); });
            invite->setObjectName(QStringLiteral("friend-invite"));
            header.actions.push_back(invite);
        }
        // The menu's entries are made on opening, so they follow the current state, while the two
        // flags stay fixed to this header's layout.
        header.actions.push_back(people::pageMenuButton(
            QStringLiteral("friend-more"), s.l10nMoreButtonTooltip(),
            [this, pdfInMenu, inviteInMenu] { return actions().friendMenu(pdfInMenu, inviteInMenu); }));
    }
    // The footer's actions need a loaded view, which is why it is added in content mode only.
    if (loaded && state_->showFooter) {
        frame_.setFooter(people::pageFooterBar(
            QStringLiteral("friend"), s.friendsAddExpense(), [this] { actions().addExpense(); },
            s.friendsSettleUp(), [this] { actions().settleUp(); }, kBodyMaxWidth, this));
    }
    // Starts empty; apply() fills it right after this method returns.
    content_ = new FriendContent(this);
    frame_.build(
        std::move(header), content_, kBodyMaxWidth, [this] { exportStatement(); }, state_->exportEnabled);
}

}  // namespace tobrix::friends
