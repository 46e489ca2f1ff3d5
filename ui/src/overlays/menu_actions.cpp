/*
 * Shows a list of actions either as rows of an adaptive sheet or as a small menu placed beside an
 * anchor, and runs the chosen one after the list has closed. Both forms build their entries from
 * ActionRow and close with the entry's index as an int; the show functions await that result, look
 * the index up in their own copy of the actions and await its onSelected. Rows are made for
 * disabled actions too, so an index always matches the position in the list. The file also
 * supplies a button that opens such a menu on itself and a ready-made action that copies an
 * amount.
 */
#include "ui/src/overlays/menu_actions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <memory>

#include "core/src/util/async.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/money.h"

namespace tobrix::ui {

namespace {

// Shared by the card's outline and the shadow painted on the layer, which have to curve alike.
constexpr qreal kMenuRadius = 16;
constexpr int kMenuMinWidth = 200;
constexpr int kMenuMaxWidth = 320;
constexpr int kMenuMargin = 8;

class MenuCard : public QWidget {
  public:
    explicit MenuCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("anchoredMenu"));
        setAttribute(Qt::WA_TranslucentBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(t.surface);
        p.setPen(QPen(PlatformAppearance::instance().highContrast() ? t.borderStrong : t.hairline, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kMenuRadius, kMenuRadius);
    }
};

}  // namespace

// Builds the icon and texts in a separate content widget, then wires the pointer and focus
// callbacks to the three flags that highlighted() combines. A disabled action never receives the
// tap handler, but its row can still be highlighted by hover or focus.
ActionRow::ActionRow(const MenuAction& action, Form form, std::function<void()> onChosen, QWidget* parent)
    : Clickable(parent), action_(action), form_(form) {
    const bool sheet = form_ == Form::sheet;
    setObjectName(QStringLiteral("actionRow"));
    setRingRadius(sheet ? 12 : 0);
    setMinimumHeight(48);
    auto* content = new QWidget;
    // Lets presses on the icon or the texts reach the row itself, which handles the tap.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(sheet ? 12 : 16, 8, sheet ? 12 : 16, 8);
    row->setSpacing(0);
    if (!action_.icon.isEmpty()) {
        icon_ = new IconGlyph(action_.icon, 20, &TokenColors::text, content);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
        row->addSpacing(sheet ? 14 : 12);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Looked up from the parent because the content widget has no parent until setContent() below.
    const TobrixTypeScale& scale = TobrixTypeScale::of(parent);
    label_ = new UserText(action_.label,
                          sheet ? scale.body.withSize(16).withWeight(500) : scale.body.withSize(15), content);
    label_->setObjectName(QStringLiteral("actionLabel"));
    texts->addWidget(label_);
    const QString second = secondLine();
    if (!second.isEmpty()) {
        second_ = new UserText(second, scale.footnote.withSize(sheet ? 13 : 12.5), content);
        second_->setObjectName(QStringLiteral("actionHint"));
        second_->setColorRole(&TokenColors::textSecondary);
        second_->setMaxLines(0);
        second_->setWordWrap(true);
        texts->addWidget(second_);
    }
    row->addLayout(texts, 1);
    setContent(content);
    setAccessibleName(action_.label);
    // Carries the same second line that is shown, so a screen reader gets the disabled reason as
    // well as the hint.
    setAccessibleDescription(second);
    if (action_.enabled()) {
        onTap = std::move(onChosen);
    }
    onTapDown = [this](QPoint) {
        // A disabled row does not light up when pressed, as the press leads to nothing.
        pressed_ = action_.enabled();
        update();
    };
    onTapUp = [this](QPoint) {
        pressed_ = false;
        update();
    };
    onTapCancel = [this] {
        pressed_ = false;
        update();
    };
    onHover = [this](bool on) {
        hovered_ = on;
        update();
    };
    onFocusHighlight = [this](bool on) {
        focused_ = on;
        update();
    };
    refresh();
    // A disabled row still takes the arrow keys' focus in a menu, so its reason can be read.
    if (!action_.enabled()) {
        setFocusPolicy(Qt::StrongFocus);
    }
    applyColors();
}

// The disabled reason wins over the hint. When both are empty the constructor adds no second
// label.
QString ActionRow::secondLine() const {
    return action_.disabledReason.isEmpty() ? action_.hint : action_.disabledReason;
}

// Being disabled outranks being destructive: a disabled delete entry has a secondary-coloured
// label, not a red one.
QColor ActionRow::labelColor() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    if (!action_.enabled()) {
        return t.textSecondary;
    }
    return action_.destructive ? t.danger : t.text;
}

QColor ActionRow::iconColor() const {
    const TobrixTokens& t = TobrixTokens::of(this);
    // A menu keeps a destructive icon red even when the item is disabled.
    if (form_ == Form::menu) {
        return action_.destructive ? t.danger : t.text;
    }
    return labelColor();
}

// The colours are pushed into the child widgets rather than read while painting, so this must run
// again whenever the enabled state or the theme they depend on changes. The icon is null for an
// action without one.
void ActionRow::applyColors() {
    label_->setColor(labelColor());
    if (icon_ != nullptr) {
        icon_->setColor(iconColor());
    }
}

// A palette or style change is the signal to fetch the token colours again; without it the label
// and icon would keep the old theme's colours.
void ActionRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyColors();
    }
    Clickable::changeEvent(event);
}

