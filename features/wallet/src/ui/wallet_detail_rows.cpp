// The wallet page's lists: the range's transactions with the queued ones first, the archived
// entries, and the members with their invitations.

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "features/wallet/public/wallet_model.h"
#include "features/wallet/src/ui/wallet_detail_views.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"

namespace tobrix::wallet {

using namespace detail_views;

namespace {

// Minimum height of a toggle row in pixels, so a one-line label still leaves a comfortable target
// to tap; the row may grow taller.
constexpr int kToggleHeight = 48;
// The widest an amount at the end of a row may get, in pixels. Live and archived transaction rows
// both apply it, so a long figure cannot take the room the title needs.
constexpr int kTrailingMax = 140;

const QString kDetailWalletIcon = QStringLiteral("round/account_balance_wallet");

// The category's icon, or for the general category a tinted square with the direction's arrow.
class DirectionTile final : public QWidget {
  public:
    DirectionTile(bool income, QWidget* parent) : QWidget(parent), income_(income) {
        // The size is fixed, so the glyph can be centred by hand once in the constructor: half of
        // what the tile has left over goes on each side. A tile that could be resized would need a
        // layout or a resize handler instead.
        setFixedSize(kTxLeadingSize, kTxLeadingSize);
        auto* icon = new ui::IconGlyph(income ? QStringLiteral("south_west") : QStringLiteral("north_east"),
                                       kTxLeadingIcon,
                                       income ? &ui::TokenColors::positive : &ui::TokenColors::danger, this);
        icon->setGeometry((kTxLeadingSize - kTxLeadingIcon) / 2, (kTxLeadingSize - kTxLeadingIcon) / 2,
                          kTxLeadingIcon, kTxLeadingIcon);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), kTxLeadingRadius, kTxLeadingRadius);
        // The soft colour is looked up at paint time, not kept from the constructor, so a repaint
        // picks up whichever tokens apply by then. The glyph above it is a child widget and paints
        // itself afterwards.
        painter.fillPath(tile, income_ ? tokens.positiveSoft : tokens.dangerSoft);
    }

  private:
    bool income_;
};

// An empty category counts as general, so such entries get the arrow tile instead of a category
// icon without a category. The direction comes from the transaction through isIncome, not from the
// sign of a displayed amount. The row builders here pass no parent and hand the tile over through
// the row's options.
QWidget* txLeading(const api::WalletTx& tx, QWidget* parent) {
    if (tx.category() != QLatin1String("general") && !tx.category().isEmpty()) {
        return new ui::CategoryIcon(tx.category(), kTxLeadingSize, parent);
    }
    return new DirectionTile(isIncome(tx), parent);
}

// A queued entry's leading tile: a clock on the raised surface.
class PendingTile final : public QWidget {
  public:
    explicit PendingTile(QWidget* parent = nullptr) : QWidget(parent) {
        // The same size and glyph placement as DirectionTile, so queued entries line up with the
        // booked ones below them in the card.
        setFixedSize(kTxLeadingSize, kTxLeadingSize);
        auto* icon = new ui::IconGlyph(QStringLiteral("schedule"), kTxLeadingIcon,
                                       &ui::TokenColors::textSecondary, this);
        icon->setGeometry((kTxLeadingSize - kTxLeadingIcon) / 2, (kTxLeadingSize - kTxLeadingIcon) / 2,
                          kTxLeadingIcon, kTxLeadingIcon);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), kTxLeadingRadius, kTxLeadingRadius);
        painter.fillPath(tile, ui::TobrixTokens::of(this).surfaceRaised);
    }
};

