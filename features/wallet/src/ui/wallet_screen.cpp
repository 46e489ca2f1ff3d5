/*
 * Shows the wallet list page and, in wide windows, the chosen wallet beside it. The watches on the
 * wallet query, the queued rows, the connection and the session end in render(), which works out a
 * new WalletListState and builds the list widgets again from it. The first strings to arrive make
 * build() create the lasting frame; later strings only relabel that frame, and render() does
 * nothing until it exists. Taps and menu entries go through open(), archive() and openNewWallet().
 * renderPane() closes every render and changes the detail pane only when the wanted wallet id
 * differs from the one shown.
 */
#include "features/wallet/public/wallet_screen.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "features/offline/public/offline.h"
#include "features/wallet/public/wallet_list.h"
#include "features/wallet/public/wallet_providers.h"
#include "features/wallet/src/state/wallet_screen_state.h"
#include "features/wallet/src/ui/wallet_detail_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "platform/providers/watched.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/theme/accents.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/theme/window_class.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_fit.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::wallet {

namespace {

constexpr int kListGap = 12;
constexpr int kCardPadding = 16;
constexpr int kBadgeSize = 44;
constexpr qreal kBadgeRadius = 14;
constexpr qreal kBadgeTint = 0.12;
constexpr int kBadgeIcon = 22;
constexpr int kCheckIcon = 20;
constexpr int kBarHeight = 8;
constexpr qreal kBarRadius = 4;
constexpr qreal kArchivedOpacity = 0.6;
constexpr int kSkeletonHero = 186;
constexpr int kSkeletonRow = 132;
constexpr qreal kSkeletonRadius = 24;
constexpr int kRowGap = 12;
constexpr int kSmallGap = 4;
// The name keeps room for a few letters; a wide balance scales down rather than crowd it out.
constexpr int kNameMinWidth = 96;
constexpr int kHeroGap = 8;

const QString kWalletIcon = QStringLiteral("round/account_balance_wallet");
const QStringList kWalletsKey{QStringLiteral("wallets")};

// Installs the layout on the widget, which then owns it, so call this once per widget. Margins are
// zero, which leaves the spacing argument as the only gap between rows.
QVBoxLayout* listColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The language comes from the nearest strings scope around the widget; with no scope found it
// falls back to English, so a card can still be worded.
QString listLanguageOf(const QWidget* place) {
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(place)) {
        return scope->translator()->code();
    }
    return QStringLiteral("en");
}

// The tinted square in front of a wallet's name.
class WalletBadge final : public QWidget {
  public:
    WalletBadge(bool savings, bool archived, QWidget* parent) : QWidget(parent), archived_(archived) {
        setFixedSize(kBadgeSize, kBadgeSize);
        icon_ = new ui::IconGlyph(savings ? QStringLiteral("savings") : QStringLiteral("payments"),
                                  kBadgeIcon, &ui::TokenColors::textSecondary, this);
        // Centres the glyph by hand, as the badge has no layout: (44 - 22) / 2 leaves 11 pixels on
        // each side.
        icon_->setGeometry((kBadgeSize - kBadgeIcon) / 2, (kBadgeSize - kBadgeIcon) / 2, kBadgeIcon,
                           kBadgeIcon);
        // An archived wallet keeps the secondary text colour given above. The accent is read once,
        // here, while the tinted square reads it at each paint.
        if (!archived_) {
            icon_->setColor(ui::AccentScope::of(this).solid);
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kBadgeRadius, kBadgeRadius);
        painter.fillPath(path, ui::withAlphaF(ui::AccentScope::of(this).solid, kBadgeTint));
    }

  private:
    bool archived_;
    ui::IconGlyph* icon_;
};