// Paints nothing unless highlighted, so the card or sheet behind shows through. The sheet's
// rounded fill uses the same radius of 12 as its focus ring, while a menu item is filled from edge
// to edge.
void ActionRow::paintEvent(QPaintEvent*) {
    if (!highlighted()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(TobrixTokens::of(this).surfaceRaised);
    if (form_ == Form::sheet) {
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    } else {
        p.drawRect(rect());
    }
}

AdaptiveSheet* openActionSheet(QWidget* context, const std::vector<MenuAction>& actions,
                               const QString& title) {
    // Captures its own copy of the actions, so the builder does not depend on the caller's vector.
    const SheetBuilder rows = [actions](QWidget* parent) -> QWidget* {
        auto* column = new QWidget(parent);
        column->setObjectName(QStringLiteral("actionRows"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (std::size_t i = 0; i < actions.size(); ++i) {
            auto* row = new ActionRow(actions[i], ActionRow::Form::sheet, nullptr, column);
            // The handler needs the row's pointer to find the sheet around it, so it can only be
            // set after the row is constructed.
            row->onTap = actions[i].enabled() ? std::function<void()>([row, i] {
                HapticsScope::play(row);
                // The index must be stored as an int: overlayValue<int> matches the type exactly,
                // and a std::size_t would be read as no choice at all.
                AdaptiveSheetScope::closeWith(row, std::optional<std::any>(static_cast<int>(i)));
            })
                                              : nullptr;
            // The constructor refreshed the row while it had no handler, so this is repeated now
            // that onTap is set.
            row->refresh();
            layout->addWidget(row);
        }
        return column;
    };
    SheetOptions options;
    options.title = title;
    return openAdaptiveSheet(context, rows, options);
}

// The actions are taken by value because they must outlive the wait. If onSelected is a coroutine
// lambda, its captures live in this copy, which the frame keeps until the awaited call has
// finished.
QCoro::Task<> showActionSheet(QWidget* context, std::vector<MenuAction> actions, QString title) {
    const OverlayResult result = openActionSheet(context, actions, title)->result();
    const std::optional<std::any> value = co_await result;
    const std::optional<int> chosen = detail::overlayValue<int>(value);
    if (chosen && *chosen >= 0 && static_cast<std::size_t>(*chosen) < actions.size() &&
        actions[static_cast<std::size_t>(*chosen)].onSelected) {
        co_await actions[static_cast<std::size_t>(*chosen)].onSelected();
    }
}

AnchoredMenu::AnchoredMenu(QWidget* context, const std::vector<MenuAction>& actions, QRect anchor)
    : ModalLayer(context), anchor_(anchor) {
    setObjectName(QStringLiteral("anchoredMenuLayer"));
    // The menu's painting does not follow progress(), so the layer's in and out times are zero
    // instead of a fade that would not be seen.
    inMs_ = 0;
    outMs_ = 0;
    card_ = new MenuCard(this);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // The row drops this handler when its action is disabled, so choosing such an item does
        // not finish the menu.
        auto* item = new ActionRow(
            actions[i], ActionRow::Form::menu,
            [this, i] { finish(std::optional<std::any>(static_cast<int>(i))); }, card_);
        column->addWidget(item);
        items_.push_back(item);
    }
    card_->setMinimumWidth(kMenuMinWidth);
}

void AnchoredMenu::backRequested() {
    finish(std::nullopt);
}

QRect AnchoredMenu::surfaceRect() const {
    return card_->geometry();
}

void AnchoredMenu::place() {
    if (card_ == nullptr) {
        return;
    }
    const int w = std::clamp(card_->sizeHint().width(), kMenuMinWidth,
                             std::min(kMenuMaxWidth, width() - 2 * kMenuMargin));
    // Items without a wrapping hint have no height for width: their size hint holds then.
    QLayout* column = card_->layout();
    const int natural =
        column->hasHeightForWidth() ? column->totalHeightForWidth(w) : column->sizeHint().height();
    const int h = std::min(natural, height() - 2 * kMenuMargin);
    // Hangs from the anchor's start edge, below it, or above it when there is no room below.
    int x = isRightToLeft() ? anchor_.right() + 1 - w : anchor_.left();
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row below
    // it. For a pointer position the rectangle is empty and bottom() is one less than top(), which
    // puts the menu exactly at the point: y = 200 gives 199 + 1 = 200.
    int y = anchor_.bottom() + 1;
    // Flips only if the menu fits completely above. In a window 600 high, an anchor covering rows
    // 540 to 579 and a menu 200 high give y = 580; 780 is past 592 and 340 is at least 8, so the
    // menu moves to y = 340 and ends at the anchor's top edge.
    if (y + h > height() - kMenuMargin && anchor_.top() - h >= kMenuMargin) {
        y = anchor_.top() - h;
    }
    // Pulls the menu back inside the margins when the anchor lies near an edge. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp requires.
    x = std::clamp(x, kMenuMargin, std::max(kMenuMargin, width() - kMenuMargin - w));
    y = std::clamp(y, kMenuMargin, std::max(kMenuMargin, height() - kMenuMargin - h));
    card_->setGeometry(x, y, w, h);
}

// Draws only the shadow and leaves out the base class's painting. The card is a child widget, so
// it appears on top.
void AnchoredMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOuterShadow(p, QRectF(card_->geometry()), kMenuRadius,
                     {BoxShadow{.color = QColor(0, 0, 0, 40), .offset = QPointF(0, 6), .blur = 16}});
}

// Moves by one item and wraps at both ends; adding n keeps the remainder positive, so with three
// items Up from 0 gives (0 - 1 + 3) % 3 = 2. With no item focused, Down starts at the first and Up
// at the last.
void AnchoredMenu::moveFocus(int step) {
    if (items_.empty()) {
        return;
    }
    const auto n = static_cast<int>(items_.size());
    int at = -1;
    for (int i = 0; i < n; ++i) {
        if (items_[static_cast<std::size_t>(i)]->hasFocus()) {
            at = i;
        }
    }
    int next = at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n;
    // The item focused on opening shows no highlight yet: the first Down highlights it.
    if (at >= 0 && !items_[static_cast<std::size_t>(at)]->focusRingVisible()) {
        // Down stays on the focused item and only makes its highlight appear, whereas Up goes
        // straight to the last item.
        next = step > 0 ? at : n - 1;
    }
    items_[static_cast<std::size_t>(next)]->focusByKeyboard();
}

void AnchoredMenu::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down:
            moveFocus(1);
            event->accept();
            return;
        case Qt::Key_Up:
            moveFocus(-1);
            event->accept();
            return;
        default:
            break;
    }
    ModalLayer::keyPressEvent(event);
}