// A full-width row that opens or closes a list under it: the label, and the chevron at the end.
class DetailToggle final : public ui::Clickable {
  public:
    // The open state is taken once, at construction, and picks the chevron. A tap only runs the
    // callback; the arrow turns when the list is built again with the other value of the flag. The
    // divider flag is for toggles that have rows above them.
    DetailToggle(const QString& label, bool open, bool divider, std::function<void()> onToggle,
                 QWidget* parent)
        : ui::Clickable(parent), divider_(divider) {
        setMinimumHeight(kToggleHeight);
        auto* content = new QWidget();
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(kDetailPadding, 0, kDetailPadding, 0);
        row->setSpacing(kCompactGap);
        ui::TextStyle style = ui::TobrixTypeScale::of(this).footnote;
        style.weight = 600;
        auto* text = new ui::TextLabel(label, style, content);
        text->setColorRole(&ui::TokenColors::textSecondary);
        row->addWidget(text, 1);
        row->addWidget(new ui::IconGlyph(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                         kTxLeadingIcon, &ui::TokenColors::textSecondary, content));
        setContent(content);
        // The chevron is only a picture, so the label is repeated as the accessible name and the
        // open state is passed on as the checked state. Both have to follow the arguments if the
        // visible parts change.
        setAccessibleName(label);
        setChecked(open);
        onTap = std::move(onToggle);
        refresh();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The base class's painting is not called, so without a divider the row itself draws
        // nothing. The label and the chevron are child widgets and still appear.
        if (!divider_) {
            return;
        }
        // The hairline above, indented on the start side like the rows' own.
        QPainter painter(this);
        const int indent = ui::ListRow::kDividerIndent;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The line runs from the indent to the far edge, and in right-to-left layouts the gap
        // moves to the right. With a width of 400 and an indent of 60, it covers 60 to 400 from
        // left to right, or 0 to 340 from right to left.
        painter.fillRect(QRect(rtl ? 0 : indent, 0, width() - indent, 1),
                         ui::TobrixTokens::of(this).hairline);
    }

  private:
    bool divider_;
};

// A small muted pill beside a member's name: the owner, a pending invitation.
class MemberBadge final : public QWidget {
  public:
    // The pill measures its label once and fixes its size to the text plus padding on both sides.
    // A label 40 wide and 14 high gives a pill of 60 by 22. The label cannot be changed later;
    // another text needs another badge.
    MemberBadge(const QString& label, QWidget* parent = nullptr) : QWidget(parent), label_(label) {
        ui::TextStyle style = ui::TobrixTypeScale::of(this).caption;
        style.size = 12;
        style.weight = 700;
        // The font is kept because paintEvent must draw with the very font that was measured here;
        // another one could be clipped by the fixed size.
        font_ = style.font();
        const QFontMetrics metrics(font_);
        setFixedSize(metrics.horizontalAdvance(label_) + 2 * kBadgePadX, metrics.height() + 2 * kBadgePadY);
        setAccessibleName(label_);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        // A radius of half the height turns both ends into full half circles. Dividing by 2.0
        // keeps the half pixel when the height is odd.
        pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(pill, tokens.surfaceStrong);
        painter.setFont(font_);
        painter.setPen(tokens.textSecondary);
        painter.drawText(rect(), Qt::AlignCenter, label_);
    }

  private:
    static constexpr int kBadgePadX = 10;
    static constexpr int kBadgePadY = 4;
    QString label_;
    QFont font_;
};

// The signed amount as it is spoken: a plus sign for income, no direction marks.
QString amountSpoken(qint64 cents, const QString& currency, const QString& languageCode) {
    // Formatting may throw, and a spoken label is no reason to lose the whole row. The fallback is
    // the plain number of cents and the currency, so 1250 in EUR gives "1250 EUR".
    try {
        return ui::moneySpokenText(ui::buildMoneyText(cents, currency, languageCode, true));
    } catch (...) {
        return QString::number(cents) + QLatin1Char(' ') + currency;
    }
}

// The inset of a card of rows: keeps the rows' own fill inside the card's rounded corners.
QMargins cardInset() {
    return QMargins(kCompactGap, kCompactGap, kCompactGap, kCompactGap);
}