// The target progress, filled from the start side.
class WalletProgressBar final : public QWidget {
  public:
    // The fill is a share of the width, where 1 is the whole track. It is used as given, so the
    // caller keeps it at 1 or below.
    WalletProgressBar(double fill, QWidget* parent) : QWidget(parent), fill_(fill) {
        setFixedHeight(kBarHeight);
        setObjectName(QStringLiteral("wallet-progress"));
    }
    double fill() const { return fill_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), kBarRadius, kBarRadius);
        painter.fillPath(track, tokens.surfaceStrong);
        // A zero or negative share leaves the bare track.
        if (fill_ <= 0) {
            return;
        }
        // With a width of 200 and a fill of 0.25 the bar is 50 wide. It starts at 0 in a
        // left-to-right layout and at 200 - 50 = 150 in a right-to-left one, so it grows from the
        // right edge there.
        const qreal width = rect().width() * fill_;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF filled(rtl ? rect().width() - width : 0, 0, width, rect().height());
        QPainterPath bar;
        bar.addRoundedRect(filled, kBarRadius, kBarRadius);
        painter.fillPath(bar, ui::AccentScope::of(this).solid);
    }

  private:
    double fill_;
};

// The colour is named by a pointer to a TokenColors member, so callers pick a role without reading
// the current theme themselves.
ui::TextLabel* listText(const QString& text, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                        QWidget* parent) {
    auto* label = new ui::TextLabel(text, style, parent);
    label->setColorRole(role);
    return label;
}

}  // namespace

// Fills in what the providers can give. The hooks openWallet, detailPane, locationChanges and
// takeNewFlag are not set here; the screen tests each before calling it, so one left empty only
// switches off what depends on it.
WalletScreenInputs WalletScreenInputs::from(platform::ProviderContainer& container) {
    WalletScreenInputs inputs;
    inputs.services = WalletSheetServices::from(container);
    inputs.ghosts = container.read(offline::ghostRowsProvider, kWalletsKey);
    inputs.editors = *container.read(offline::outboxEditorsProvider);
    // The lambda keeps the container by address, so the container must outlive every copy of these
    // inputs.
    platform::ProviderContainer* services = &container;
    inputs.openOutbox = [services](QWidget* context) {
        core::spawn(offline::showOutboxSheet(context, offline::OfflineServices::from(*services)),
                    QStringLiteral("outbox sheet"));
    };
    return inputs;
}

WalletScreen::WalletScreen(WalletScreenInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), state_(std::make_unique<WalletListState>()) {
    setObjectName(QStringLiteral("screen.wallet"));
    auto* layout = listColumn(this, 0);
    // Bound before the watches below, because build() makes the widgets they work on. A watch that
    // reports earlier than the first strings only stores its value: render() returns at once and
    // the next render picks it up.
    l10n::StringsScope::bind(this, [this, layout](const l10n::Strings& s) {
        // Taken before strings_ is filled, since an empty strings_ is the sign that build() has
        // not run. Building twice would leave two frames in the layout, so later strings only
        // rename the lasting controls.
        const bool first = !strings_;
        strings_.emplace(s);
        if (first) {
            build(s);
            layout->addWidget(split_);
        } else {
            scaffold_->setTitle(s.walletTitle());
            newButton_->setAccessibleName(s.walletNewWallet());
            newButton_->setToolTip(s.walletNewWallet());
        }
        // The list content holds translated text throughout, so it is built again in the new
        // language instead of being relabelled piece by piece.
        render();
    });

    // Each source below is optional, and a missing one leaves its member at the starting value.
    // The subscriptions are members, so they last as long as the screen.
    if (inputs_.services.container) {
        listWatch_ = walletsProvider(*inputs_.services.container, this,
                                     [this](const data::QueryState<QList<api::WalletSummary>>& state) {
                                         query_ = state;
                                         render();
                                     });
    }
    if (inputs_.ghosts) {
        ghostWatch_ = inputs_.ghosts->rows().value(this, [this](const QList<data::GhostEntry>& rows) {
            ghosts_ = rows;
            render();
        });
    }
    if (inputs_.services.online) {
        onlineWatch_ = inputs_.services.online->changes(this, [this](const bool& online) {
            // A change can come before the first strings, while there is no scaffold yet; build()
            // then reads online() for itself.
            if (scaffold_) {
                scaffold_->setOnline(online);
            }
            // The card menus are worked out from the connection state, so the cards have to be
            // built again when it flips.
            render();
        });
    }
    if (inputs_.services.session) {
        sessionWatch_ = inputs_.services.session->sessionValue(this, [this](const api::SessionState& state) {
            // A session without a user is passed on as an empty currency text. Only a different
            // home currency leads to a render, as nothing else in the session is used by the list;
            // other session updates leave the page untouched.
            const QString home = homeCurrencyOf(state.user ? state.user->currencies() : QString());
            if (home != homeCurrency_) {
                homeCurrency_ = home;
                render();
            }
        });
    }
    if (inputs_.locationChanges) {
        // The page may already be open when a new location asks for the new-wallet sheet, so the
        // flag is looked at on each change and not only at the start.
        locationWatch_ = inputs_.locationChanges(this, [this] { checkNewFlag(); });
    }
    // After the page is in place, so the sheet opens over it.
    QMetaObject::invokeMethod(
        this, [this] { checkNewFlag(); }, Qt::QueuedConnection);
}

