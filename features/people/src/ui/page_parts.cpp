/*
 * Puts together the frame that pages share: a scrolling scaffold over an optional footer, plus the
 * small widgets that fill it. PageWatches copies pending rows, connection and session into plain
 * fields and then calls the page back. The page answers either with clear() and a fresh build(),
 * or with show(), which changes the existing scaffold in place. PageFrame holds raw pointers to
 * the current parts, so show() is valid only between a build() and the next clear(). The free
 * functions at the end make rows, tiles, placeholders and buttons and keep no state of their own.
 */
#include "features/people/public/page_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "data/src/outbox/pending_rows.h"
#include "features/offline/public/offline.h"
#include "features/settle/public/settle_sheets.h"
#include "features/statement/public/statement_export.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/input/screen_commands.h"
#include "ui/src/nav/footer_bar.h"
#include "ui/src/nav/list_detail.h"
#include "ui/src/nav/scaffold.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/window_class.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/outbox_views.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::people {

namespace {

constexpr qreal kPageHairline = 0.5;
// Opacity of a tile's fill: the role colour is painted at 14 percent, so the icon in the full
// colour stands out on it.
constexpr qreal kPageTint = 0.14;
constexpr qreal kPageTileRadius = 12;
constexpr int kPageRowPad = 16;
constexpr int kPageRowGap = 12;
constexpr int kPageSkeletonTile = 40;
constexpr int kPageSkeletonLine = 14;
constexpr qreal kPageSkeletonRadius = 8;
constexpr int kPendingTile = 40;
constexpr int kPendingTileIcon = 20;

ui::CollapsingScaffold* pageScaffold(PageHeader header, QVBoxLayout* layout, QWidget* parent) {
    ui::CollapsingScaffold::Options options;
    options.title = header.title;
    options.subtitle = header.subtitle;
    options.showBack = !header.embedded;
    if (!header.embedded) {
        // In the people screen's pane there is nothing to go back to.
        options.backTo = QStringLiteral("/friends");
    }
    options.loading = !header.loaded;
    options.online = header.online;
    options.onRefresh = std::move(header.refresh);
    // Assistant and menu actions are set only here, at construction, and PageFrame::show() does
    // not touch them. A page first built while loading therefore needs a new build once its data
    // is there, not just a show().
    if (header.loaded) {
        options.showAssistant = true;
        options.assistantContext = ui::AssistantContext{header.kind, header.id, header.title};
        options.actions = std::move(header.actions);
    }
    options.leading = header.titleLeading;
    auto* scaffold = new ui::CollapsingScaffold(std::move(options), parent);
    // Index 0 keeps the scaffold above the footer whichever of the two is added first, and stretch
    // 1 gives it the height the footer leaves.
    layout->insertWidget(0, scaffold, 1);
    return scaffold;
}

// Hiding takes effect at once, while deletion waits for the event loop, because the call may come
// from a handler of a widget inside the one being removed.
void discardFrom(QVBoxLayout* layout, QWidget* widget) {
    layout->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

// Asks for a new layout twice: now, and again from the event loop, when the changes made in the
// current call are complete. The box may be deleted in between, hence the guarded pointer.
void relayoutSoon(QWidget* box) {
    box->updateGeometry();
    QPointer<QWidget> later = box;
    QMetaObject::invokeMethod(
        box,
        [later] {
            if (later) {
                later->updateGeometry();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

// Gives one entry per ghost, in the same order. Without a container the editor list stays empty.
// The second field of an entry is true only for a createSettlement request, which sets payments
// apart from other pending items.
QList<PendingPageEntry> pendingPageEntries(platform::ProviderContainer* container,
                                           const l10n::Translator& translator,
                                           const QList<data::GhostEntry>& ghosts) {
    std::vector<offline::OutboxEditor> editors;
    if (container) {
        editors = *container->read(offline::outboxEditorsProvider);
    }
    QList<PendingPageEntry> entries;
    for (const data::GhostEntry& ghost : ghosts) {
        const bool canEdit = offline::editorFor(editors, ghost.item).has_value();
        entries.append(PendingPageEntry{offline::pendingEntryView(translator, ghost.item, canEdit),
                                        ghost.item.request.op() == data::OutboxOp::createSettlement});
    }
    return entries;
}

// Each of the three sources is optional, and the field of a missing one keeps its value. Handlers
// store the new value before calling `changed`, so the page can read the fields from inside it.
// They capture `this`, so this object has to live as long as they can fire.
void PageWatches::follow(platform::ProviderContainer* container, const data::QueryKey& ghostKey,
                         const settle::SettleServices& settle, QObject* page, std::function<void()> changed) {
    if (container) {
        ghostRows_ = container->read(offline::ghostRowsProvider, ghostKey.parts());
        ghostWatch_ = ghostRows_->rows().value(page, [this, changed](const QList<data::GhostEntry>& rows) {
            ghosts = rows;
            changed();
        });
    }
    if (settle.online) {
        // The current value is read here without calling `changed`; the handler below covers later
        // changes only.
        online = settle.online->value();
        onlineWatch_ = settle.online->changes(page, [this, changed](const bool& now) {
            online = now;
            changed();
        });
    }
    if (settle.session) {
        sessionWatch_ = settle.session->sessionValue(page, [this, changed](const api::SessionState& session) {
            // Signed out means no user id and an empty currency string, so nothing of the previous
            // user stays behind.
            userId = session.user ? std::optional<QString>(session.user->id()) : std::nullopt;
            userCurrencies = session.user ? session.user->currencies() : QString();
            changed();
        });
    }
}

PageFrame::PageFrame(QWidget* page, std::function<void()> reshape)
    : page_(page), layout_(pageColumn(page)), windowClass_(new ui::WindowClassWatcher(page)) {
    // Calls `reshape` only when the width crosses the compact boundary; a move between two wider
    // classes does nothing. The lambda is mutable because it carries the last answer from one
    // change to the next, and it updates that before the call, so a nested change compares against
    // the new value.
    QObject::connect(windowClass_, &ui::WindowClassWatcher::changed, page,
                     [this, wasCompact = compact(), reshape = std::move(reshape)](ui::WindowClass) mutable {
                         if (compact() != wasCompact) {
                             wasCompact = compact();
                             reshape();
                         }
                     });
}

bool PageFrame::compact() const {
    return windowClass_->current() == ui::WindowClass::compact;
}

// Safe to call on an empty frame, as each part is checked first. The content box was handed to the
// scaffold, so its pointer is dropped together with it.
void PageFrame::clear() {
    if (scaffold_) {
        discardFrom(layout_, scaffold_);
        scaffold_ = nullptr;
        contentBox_ = nullptr;
    }
    if (footer_) {
        discardFrom(layout_, footer_);
        footer_ = nullptr;
    }
    // Deleted at once rather than later, so the old export command is gone before the next build()
    // registers its own.
    delete exportCommand_;
    exportCommand_ = nullptr;
}

// Remembers one footer only; call clear() before setting another, or the earlier one stays in the
// layout.
void PageFrame::setFooter(ui::FooterBar* footer) {
    footer_ = footer;
    layout_->addWidget(footer_);
}

// Overwrites the stored pointers, so a rebuild starts with clear(). The header is moved into the
// scaffold and cannot be read after that line.
void PageFrame::build(PageHeader header, QWidget* content, int maxWidth, std::function<void()> exportPdf,
                      bool exportEnabled) {
    scaffold_ = pageScaffold(std::move(header), layout_, page_);
    // The column is as tall as its content: the scaffold scrolls it rather than squeezing it.
    contentBox_ = new ui::ContentWidth(content, maxWidth);
    contentBox_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    scaffold_->addChild(contentBox_);
    exportCommand_ = new ui::ScreenCommandRegistration(ui::ScreenCommand::exportPdf, std::move(exportPdf),
                                                       exportEnabled, page_);
}

// Here `loading` is the opposite of the header's `loaded`: a page built with loaded false
// corresponds to loading true.
void PageFrame::show(const QString& title, const QString& subtitle, bool loading, bool online,
                     bool exportEnabled) {
    relayoutSoon(contentBox_);
    scaffold_->setTitle(title);
    scaffold_->setSubtitle(subtitle);
    scaffold_->setLoading(loading);
    scaffold_->setOnline(online);
    exportCommand_->setEnabled(exportEnabled);
}

// The widget must not have a layout yet, since Qt refuses a second one.
QVBoxLayout* pageColumn(QWidget* widget, int spacing, QMargins margins) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

void clearColumn(QVBoxLayout* layout) {
    // takeAt() passes the item to the caller and returns null once the layout is empty, which ends
    // the loop. Deleting an item does not delete its widget, so the widget is handled separately.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Detaching removes the widget from its old parent's children immediately, so a lookup
            // by object name cannot find it beside its replacement while deletion is pending.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

// The colour is kept as a pointer to a token member and looked up on each paint, so a repaint
// after a theme change uses the new colour.
TintTile::TintTile(const QString& icon, QColor ui::TokenColors::*role, int size, int iconSize,
                   TileShape shape, QWidget* parent)
    : QWidget(parent), role_(role), shape_(shape) {
    setFixedSize(size, size);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ui::IconGlyph(icon, iconSize, role, this), 0, Qt::AlignCenter);
    // Clicks pass through the tile to the widget beneath it, such as the row it leads.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TintTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = ui::withAlphaF(ui::TobrixTokens::of(this).*role_, kPageTint);
    if (shape_ == TileShape::round) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()));
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kPageTileRadius, kPageTileRadius);
    painter.fillPath(path, fill);
}

HairlineRule::HairlineRule(QWidget* parent, int indent) : QWidget(parent), indent_(indent) {
    setFixedHeight(1);
}

void HairlineRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The line is described in left-to-right terms: width 300 and indent 60 give x 60 and width
    // 240. The helper receives the direction and full width to place it for the reading direction.
    const QRectF line = ui::rtl::rect(layoutDirection(), qreal(width()),
                                      QRectF(indent_, 0, width() - indent_, kPageHairline));
    painter.fillRect(line, ui::TobrixTokens::of(this).hairline);
}

ui::TextLabel* wrappedLabel(const QString& text, const ui::TextStyle& style, QColor ui::TokenColors::*role,
                            QWidget* parent) {
    auto* made = new ui::TextLabel(text, style, parent);
    made->setColorRole(role);
    made->setWordWrap(true);
    made->setMaxLines(0);
    return made;
}

// The middle bar takes what the fixed parts leave. In a box 360 wide with a trailing width of 60,
// that is 360 - 32 for margins - 24 for two gaps - 40 - 60 = 204.
QWidget* skeletonListCard(int rows, qreal trailingWidth, QWidget* parent) {
    auto* box = new QWidget(parent);
    QVBoxLayout* column =
        pageColumn(box, kPageRowGap, QMargins(kPageRowPad, kPageRowPad, kPageRowPad, kPageRowPad));
    for (int i = 0; i < rows; ++i) {
        auto* row = new QWidget(box);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kPageRowGap);
        // A radius of half the side, 20 for 40, makes the square a circle.
        line->addWidget(new ui::Skeleton(kPageSkeletonTile, kPageSkeletonTile, kPageSkeletonTile / 2.0, row));
        line->addWidget(new ui::Skeleton(std::nullopt, kPageSkeletonLine, kPageSkeletonRadius, row), 1);
        line->addWidget(new ui::Skeleton(trailingWidth, kPageSkeletonLine, kPageSkeletonRadius, row));
        column->addWidget(row);
    }
    // The column already has margins of 16, so the card adds no padding.
    return new ui::AppCard(box, {.padding = QMargins()}, parent);
}

// Returns the bare row, or a box with a rule above the row when `divider` is set, so the first row
// of a list passes false. The tap handler keeps `context` and `container` as plain pointers; both
// must outlive the row. Without a container a tap does nothing.
QWidget* pendingEntryRow(QWidget* context, platform::ProviderContainer* container,
                         const ui::PendingEntryView& view, bool payment, bool divider, TileShape shape,
                         QWidget* parent) {
    auto* leading =
        new TintTile(payment ? QStringLiteral("payments") : QStringLiteral("receipt_long"),
                     &ui::TokenColors::textSecondary, kPendingTile, kPendingTileIcon, shape, nullptr);
    auto* row = new ui::PendingRow(
        view,
        [context, container] {
            if (container) {
                core::spawn(offline::showOutboxSheet(context, offline::OfflineServices::from(*container)),
                            QStringLiteral("outbox sheet"));
            }
        },
        leading, parent);
    // The name goes on the row itself, not on the box around it, so it is found the same way with
    // or without a divider.
    row->setObjectName(QStringLiteral("ghost-") + view.id);
    if (!divider) {
        return row;
    }
    auto* box = new QWidget(parent);
    QVBoxLayout* column = pageColumn(box);
    column->addWidget(new HairlineRule(box, ui::ListRow::kDividerIndentWithLeading));
    row->setParent(box);
    column->addWidget(row);
    return box;
}

ui::HeaderIconButton* pageMenuButton(const QString& objectName, const QString& label,
                                     std::function<std::vector<ui::MenuAction>()> actions) {
    auto* more = new ui::HeaderIconButton(QStringLiteral("more_horiz"), label, nullptr);
    more->setObjectName(objectName);
    QPointer<ui::HeaderIconButton> anchor = more;
    // The action list is made at each press, so the menu reflects the state at that moment rather
    // than when the button was built.
    more->setOnPressed([anchor, actions = std::move(actions), objectName] {
        if (anchor) {
            core::spawn(ui::showAnchoredMenu(anchor, actions()), objectName);
        }
    });
    return more;
}

QWidget* pagePdfPill(const QString& objectName, const QString& label, std::function<void()> exportPdf) {
    auto* pill = new statement::PdfPill(label, std::move(exportPdf));
    pill->setObjectName(objectName);
    return pill;
}

// An empty `addExpense` leaves that button out and settling takes the whole width. With both,
// equal stretch splits the row: 400 wide less the gap of 12 gives 194 each. Object names start
// with `key`, so "group" yields "group-settle-up".
ui::FooterBar* pageFooterBar(const QString& key, const QString& addLabel, std::function<void()> addExpense,
                             const QString& settleLabel, std::function<void()> settleUp, int maxWidth,
                             QWidget* parent) {
    auto* footer = new QWidget();
    footer->setObjectName(key + QStringLiteral("-footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kPageRowGap);
    if (addExpense) {
        auto* add = new ui::AppButton(addLabel, std::move(addExpense),
                                      ui::AppButton::Options{.variant = ui::AppButtonVariant::primary,
                                                             .size = ui::AppButtonSize::lg,
                                                             .icon = QStringLiteral("add"),
                                                             .expand = true},
                                      footer);
        add->setObjectName(key + QStringLiteral("-add-expense"));
        row->addWidget(add, 1);
    }
    auto* settle = new ui::AppButton(settleLabel, std::move(settleUp),
                                     ui::AppButton::Options{.variant = ui::AppButtonVariant::soft,
                                                            .size = ui::AppButtonSize::lg,
                                                            .icon = QStringLiteral("handshake"),
                                                            .expand = true},
                                     footer);
    settle->setObjectName(key + QStringLiteral("-settle-up"));
    row->addWidget(settle, 1);
    auto* bar = new ui::FooterBar(footer, maxWidth, parent);
    bar->setObjectName(key + QStringLiteral("-footer-bar"));
    return bar;
}

}  // namespace tobrix::people