// Brings back an archived entry or member.
ui::AppButton* restoreButton(const l10n::Strings& s, std::function<void()> onTap) {
    // Built without a parent: the callers set it as a row's trailing widget, and the row takes it
    // from there.
    return new ui::AppButton(s.walletRestore(), std::move(onTap),
                             {.variant = ui::AppButtonVariant::ghost, .size = ui::AppButtonSize::sm});
}

}  // namespace

// Stacks, from top to bottom, the header naming the range, the list of transactions, the button
// for a wider range and the card of archived entries. The last two appear only when there is
// something behind them.
QWidget* WalletDetailParts::transactionBlock(QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    const WalletView& view = paint_.view;
    // Callbacks capture the screen, not this: render() makes the parts object as a local, and it
    // is gone long before anyone taps. The same holds for everything reached through paint_, so
    // the other builders here follow the same rule.
    WalletDetailScreen* screen = &screen_;
    auto* block = new QWidget(parent);
    QVBoxLayout* lines = column(block, kTxGap);
    lines->addWidget(new ui::SectionHeader(
        walletRangeLabel(s.translator(), view.choice(), paint_.languageCode), QString(), nullptr, block));
    lines->addWidget(transactions(block));
    // A wider range is offered only while the view knows one; the label tells how many entries the
    // current range hides. The range is copied into the callback, because the view it came from is
    // replaced on the next render.
    if (const std::optional<WalletRange> wider = view.wider()) {
        const WalletRange next = *wider;
        auto* older = new ui::AppButton(
            s.walletShowOlder(view.hiddenCount()), [screen, next] { screen->chooseRange(next); },
            {.variant = ui::AppButtonVariant::secondary,
             .icon = QStringLiteral("expand_more"),
             .expand = true},
            block);
        older->setObjectName(QStringLiteral("show-older"));
        lines->addWidget(older);
    }
    if (!view.archivedInPeriod().isEmpty()) {
        lines->addWidget(archivedCard(block));
    }
    return block;
}