WalletScreen::~WalletScreen() = default;

// Gives out the object that render() overwrites in place. A reference kept across a render shows
// the newer state, so copy it to compare before and after.
const WalletListState& WalletScreen::state() const {
    return *state_;
}

// Without a connection source the page counts as online, so no action is held back for lack of
// one.
bool WalletScreen::online() const {
    return !inputs_.services.online || inputs_.services.online->value();
}

// Creates the parts that survive a render: the header button, the scaffold, the width-limited body
// and the split view. The body stays empty here; render() puts the list into bodyLayout_.
void WalletScreen::build(const l10n::Strings& strings) {
    newButton_ =
        new ui::HeaderIconButton(kWalletIcon, strings.walletNewWallet(), [this] { openNewWallet(); });
    newButton_->setObjectName(QStringLiteral("wallet-new"));
    // Centred and at most 760 wide, in layouts, so the page follows the list's height.
    auto* centred = new QWidget();
    auto* row = new QHBoxLayout(centred);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    body_ = new QWidget(centred);
    body_->setMaximumWidth(kMaxWidth);
    body_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bodyLayout_ = listColumn(body_, 0);
    // Equal spacers on both sides share the width that the body's maximum leaves over, which keeps
    // the body in the middle.
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    row->addWidget(body_, 0, Qt::AlignTop);
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));

    ui::CollapsingScaffold::Options options;
    options.title = strings.walletTitle();
    options.actions = {newButton_};
    options.children = {centred};
    options.online = online();
    options.drivesTabBar = true;
    platform::ProviderContainer* container = inputs_.services.container;
    // The conditions are tested when the user pulls, not when the page is built, so they see the
    // current query and connection. The lambda returns a task without being a coroutine itself, so
    // its captures are finished with by the time it returns; a refresh that may not run yields a
    // task that is already done.
    options.onRefresh = [this, container]() -> QCoro::Task<> {
        if (!container || !canRefreshWallets(query_, online())) {
            return core::ready();
        }
        return refreshWallets(*container);
    };
    scaffold_ = new ui::CollapsingScaffold(options);

    auto* placeholder = new ui::EmptyState(kWalletIcon, strings.walletTitle());
    placeholder->setObjectName(QStringLiteral("wallet-pane-placeholder"));
    split_ = new ui::ListDetail(scaffold_, nullptr, placeholder, this);
    watcher_ = new ui::WindowClassWatcher(this);
    // Crossing a size class affects only the pane, so the list is not built again. renderPane()
    // compares ids and stops there if the change makes no difference.
    connect(watcher_, &ui::WindowClassWatcher::changed, this, [this] { renderPane(); });
}