AnchoredMenu* openAnchoredMenu(QWidget* context, const std::vector<MenuAction>& actions,
                               std::optional<QPoint> globalPosition) {
    QWidget* window = context->window();
    // Both forms are in window coordinates. A pointer position becomes an empty rectangle, so
    // place() needs no separate case for it.
    const QRect anchor = globalPosition ? QRect(window->mapFromGlobal(*globalPosition), QSize(0, 0))
                                        : QRect(context->mapTo(window, QPoint(0, 0)), context->size());
    auto* menu = new AnchoredMenu(context, actions, anchor);
    menu->open();
    // The focus goes inside, so Enter, the arrows and a screen reader find the items at once.
    if (!menu->items().empty()) {
        menu->items().front()->setFocus(Qt::PopupFocusReason);
    }
    return menu;
}

QCoro::Task<> showAnchoredMenu(QWidget* context, std::vector<MenuAction> actions,
                               std::optional<QPoint> globalPosition) {
    // The calling widget may be destroyed while the menu is open, so it is held weakly and checked
    // before the haptic. The chosen action runs either way.
    QPointer<QWidget> caller(context);
    const OverlayResult result = openAnchoredMenu(context, actions, globalPosition)->result();
    const std::optional<std::any> value = co_await result;
    const std::optional<int> chosen = detail::overlayValue<int>(value);
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= actions.size()) {
        co_return;
    }
    if (caller) {
        HapticsScope::play(caller);
    }
    if (actions[static_cast<std::size_t>(*chosen)].onSelected) {
        co_await actions[static_cast<std::size_t>(*chosen)].onSelected();
    }
}