// Has three outcomes. A wallet without transactions gets an empty card, with any queued entries in
// a card of their own above it. A range without transactions gets a note inside the usual card,
// below the queued entries. Otherwise the rows follow up to the page's visible count, with a row
// to load more if needed.
QWidget* WalletDetailParts::transactions(QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    const WalletView& view = paint_.view;
    WalletDetailScreen* screen = &screen_;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("wallet-transactions"));
    QVBoxLayout* lines = column(box, kTxGap);
    // The queued entries come first, in the card of the range when there is one.
    auto* rows = new QWidget();
    // The container starts without a parent, since it is not yet known which card will take it, or
    // whether any will.
    QVBoxLayout* rowColumn = column(rows, 0);
    int count = 0;
    for (const data::GhostEntry& ghost : paint_.ghosts) {
        // Whether the queued item can be edited depends on one of the page's editors matching it.
        // This only shapes what the row shows; a tap opens the outbox either way.
        const bool canEdit = offline::editorFor(paint_.editors, ghost.item).has_value();
        auto* row = new ui::PendingRow(
            offline::pendingEntryView(s.translator(), ghost.item, canEdit),
            [screen] { screen->openOutbox(); }, new PendingTile(), rows);
        row->setObjectName(QStringLiteral("ghost-") + ghost.item.request.id());
        rowColumn->addWidget(row);
        // The counter runs on into the transactions below, so that the first of them knows whether
        // a queued row stands above it.
        ++count;
    }
    // This concerns the wallet as a whole, not the chosen range; an empty range is handled further
    // down. The branch builds its own cards and returns, so nothing below may be relied on to run
    // for it.
    if (view.hasNoTransactions()) {
        if (count > 0) {
            auto* pending = new ui::AppCard(rows, {.padding = cardInset()}, box);
            pending->setObjectName(QStringLiteral("wallet-pending"));
            lines->addWidget(pending);
        } else {
            // With nothing queued, no card takes the container, and without a parent nothing else
            // would free it. It must not be used after this point, which the return below ensures.
            delete rows;
        }
        // An archived wallet takes no new entries from here, so its empty state has only the text.
        // Any other wallet also gets a button that starts an income entry.
        auto* empty = view.archived() ? new ui::EmptyState(kDetailWalletIcon, s.walletNoTransactions())
                                      : new ui::EmptyState(
                                            kDetailWalletIcon, s.walletNoTransactions(), s.walletAddMoney(),
                                            [screen] { screen->addTx(QStringLiteral("income")); });
        auto* card = new ui::AppCard(
            empty, {.padding = QMargins(kDetailPadding, kDetailPadding, kDetailPadding, kDetailPadding)},
            box);
        card->setObjectName(QStringLiteral("wallet-no-transactions"));
        lines->addWidget(card);
        return box;
    }
    const QList<api::WalletTx>& filtered = view.filtered();
    // The note goes inside the same container as the queued rows, so the card is never blank. The
    // loop below then adds nothing, as its total is zero.
    if (filtered.isEmpty()) {
        const ui::TobrixTypeScale& scale = ui::TobrixTypeScale::of(&screen_);
        auto* none = new QWidget(rows);
        none->setObjectName(QStringLiteral("none-in-range"));
        QVBoxLayout* noneColumn = column(none, 0);
        noneColumn->setContentsMargins(kDetailPadding, kDetailPadding + kCompactGap, kDetailPadding,
                                       kDetailPadding + kCompactGap);
        auto* label = text(s.walletNoneInRange(), scale.body, &ui::TokenColors::textSecondary, none);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        noneColumn->addWidget(label);
        rowColumn->addWidget(none);
    }
    const int total = static_cast<int>(filtered.size());
    // Only the visible part of the list is built, which keeps long ranges quick to draw. With 120
    // entries and a visible count of 50, 50 rows are made; with 30 entries, all 30.
    const int shown = std::min(total, paint_.page.visibleCount());
    for (int i = 0; i < shown; ++i) {
        // The counter is read before it is raised. With two queued rows the first transaction sees
        // 2 and gets a divider; with none it sees 0 and starts the card without a line.
        rowColumn->addWidget(txRow(filtered[i], count++ > 0, rows));
    }
    if (paint_.page.hasMore(total)) {
        auto* more = new ui::LoadMoreRow(
            s.commonLoadMore(), [screen] { screen->showMore(); }, rows);
        more->setObjectName(QStringLiteral("wallet-load-more"));
        rowColumn->addWidget(more);
    }
    auto* card = new ui::AppCard(rows, {.padding = cardInset()}, box);
    card->setObjectName(QStringLiteral("wallet-tx-card"));
    lines->addWidget(card);
    return box;
}