// Replaces the list instead of patching it: the state is computed from the stored members, a new
// content widget is filled from it, and the old one is retired. Anything that must survive, such
// as the selection or the archived switch, has to live in a member and not in a list widget.
void WalletScreen::render() {
    if (!strings_ || !body_) {
        return;
    }
    *state_ =
        walletListState(query_, homeCurrency_, showArchived_, static_cast<int>(ghosts_.size()), *strings_);
    // No refresh while the first load runs without data; after a failure it is offered again.
    scaffold_->setLoading(state_->body == WalletListBody::loading);
    // The switch belongs to the content that is about to go, so the pointer is dropped first and
    // set again only if the new content has a switch.
    switch_ = nullptr;
    if (content_) {
        // Deletion waits for the event loop because render() can run inside a handler of one of
        // these very widgets, for example a card tap that reaches open(). Hiding comes first, or
        // the old and the new list would share the layout until then.
        content_->hide();
        content_->deleteLater();
    }
    auto* content = new QWidget(body_);
    content->setObjectName(QStringLiteral("wallet-list"));
    QVBoxLayout* column = listColumn(content, kListGap);
    const WalletListState& state = *state_;
    // The order of the cases matters: loading and failure are settled before emptiness, so the
    // empty card is not shown for a list that has not been read.
    if (state.body == WalletListBody::loading) {
        column->addWidget(skeletons(content));
    } else if (state.body == WalletListBody::error) {
        auto* error = new ui::ErrorState(
            strings_->commonErrorBody(), strings_->commonRetry(), [this] { retry(); }, content);
        error->setObjectName(QStringLiteral("wallet-error"));
        column->addWidget(error);
    } else if (state.empty) {
        // Queued entries are shown above the empty card too, so a wallet that is still waiting to
        // be sent is visible when the list has no rows.
        if (state.showGhosts) {
            column->addWidget(ghostCard(content));
        }
        column->addWidget(emptyCard(content));
    } else {
        column->addWidget(hero(content));
        if (state.showSwitch) {
            std::vector<std::pair<bool, QString>> segments{{false, strings_->commonActive()},
                                                           {true, state.archivedLabel}};
            auto* segmented = new ui::Segmented<bool>(
                segments, state.showingArchived,
                [this](const bool& archived) {
                    // Queued because setShowArchived() renders and so retires this very control.
                    // The switch finishes handling its click first.
                    QMetaObject::invokeMethod(
                        this, [this, archived] { setShowArchived(archived); }, Qt::QueuedConnection);
                },
                {}, content);
            segmented->setObjectName(QStringLiteral("wallet-archived-switch"));
            switch_ = segmented;
            column->addWidget(segmented);
        }
        if (state.showGhosts) {
            column->addWidget(ghostCard(content));
        }
        for (const api::WalletSummary& row : state.rows) {
            column->addWidget(card(row, content));
        }
    }
    // Takes up spare height at the bottom, so the cards keep their own height and stay at the top.
    column->addStretch(1);
    bodyLayout_->addWidget(content);
    content_ = content;
    // open() relies on this call: it only sets selected_ and renders, and the pane follows from
    // here.
    renderPane();
}

void WalletScreen::renderPane() {
    if (!split_) {
        return;
    }
    // Only wide windows show the pane; the selection stays for when the window widens again.
    const bool wide = ui::windowClassOf(this) >= ui::WindowClass::expanded;
    // Say wallet A is selected in a wide window: wanted is A and its pane is built. Narrowing
    // makes wanted empty and the pane is dropped, while selected_ stays A. Widening makes wanted A
    // again, which differs from the empty paneWallet_, so the pane is built anew.
    const std::optional<QString> wanted = wide ? selected_ : std::nullopt;
    // Renders come with each query, queue or connection update. Leaving the pane alone for an
    // unchanged id keeps its scroll position and input through them.
    if (wanted == paneWallet_) {
        return;
    }
    // Recorded even when no detailPane hook is set, so later renders with the same id end at the
    // check above.
    paneWallet_ = wanted;
    QWidget* detail = wanted && inputs_.detailPane ? inputs_.detailPane(*wanted, split_) : nullptr;
    if (detail) {
        // A new id makes a new screen.
        detail->setObjectName(QStringLiteral("pane-wallet-") + *wanted);
    }
    split_->setDetail(detail);
}