// The list is read at tap time and copied into showAnchoredMenu(), so setActions() affects the
// next opening and leaves a menu that is already open unchanged.
ActionMenuButton::ActionMenuButton(const QString& label, std::vector<MenuAction> actions, QWidget* parent)
    : TapTarget(
          label, new IconGlyph(QStringLiteral("more_horiz"), 22, &TokenColors::text),
          [this] { core::spawn(showAnchoredMenu(this, actions_), QStringLiteral("ActionMenuButton")); },
          parent),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("actionMenuButton"));
    setTooltip(label);
    setFixedSize(44, 44);
}

namespace {

// Never suspends; it is a coroutine only to match the type of onSelected. The clipboard is set
// even if the toast controller is already gone.
QCoro::Task<> copyText(QString text, QPointer<ToastController> toasts, QString copied) {
    QGuiApplication::clipboard()->setText(text);
    if (toasts) {
        toasts->show(ToastMessage{.text = copied, .kind = ToastKind::success});
    }
    co_return;
}

}  // namespace

MenuAction copyAmountAction(QWidget* context, qint64 cents, const QString& currency) {
    const QString language = uiLanguage(context);
    QString text;
    // The sign is removed by negating, so -1250 is written like 1250. The smallest qint64 is
    // excluded because its magnitude is one more than the largest value, and negating it would
    // overflow.
    if (cents != std::numeric_limits<qint64>::min()) {
        text = moneySpokenText(buildMoneyText(cents < 0 ? -cents : cents, currency, language, false));
    } else {
        // The one amount whose magnitude does not fit: its own text without the minus.
        text = moneySpokenText(buildMoneyText(cents, currency, language, false));
        // Both the typographic minus (U+2212) and the plain hyphen are removed, so the result does
        // not depend on which one the formatted text uses.
        text.remove(QChar(0x2212));
        text.remove(QLatin1Char('-'));
    }
    QPointer<ToastController> toasts = Toast::of(context);
    const QString copied = uiText(context, QStringLiteral("common.copied"));
    MenuAction action;
    action.label = uiText(context, QStringLiteral("desktop.copyAmount"));
    action.icon = QStringLiteral("content_copy");
    // Captures finished strings and a weak pointer, not the context, so the action can still run
    // after the widget it was made for is gone.
    action.onSelected = [text, toasts, copied] { return copyText(text, toasts, copied); };
    return action;
}

}  // namespace tobrix::ui