// Builds one transaction's row. Everybody who sees it can tap it open and gets the menu; only
// someone who may edit the entry also gets the more button and the edit and archive actions. The
// menu list is put together once and serves both the row's own menu and the action sheet.
QWidget* WalletDetailParts::txRow(const api::WalletTx& tx, bool divider, QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    WalletDetailScreen* screen = &screen_;
    const bool mine = paint_.view.canEdit(tx);
    std::vector<ui::MenuAction> menu;
    // The entries and their order come from walletTxMenu, which is told whether the user may edit
    // and whether the page is online. This loop only attaches behaviour, so a rule about what is
    // offered belongs there.
    for (const WalletDetailMenuEntry& entry : walletTxMenu(mine, paint_.online, s)) {
        using Kind = WalletDetailMenuEntry::Kind;
        // Copying has a ready-made action with its own label and icon, so the entry is used only
        // for its place in the menu.
        if (entry.kind == Kind::copyAmount) {
            menu.push_back(ui::copyAmountAction(screen, tx.amountCents(), tx.currency()));
            continue;
        }
        ui::MenuAction action{
            .label = entry.label, .icon = entry.icon, .disabledReason = entry.disabledReason};
        // Opening and editing are done as soon as they are called, but the menu expects a task, so
        // both return one that is already finished. The transaction is captured by value, because
        // the list it comes from belongs to a view that the next render replaces.
        if (entry.kind == Kind::open) {
            action.onSelected = [screen, tx]() -> QCoro::Task<> {
                screen->openTx(tx.id());
                return core::ready();
            };
        } else if (entry.kind == Kind::editTx) {
            action.onSelected = [screen, tx]() -> QCoro::Task<> {
                screen->editTx(tx);
                return core::ready();
            };
        } else {
            // Every remaining kind ends up archiving the entry. A new kind in walletTxMenu
            // therefore needs its own branch above this one, or choosing it would archive the
            // transaction.
            action.onSelected = [screen, tx] { return screen->setTxArchived(tx, true); };
        }
        menu.push_back(action);
    }
    ui::ListRow::Options options;
    options.title = walletTxTitle(s.translator(), tx);
    options.subtitle =
        core::formatRelativeDate(core::DateValue(tx.occurredAt()), paint_.languageCode, paint_.clock);
    // The spoken label joins title, date and amount in one sentence, since the amount is otherwise
    // only in the trailing widget. It has to be set after the title and subtitle it is made from.
    options.semanticsLabel = options.title + QStringLiteral(", ") + options.subtitle + QStringLiteral(", ") +
                             amountSpoken(signedCents(tx), tx.currency(), paint_.languageCode);
    options.leading = txLeading(tx, nullptr);
    options.trailing =
        new ui::SignedMoney(signedCents(tx), tx.currency(), {.size = ui::MoneySize::row, .fit = true});
    options.trailing->setMaximumWidth(kTrailingMax);
    options.divider = divider;
    options.menuActions = menu;
    options.onTap = [screen, id = tx.id()] { screen->openTx(id); };
    if (mine) {
        // The sheet opens later, when the options are gone, so its title is copied out and
        // captured together with the menu.
        const QString title = options.title;
        options.moreLabel = s.l10nMoreButtonTooltip();
        options.onMore = [screen, menu, title] {
            // The row wants a plain callback while the sheet is a task, so the task is handed to
            // core::spawn with a name. The same pattern recurs for the other asynchronous actions
            // here.
            core::spawn(ui::showActionSheet(screen, menu, title), QStringLiteral("wallet tx menu"));
        };
        options.actions = {{QStringLiteral("outlined/edit"), s.walletEditTransaction(),
                            [screen, tx] { screen->editTx(tx); }}};
        options.destructiveActions = {{QStringLiteral("outlined/archive"), s.walletArchive(),
                                       [screen, tx] {
                                           core::spawn(screen->setTxArchived(tx, true),
                                                       QStringLiteral("archive wallet tx"));
                                       },
                                       true}};
    }
    auto* row = new ui::ListRow(options, parent);
    row->setObjectName(QStringLiteral("tx-") + tx.id());
    return row;
}