QWidget* WalletScreen::skeletons(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("wallet-skeletons"));
    QVBoxLayout* column = listColumn(box, kListGap);
    // One tall block stands for the total and two lower ones for wallet cards. With the two gaps
    // of 12 they take 186 + 132 + 132 + 24 = 474 pixels.
    for (const int height : {kSkeletonHero, kSkeletonRow, kSkeletonRow}) {
        column->addWidget(new ui::Skeleton(std::nullopt, height, kSkeletonRadius, box));
    }
    return box;
}

QWidget* WalletScreen::emptyCard(QWidget* parent) {
    auto* empty = new ui::EmptyState(kWalletIcon, strings_->walletEmpty(), strings_->walletNewWallet(),
                                     [this] { openNewWallet(); });
    auto* card = new ui::AppCard(empty, {}, parent);
    card->setObjectName(QStringLiteral("wallet-empty"));
    return card;
}

// Makes one row for each queued entry, in the order of ghosts_. A tap on any row opens the whole
// outbox sheet, not the tapped entry alone.
QWidget* WalletScreen::ghostCard(QWidget* parent) {
    auto* rows = new QWidget();
    QVBoxLayout* column = listColumn(rows, 0);
    for (const data::GhostEntry& ghost : ghosts_) {
        // An entry counts as editable when one of the editors handed in with the inputs accepts
        // it; the row's view is worded accordingly.
        const bool canEdit = offline::editorFor(inputs_.editors, ghost.item).has_value();
        ui::PendingEntryView view = offline::pendingEntryView(strings_->translator(), ghost.item, canEdit);
        auto* row = new ui::PendingRow(view, [this] {
            if (inputs_.openOutbox) {
                inputs_.openOutbox(this);
            }
        });
        row->setObjectName(QStringLiteral("ghost-") + ghost.item.request.id());
        column->addWidget(row);
    }
    // Inset, so the rows' own fills leave the card's rounded corners.
    auto* card = new ui::AppCard(
        rows, {.padding = QMargins(kSmallGap * 2, kSmallGap * 2, kSmallGap * 2, kSmallGap * 2)}, parent);
    card->setObjectName(QStringLiteral("wallet-queued"));
    return card;
}

// The first total is drawn large on its own line. With three totals, a rule follows and the other
// two share a row in the smaller size; with one total, both the rule and the row are left out.
QWidget* WalletScreen::hero(QWidget* parent) {
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* inner = new QWidget();
    QVBoxLayout* column = listColumn(inner, kHeroGap);
    column->addWidget(
        listText(strings_->walletCurrentBalance(), scale.footnote, &ui::TokenColors::textSecondary, inner));
    // The list must hold at least one total, because first() is not allowed on an empty list.
    // render() calls this only when the state is not empty.
    const QList<api::CurrencyAmount>& totals = state_->totals;
    auto* first = new ui::Money(totals.first().cents(), totals.first().currency(),
                                ui::Money::Options{.size = ui::MoneySize::hero, .fit = true}, inner);
    first->setObjectName(QStringLiteral("wallet-total"));
    column->addWidget(first);
    if (totals.size() > 1) {
        column->addWidget(new HeroRule(inner));
        auto* more = new QWidget(inner);
        auto* flow = new ui::FlowLayout(more, kRowGap, kSmallGap);
        for (qsizetype i = 1; i < totals.size(); ++i) {
            auto* money = new ui::Money(totals[i].cents(), totals[i].currency(),
                                        ui::Money::Options{.size = ui::MoneySize::row}, more);
            money->setObjectName(QStringLiteral("wallet-total-") + totals[i].currency());
            flow->addWidget(money);
        }
        column->addWidget(more);
    }
    auto* card = new ui::AppCard(inner,
                                 {.padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding),
                                  .semanticsLabel = strings_->walletCurrentBalance()},
                                 parent);
    card->setObjectName(QStringLiteral("wallet-hero"));
    return card;
}