// The toggle stands at the top of the card at all times and shows the number of archived entries;
// their rows are built only while the list is open. The caller leaves the card out when there are
// none, so the count is not zero here.
QWidget* WalletDetailParts::archivedCard(QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    WalletDetailScreen* screen = &screen_;
    const QList<api::WalletTx>& archived = paint_.view.archivedInPeriod();
    auto* rows = new QWidget();
    QVBoxLayout* lines = column(rows, 0);
    auto* toggle = new DetailToggle(
        s.walletShowArchivedTx(archived.size()), paint_.showArchivedTx, false,
        [screen] { screen->toggleArchivedTx(); }, rows);
    toggle->setObjectName(QStringLiteral("archived-tx"));
    lines->addWidget(toggle);
    if (paint_.showArchivedTx) {
        for (const api::WalletTx& tx : archived) {
            ui::ListRow::Options options;
            options.title = walletTxTitle(s.translator(), tx);
            options.leading = txLeading(tx, nullptr);
            // The toggle is above even the first archived row, so no counter is needed: each row
            // takes a divider.
            options.divider = true;
            options.muted = true;
            options.strikethrough = true;
            // Someone who may edit the entry gets the restore button where the amount would stand;
            // for others the amount stays. The row has a single trailing place, so the two cannot
            // be shown together.
            if (paint_.view.canEdit(tx)) {
                options.trailing = restoreButton(s, [screen, tx] {
                    core::spawn(screen->setTxArchived(tx, false), QStringLiteral("restore wallet tx"));
                });
            } else {
                options.trailing = new ui::SignedMoney(signedCents(tx), tx.currency(),
                                                       {.size = ui::MoneySize::row, .fit = true});
                options.trailing->setMaximumWidth(kTrailingMax);
            }
            auto* row = new ui::ListRow(options, rows);
            row->setObjectName(QStringLiteral("archived-tx-") + tx.id());
            lines->addWidget(row);
        }
    }
    auto* card = new ui::AppCard(rows, {.padding = cardInset()}, parent);
    card->setObjectName(QStringLiteral("wallet-archived-tx"));
    return card;
}

// Fills one card in a fixed order: active members, pending invitations, the toggle for archived
// members and, while it is open, those members. A single counter runs through all the groups, so
// dividers fall between rows even when a group is empty.
QWidget* WalletDetailParts::members(QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    const WalletView& view = paint_.view;
    WalletDetailScreen* screen = &screen_;
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("wallet-members"));
    QVBoxLayout* lines = column(block, kTxGap);
    // Adding needs both the view's permission and a page that has an invitation sheet to show;
    // render() sets canInvite from that. If either is missing, the header gets an empty label and
    // an empty callback.
    const bool canAdd = view.canAddMember() && paint_.canInvite;
    auto* header =
        new ui::SectionHeader(s.walletMembers(), canAdd ? s.walletAddMember() : QString(),
                              canAdd ? std::function<void()>([screen] {
                                  core::spawn(screen->addMember(), QStringLiteral("add wallet member"));
                              })
                                     : std::function<void()>(),
                              block);
    header->setObjectName(QStringLiteral("wallet-members-header"));
    lines->addWidget(header);

    auto* rows = new QWidget();
    QVBoxLayout* rowColumn = column(rows, 0);
    int count = 0;
    for (const api::WalletMember& member : view.activeMembers()) {
        rowColumn->addWidget(memberRow(member, count++ > 0, rows));
    }
    for (const api::PendingWalletInvite& invite : view.pendingInvites()) {
        rowColumn->addWidget(inviteRow(invite, count++ > 0, rows));
    }
    const QList<api::WalletMember> archived = view.archivedMembers();
    if (!archived.isEmpty()) {
        // The toggle draws a line only if a member or invitation stands above it. It then counts
        // as a row itself, so the first archived member is set off from it by a divider.
        auto* toggle = new DetailToggle(
            s.walletShowArchivedMembers(archived.size()), paint_.showArchivedMembers, count > 0,
            [screen] { screen->toggleArchivedMembers(); }, rows);
        toggle->setObjectName(QStringLiteral("archived-members"));
        rowColumn->addWidget(toggle);
        ++count;
    }
    // The flag can still be on after the last archived member was restored; the list is then empty
    // and the loop adds nothing.
    if (paint_.showArchivedMembers) {
        // The right to restore is decided once for the wallet, not for each member, so either all
        // archived rows have the button or none has.
        const bool canRestore = walletCanRestoreMembers(view);
        for (const api::WalletMember& member : archived) {
            ui::ListRow::Options options;
            options.title = member.name();
            options.leading = new ui::Avatar(member.name(), kLeadingSize);
            options.divider = count++ > 0;
            options.muted = true;
            if (canRestore) {
                options.trailing = restoreButton(s, [screen, member] {
                    core::spawn(screen->restoreMember(member), QStringLiteral("restore wallet member"));
                });
            }
            auto* row = new ui::ListRow(options, rows);
            row->setObjectName(QStringLiteral("archived-member-") + member.userId());
            rowColumn->addWidget(row);
        }
    }
    auto* card = new ui::AppCard(rows, {.padding = cardInset()}, block);
    card->setObjectName(QStringLiteral("wallet-members-card"));
    lines->addWidget(card);
    return block;
}