// The wording and the choices come from walletCardState() and walletCardMenu(); this method only
// lays them out. The top line holds the badge, the name, an optional check mark and the amounts,
// with the progress below.
QWidget* WalletScreen::card(const api::WalletSummary& row, QWidget* parent) {
    // With nothing selected, selected_ is empty and equals no id, so no card is marked.
    const WalletCardState state =
        walletCardState(row, selected_ == row.id(), *strings_, listLanguageOf(this));
    const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(this);
    auto* inner = new QWidget();
    QVBoxLayout* column = listColumn(inner, kRowGap);

    auto* top = new QWidget(inner);
    auto* line = new QHBoxLayout(top);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kRowGap);
    line->addWidget(new WalletBadge(state.savings, state.archived, top), 0, Qt::AlignTop);
    auto* names = new QWidget(top);
    QVBoxLayout* nameColumn = listColumn(names, kSmallGap);
    // The wallet's name as its owner typed it: one line, whole on hover.
    auto* name = new ui::BidiText(state.name, scale.headline, names);
    name->setColorRole(&ui::TokenColors::text);
    name->setObjectName(QStringLiteral("wallet-name"));
    name->setStrikeOut(state.archived);
    ui::markUserName(name);
    nameColumn->addWidget(name);
    nameColumn->addWidget(listText(state.kindLabel, scale.footnote, &ui::TokenColors::textSecondary, names));
    names->setMinimumWidth(kNameMinWidth);
    // The names have the only stretch on the line, so they take the free width while the badge,
    // check mark and amounts keep to what they need.
    line->addWidget(names, 1);
    if (state.selected) {
        auto* check =
            new ui::IconGlyph(QStringLiteral("check_circle"), kCheckIcon, &ui::TokenColors::accent, top);
        check->setColor(ui::AccentScope::of(this).solid);
        check->setObjectName(QStringLiteral("wallet-selected"));
        check->setFixedSize(kCheckIcon, kCheckIcon);
        line->addWidget(check, 0, Qt::AlignTop);
    }
    auto* amounts = new QWidget(top);
    QVBoxLayout* amountColumn = listColumn(amounts, kSmallGap);
    // The first amount is the prominent one. A wallet with two amounts shows the first large and
    // the second beneath it, smaller and in the secondary colour.
    for (qsizetype i = 0; i < state.amounts.size(); ++i) {
        ui::Money::Options options;
        options.size = i == 0 ? ui::MoneySize::large : ui::MoneySize::row;
        options.fit = true;
        if (i > 0) {
            options.colorRole = &ui::TokenColors::textSecondary;
        }
        auto* money = new ui::Money(state.amounts[i].cents(), state.amounts[i].currency(), options, amounts);
        // Trailing alignment lines the amounts up at the card's far edge, which is the left one in
        // a right-to-left layout.
        amountColumn->addWidget(money, 0, Qt::AlignTrailing);
    }
    line->addWidget(amounts, 0, Qt::AlignTop);
    column->addWidget(top);

    if (state.showProgress) {
        column->addWidget(new WalletProgressBar(state.fill, inner));
        auto* progress = listText(state.progressText, scale.footnote, &ui::TokenColors::textSecondary, inner);
        progress->setObjectName(QStringLiteral("wallet-progress-text"));
        column->addWidget(progress);
    }

    std::vector<ui::MenuAction> menu;
    // The entries depend on the connection at the time of the render, which is why the online
    // watch renders again.
    for (const WalletMenuEntry& entry : walletCardMenu(row, online(), *strings_)) {
        ui::MenuAction action{.label = entry.label,
                              .icon = entry.icon,
                              .hint = entry.hint,
                              .disabledReason = entry.disabledReason};
        // The id and flag are copied because row refers to an element of the state that the next
        // render() overwrites, while a menu action may run later.
        const QString id = row.id();
        const bool archived = row.archived();
        // Every kind other than open falls into the archive branch, so a new kind of entry needs a
        // case of its own here.
        if (entry.kind == WalletMenuEntry::Kind::open) {
            action.onSelected = [this, id]() -> QCoro::Task<> {
                open(id);
                return core::ready();
            };
        } else {
            // Passes the opposite of the row's flag: an archived wallet is sent false and comes
            // back, an active one is sent true.
            action.onSelected = [this, id, archived]() { return archive(id, !archived); };
        }
        menu.push_back(action);
    }
    const QString id = row.id();
    auto* card = new ui::AppCard(inner,
                                 {.onTap = [this, id] { open(id); },
                                  .padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding),
                                  .semanticsLabel = state.semanticLabel,
                                  .menuActions = menu},
                                 parent);
    // cardOf() finds the card by this name, so the two must be built the same way.
    card->setObjectName(QStringLiteral("wallet-") + row.id());
    if (state.archived) {
        // The card keeps its own effect (shadow and press scale); the content fades.
        auto* effect = new QGraphicsOpacityEffect(inner);
        effect->setOpacity(kArchivedOpacity);
        inner->setGraphicsEffect(effect);
    }
    return card;
}

// Searches only the current content, so a retired card waiting for deletion is not found. The
// result is null before the first render and for a wallet that the list does not show now, such as
// an archived one on the active side. The pointer is good only until the next render.
ui::AppCard* WalletScreen::cardOf(const QString& walletId) const {
    return content_ ? content_->findChild<ui::AppCard*>(QStringLiteral("wallet-") + walletId) : nullptr;
}

// A wide window keeps the choice in selected_, and render() then marks the card and fills the
// pane. A narrower one leaves the selection alone and goes to the wallet through the openWallet
// hook.
void WalletScreen::open(const QString& walletId) {
    if (ui::windowClassOf(this) >= ui::WindowClass::expanded) {
        selected_ = walletId;
        render();
        return;
    }
    if (inputs_.openWallet) {
        inputs_.openWallet(walletId);
    }
}

void WalletScreen::setShowArchived(bool archived) {
    // Choosing the side already shown would otherwise rebuild the whole list for nothing.
    if (showArchived_ != archived) {
        showArchived_ = archived;
        render();
    }
}

void WalletScreen::openNewWallet() {
    core::spawn(showNewWalletSheet(this, inputs_.services, inputs_.openWallet), QStringLiteral("new wallet"));
}

// A failed retry needs no message of its own, because the query's failure comes back through
// listWatch_ and render() draws the error state.
void WalletScreen::retry() {
    if (inputs_.services.container) {
        core::spawn(
            core::ignoringFailure(refreshWallets(*inputs_.services.container), "the list shows the failure"),
            QStringLiteral("retry wallets"));
    }
}

// The flag is the wanted state, not the current one: true archives and false restores. The id is
// taken by value, since the task can run on after the menu and its card are gone.
QCoro::Task<> WalletScreen::archive(QString walletId, bool archived) {
    ArchiveContext context;
    std::shared_ptr<WalletWrites> writes = inputs_.services.writes;
    if (writes) {
        // The lambda shares ownership of the writes object, so a write in progress does not depend
        // on the screen staying open.
        context.setArchived = [writes](QString id, bool value) { return writes->setArchived(id, value); };
    }
    context.toasts = ui::Toast::of(this);
    context.strings = strings_;
    return setWalletArchived(context, walletId, archived);
}

void WalletScreen::checkNewFlag() {
    // The hook has to clear the flag as it reports it; otherwise the next location change would
    // open the sheet a second time.
    if (inputs_.takeNewFlag && inputs_.takeNewFlag()) {
        openNewWallet();
    }
}

}  // namespace tobrix::wallet