// One value from the view, the member action, decides how the row responds. With none it is a
// plain line. With archive or leave it offers that step directly as well as the menu, and with any
// other value only the menu.
QWidget* WalletDetailParts::memberRow(const api::WalletMember& member, bool divider, QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    WalletDetailScreen* screen = &screen_;
    const MemberAction action = paint_.view.memberAction(member);
    ui::ListRow::Options options;
    // The title is built with the current user's id at hand, while the avatar uses the member's
    // bare name, so the title's wording does not affect the picture.
    options.title = walletMemberTitle(s, member, paint_.me);
    options.leading = new ui::Avatar(member.name(), kLeadingSize);
    if (member.isOwner()) {
        options.trailing = new MemberBadge(s.walletOwnerBadge());
    }
    options.divider = divider;
    if (action != MemberAction::none) {
        options.onTap = [screen, member] {
            core::spawn(screen->memberMenu(member), QStringLiteral("wallet member menu"));
        };
        options.moreLabel = s.l10nMoreButtonTooltip();
        // Copies the callback, so it has to come after onTap is set; both then open the same
        // member menu.
        options.onMore = options.onTap;
    }
    if (action == MemberAction::archive) {
        options.destructiveActions = {{QStringLiteral("outlined/person_off"), s.walletArchiveMember(),
                                       [screen, member] {
                                           core::spawn(screen->archiveMember(member),
                                                       QStringLiteral("archive wallet member"));
                                       },
                                       true}};
    } else if (action == MemberAction::leave) {
        // Leaving takes no member, unlike archiving, because it applies to the user of this page.
        options.destructiveActions = {
            {QStringLiteral("logout"), s.walletLeaveWallet(),
             [screen] { core::spawn(screen->leave(), QStringLiteral("leave wallet")); }, true}};
    }
    auto* row = new ui::ListRow(options, parent);
    row->setObjectName(QStringLiteral("member-") + member.userId());
    return row;
}

// An invitation looks like a muted member row with a badge. It may have no member behind it yet,
// so title and avatar both use the name that inviteName works out.
QWidget* WalletDetailParts::inviteRow(const api::PendingWalletInvite& invite, bool divider,
                                      QWidget* parent) const {
    const l10n::Strings& s = paint_.strings;
    WalletDetailScreen* screen = &screen_;
    const QString name = inviteName(s, invite);
    ui::ListRow::Options options;
    options.title = name;
    options.subtitle = s.walletPendingInviteLabel();
    options.leading = new ui::Avatar(name, kLeadingSize);
    options.trailing = new MemberBadge(s.walletPendingBadge());
    options.divider = divider;
    options.muted = true;
    // Only a user who is still active in the wallet can open the menu or revoke the invitation.
    // Others see the row, but it does not respond.
    if (paint_.view.meActive()) {
        options.onTap = [screen, invite] {
            core::spawn(screen->inviteMenu(invite), QStringLiteral("wallet invite menu"));
        };
        options.moreLabel = s.l10nMoreButtonTooltip();
        options.onMore = options.onTap;
        options.destructiveActions = {{QStringLiteral("link_off"), s.walletRevokeInvite(),
                                       [screen, invite] {
                                           core::spawn(screen->revokeInvite(invite),
                                                       QStringLiteral("revoke wallet invite"));
                                       },
                                       true}};
    }
    auto* row = new ui::ListRow(options, parent);
    row->setObjectName(QStringLiteral("invite-") + invite.id());
    return row;
}

}  // namespace tobrix::wallet
