/*
 * Shows entries that wait to be sent or were refused, as a capsule floating over a page, as a
 * panel with actions and as a single list row. The three take their wording from the same entry
 * state, where the attention flag separates refused from waiting. The banner compares each new
 * state with the last one and, if the look differs, swaps in a new capsule while the old one may
 * animate away; one placement step then sizes whichever capsules exist. The panel throws its
 * children away and builds them again for each new state or language. The row is built once and
 * later renews only its status text and accessible name.
 */
#include "ui/src/widgets/outbox_views.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/text_direction.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/theme/motion.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/money.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/states.h"
#include "ui/src/widgets/text_fit.h"

namespace tobrix::ui {

namespace {

const QString kSeparator = QStringLiteral(" · ");
// Opaque here; the alpha of 0.14 is applied where the shadow is painted.
const QColor kPillShadow(0x10, 0x2A, 0x30);

// Inline size without a given colour means the plain text colour, so a pending amount is not shown
// in the positive or danger colour.
Money* pendingMoney(const PendingAmount& amount, QWidget* parent) {
    Money::Options options;
    options.showPlus = false;
    options.signStyle = MoneySignStyle::signed_;
    options.size = MoneySize::inline_;
    return new Money(amount.cents, amount.currency, options, parent);
}

// An animated value that lives as long as its widget.
struct Transition : QObject {
    // Parented to the widget and deleted with it, so callers may keep just the address of value
    // and need not free anything.
    Transition(QWidget* owner, double initial) : QObject(owner), value(owner, initial) {}
    AnimatedValue value;
};

// A word-wrapping box that lays its children out in lines aligned to the end edge.
class EndFlow : public QWidget {
  public:
    EndFlow(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {}
    // Reparenting hands ownership to this box through Qt; the vector only keeps the order in which
    // children are laid out.
    void add(QWidget* child) {
        child->setParent(this);
        children_.push_back(child);
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures with the same line breaking that places the children, but moves nothing.
    int heightForWidth(int width) const override { return layoutFor(width, false); }
    QSize sizeHint() const override {
        // The preferred size is one unbroken line: children of 80 and 100 with a spacing of 8 ask
        // for 188.
        int w = 0;
        int h = 0;
        for (QWidget* c : children_) {
            w += c->sizeHint().width() + (w > 0 ? spacing_ : 0);
            h = std::max(h, c->sizeHint().height());
        }
        return {w, h};
    }
    QSize minimumSizeHint() const override {
        // No narrower than the widest child. The height is the one needed at that width, where the
        // children may stand one per line.
        int w = 0;
        for (QWidget* c : children_) {
            w = std::max(w, c->sizeHint().width());
        }
        return {w, heightForWidth(w)};
    }

  protected:
    void resizeEvent(QResizeEvent*) override { layoutFor(width(), true); }

  private:
    // Lines filled from the end edge; returns the height used.
    int layoutFor(int width, bool apply) const {
        // Measuring and placing share this loop so that the height reported to the layout matches
        // the lines drawn later. With apply false it has no side effects.
        int y = 0;
        std::size_t i = 0;
        while (i < children_.size()) {
            std::vector<QWidget*> line;
            int used = 0;
            int lineHeight = 0;
            while (i < children_.size()) {
                const QSize s = children_[i]->sizeHint();
                const int need = used + (line.empty() ? 0 : spacing_) + s.width();
                // A line takes its first child whatever its width, so a child that is too wide
                // gets a line of its own and the outer loop still advances. In a width of 150,
                // children of 80 and 100 need 188 and are split over two lines.
                if (!line.empty() && need > width) {
                    break;
                }
                used = need;
                lineHeight = std::max(lineHeight, s.height());
                line.push_back(children_[i]);
                ++i;
            }
            if (apply) {
                // The unused width goes in front of the line. With 300 available and 188 used, the
                // first child starts at 112 and the second at 112 + 80 + 8 = 200; rtl::rect then
                // turns these logical positions into real ones for the layout direction.
                int x = width - used;
                for (QWidget* c : line) {
                    const QSize s = c->sizeHint();
                    const QRect logical(x, y + (lineHeight - s.height()) / 2, s.width(), s.height());
                    c->setGeometry(rtl::rect(layoutDirection(), width, logical));
                    x += s.width() + spacing_;
                }
            }
            y += lineHeight + spacing_;
        }
        // Takes back the spacing added after the last line. Without children y is 0, and the lower
        // bound keeps the result from going negative.
        return std::max(0, y - spacing_);
    }

    int spacing_;
    std::vector<QWidget*> children_;
};

// The capsule of the banner: icon, text, optional attention badge and chevron, with its shadow
// around it.
class Pill : public QWidget {
  public:
    // Space for the shadow at the left, right and bottom. The top gets a third of it, 8, because
    // the shadow is shifted downwards.
    static constexpr int kShadowMargin = 24;

    Pill(bool offline, const QString& text, bool attention, bool chevron, QWidget* parent)
        : QWidget(parent), offline_(offline), text_(text), attention_(attention), chevron_(chevron) {
        // OfflineBanner::place() finds the capsule by this name and casts the result to Pill, so
        // no other type of widget below a holder may carry it.
        setObjectName(QStringLiteral("offlinePillCapsule"));
        setAttribute(Qt::WA_TranslucentBackground);
        label_ = new TextLabel(text, TobrixTypeScale::of(parent).footnote.withWeight(500), this);
        label_->setMaxLines(2);
        label_->setWordWrap(true);
        // The label lies on top of the capsule and would otherwise take the clicks meant for the
        // widgets beneath it.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const QString& text() const { return text_; }

    // The capsule inside the shadow margins.
    QRectF capsule() const {
        return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin / 3.0, -kShadowMargin, -kShadowMargin);
    }

    QSize sizeFor(int maxWidth) const {
        // The width of everything but the text: 51 for paddings, icon and its gap, 16 more for the
        // badge and 20 more for the chevron. resizeEvent() and paintEvent() use the same numbers
        // split into a start and an end part, so the three must change together.
        const int fixed = 14 + 15 + 8 + (attention_ ? 8 + 8 : 0) + (chevron_ ? 4 + 16 : 0) + 14;
        // The text gets what is left, but at least 40. With badge and chevron, a maxWidth of 400
        // leaves 400 - 48 - 87 = 265. On a very narrow host the result can therefore be wider than
        // maxWidth.
        const int room = std::max(40, maxWidth - 2 * kShadowMargin - fixed);
        const int textWidth = std::min(room, label_->sizeHint().width());
        const int textHeight = label_->heightForWidth(textWidth);
        // 8 above and 8 below the text, matching the label's inset in resizeEvent(), and never
        // less than the icon's 15 plus those 16.
        const int capsuleHeight = std::max(textHeight, 15) + 16;
        return {textWidth + fixed + 2 * kShadowMargin, capsuleHeight + kShadowMargin + kShadowMargin / 3};
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        const QRectF c = capsule();
        // Start and end add up to the fixed width in sizeFor(): 37 + 14 = 51 for a plain capsule,
        // 37 + 50 = 87 with badge and chevron. The label so gets exactly the text width that was
        // measured.
        const qreal start = 14 + 15 + 8;
        const qreal end = 14 + (attention_ ? 16 : 0) + (chevron_ ? 20 : 0);
        const QRectF logical(c.left() + start, c.top() + 8, c.width() - start - end, c.height() - 16);
        label_->setGeometry(rtl::rect(layoutDirection(), qreal(width()), logical).toRect());
    }

    void paintEvent(QPaintEvent*) override {
        const TobrixTokens& t = TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF c = capsule();
        const qreal radius = c.height() / 2;
        paintOuterShadow(p, c, radius, {BoxShadow{withAlphaF(kPillShadow, 0.14), QPointF(0, 8), 24}});
        QPainterPath shape;
        shape.addRoundedRect(c, radius, radius);
        p.fillPath(shape, t.surface);
        p.setPen(QPen(attention_ ? t.warning : t.hairline, 1));
        QPainterPath border;
        // Inset by half a pixel so that the 1 wide stroke lies inside the filled shape and its
        // edges fall on whole pixels.
        border.addRoundedRect(c.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        p.drawPath(border);
        const Qt::LayoutDirection dir = layoutDirection();
        const qreal w = width();
        const qreal midY = c.center().y();
        paintIcon(p, offline_ ? kOfflineGlyph : QStringLiteral("schedule"),
                  rtl::rect(dir, w, QRectF(c.left() + 14, midY - 7.5, 15, 15)), t.warning, dir);
        // From here x moves inwards from the end edge. The chevron takes 16 and a gap of 4, the
        // badge then takes 8. As 50 is reserved at the end and 42 used, 8 remain between the text
        // and the badge. Without a chevron the badge moves up to the padding.
        qreal x = c.right() - 14;
        if (chevron_) {
            x -= 16;
            paintIcon(p, QStringLiteral("chevron_right"), rtl::rect(dir, w, QRectF(x, midY - 8, 16, 16)),
                      t.textSecondary, dir);
            x -= 4;
        }
        if (attention_) {
            x -= 8;
            p.setPen(Qt::NoPen);
            p.setBrush(t.warning);
            p.drawEllipse(rtl::rect(dir, w, QRectF(x, midY - 4, 8, 8)));
        }
    }

  private:
    bool offline_;
    QString text_;
    bool attention_;
    bool chevron_;
    TextLabel* label_;
};

// The entry of the outbox panel.
class EntryTile : public QWidget {
  public:
    EntryTile(const PendingEntryView& view, const l10n::Strings& strings, bool divider,
              std::function<void()> onDiscard, std::function<void()> onEdit, QWidget* parent)
        : QWidget(parent), divider_(divider) {
        setObjectName(QStringLiteral("outboxEntry"));
        const TobrixTypeScale& scale = TobrixTypeScale::of(parent);
        auto* column = new QVBoxLayout(this);
        rtl::setLogicalMargins(column, 16, 12, 16, 8);
        column->setSpacing(0);

        auto* head = new QWidget(this);
        head->setObjectName(QStringLiteral("outboxEntryHead"));
        auto* row = new QHBoxLayout(head);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* iconBox = new QVBoxLayout;
        iconBox->setContentsMargins(0, 2, 0, 0);
        // The stretch below the icon keeps it at the top beside the first title line when the
        // texts grow taller. The amount further down is held at the top in the same way.
        iconBox->addWidget(new IconGlyph(view.statusIcon(), 18, view.statusRole(), head));
        iconBox->addStretch(1);
        row->addLayout(iconBox);
        row->addSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = new BidiText(view.shownTitle(), scale.subhead.withWeight(500), head);
        title->setObjectName(QStringLiteral("outboxEntryTitle"));
        title->setMaxLines(2);
        title->setWordWrap(true);
        texts->addWidget(title);
        const QString status = view.statusText(strings);
        // An entry with a title of its own names its kind in front of the status, as in "kind ·
        // status". Without a title the status stands alone.
        const QString statusLine = view.title.isEmpty() ? status : view.kindLabel + kSeparator + status;
        auto* statusText = new TextLabel(statusLine, scale.footnote, head);
        statusText->setObjectName(QStringLiteral("outboxEntryStatus"));
        statusText->setColorRole(view.statusRole());
        texts->addWidget(statusText);
        // A reason is shown just for refused entries; one that is set on a waiting entry is
        // ignored.
        if (view.attention && view.reason) {
            texts->addSpacing(4);
            auto* reason = new UserText(*view.reason, scale.footnote, head);
            reason->setObjectName(QStringLiteral("outboxEntryReason"));
            // The direction comes from the reason's own characters, so a message in another script
            // than the interface reads correctly.
            reason->setTextDirection(detectTextDirection(*view.reason));
            reason->setWordWrap(true);
            // Zero lifts the line limit, so a long reason is wrapped and not cut.
            reason->setMaxLines(0);
            texts->addWidget(reason);
        }
        texts->addStretch(1);
        row->addLayout(texts, 1);
        if (view.amount) {
            row->addSpacing(12);
            auto* amountBox = new QVBoxLayout;
            amountBox->addWidget(pendingMoney(*view.amount, head));
            amountBox->addStretch(1);
            row->addLayout(amountBox);
        }
        // Gives the head one name with title and status, joined by a comma where the visible line
        // uses the separator.
        head->setAccessibleName(view.shownTitle() + QStringLiteral(", ") + status);
        column->addWidget(head);
        column->addSpacing(6);

        // Edit is added before discard, so discard stands nearest the end edge, and the two wrap
        // onto separate lines when the tile is too narrow for both.
        auto* buttons = new EndFlow(8, this);
        // An empty callback means the entry cannot be edited, and the button is left out instead
        // of being disabled.
        if (onEdit) {
            auto* edit = new AppButton(strings.pwaEditEntry(), std::move(onEdit),
                                       {.variant = AppButtonVariant::soft,
                                        .size = AppButtonSize::sm,
                                        .icon = QStringLiteral("edit")},
                                       buttons);
            edit->setObjectName(QStringLiteral("outboxEdit"));
            buttons->add(edit);
        }
        auto* discard = new AppButton(strings.pwaDiscardEntry(), std::move(onDiscard),
                                      {.variant = AppButtonVariant::dangerSoft,
                                       .size = AppButtonSize::sm,
                                       .icon = QStringLiteral("delete")},
                                      buttons);
        discard->setObjectName(QStringLiteral("outboxDiscard"));
        buttons->add(discard);
        column->addWidget(buttons);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The line is drawn at the top edge, so the panel asks for it on each tile except the
        // first.
        if (divider_) {
            QPainter p(this);
            p.fillRect(QRectF(0, 0, width(), 1), TobrixTokens::of(this).hairline);
        }
    }

  private:
    bool divider_;
};

}  // namespace

QString PendingEntryView::statusText(const l10n::Strings& strings) const {
    // Text and icon both depend on the attention flag alone and must be changed together, or one
    // would contradict the other.
    return attention ? strings.pwaNotSent() : strings.pwaWaitingToSend();
}

QString PendingEntryView::statusIcon() const {
    return attention ? QStringLiteral("error_outline") : QStringLiteral("schedule");
}

// A count of zero is left out. Two waiting and one refused give two parts with the separator
// between them; with none of either the result is empty, which the banner's state can tell apart
// from a text.
std::optional<QString> outboxCountsText(const l10n::Strings& strings, int waiting, int refused) {
    QStringList parts;
    if (waiting > 0) {
        parts << strings.pwaWaitingCount(waiting);
    }
    if (refused > 0) {
        parts << strings.pwaNotSentCount(refused);
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(kSeparator);
}

// ---------------------------------------------------------------------------------------------
// OfflineBanner

OfflineBanner::OfflineBanner(QWidget* overlayParent) : QWidget(overlayParent) {
    setObjectName(QStringLiteral("offlineBanner"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The parent is used without a check and must not be null. Watching it lets the banner follow
    // its size, direction and new children.
    overlayParent->installEventFilter(this);
    // Stays hidden until a state gives place() a capsule to show.
    hide();
}

QString OfflineBanner::joinedText(const State& state) {
    QStringList parts;
    if (state.offline) {
        parts << state.offlineLabel;
    }
    if (state.countsText) {
        parts << *state.countsText;
    }
    return parts.join(kSeparator);
}

bool OfflineBanner::isShown() const {
    // Attention alone is enough to show the banner, even when neither a label nor counts supply
    // any text.
    return state_.offline || state_.countsText.has_value() || state_.attention;
}

QString OfflineBanner::text() const {
    return isShown() ? shownText_ : QString();
}

TapTarget* OfflineBanner::tapTarget() const {
    // Just a tappable capsule is wrapped in a TapTarget, which is then a direct child of the
    // holder; otherwise the result is null.
    return pill_ ? pill_->findChild<TapTarget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void OfflineBanner::setTopInset(int inset) {
    topInset_ = inset;
    place();
}

void OfflineBanner::setState(State state) {
    // These are read before the move below overwrites state_. The callback itself cannot be
    // compared, so only its presence is.
    const bool tappableBefore = static_cast<bool>(state_.onTap);
    const bool attentionBefore = state_.attention;
    const bool offlineBefore = state_.offline;
    const bool shownBefore = pill_ != nullptr;
    state_ = std::move(state);
    const QString next = isShown() ? joinedText(state_) : QString();
    // A new look of the same text (tap or warning added) also takes a new capsule.
    if (next != shownText_ || shownBefore != isShown() || tappableBefore != static_cast<bool>(state_.onTap) ||
        attentionBefore != state_.attention || offlineBefore != state_.offline) {
        switchTo(next);
    } else if (TapTarget* target = tapTarget()) {
        // Same capsule, new callback.
        target->onTap = state_.onTap;
    }
}

void OfflineBanner::switchTo(const QString& text) {
    // Compared before shownText_ is overwritten. A change of look alone, such as an added tap,
    // leaves this false and swaps the capsules without motion.
    const bool textChanged = text != shownText_;
    shownText_ = text;
    const int duration = TobrixMotion::duration(kSwitchMs);
    if (pill_) {
        // At most one capsule is leaving at a time. When states follow each other quickly, the one
        // still on its way out is dropped at once and the current one takes its place.
        delete leaving_;
        leaving_ = pill_;
        pill_ = nullptr;
        QWidget* old = leaving_;
        auto* effect = new EntranceEffect(old);
        old->setGraphicsEffect(effect);
        // Runs from 1 down to 0 and belongs to the old holder, so both are deleted together.
        AnimatedValue* value = &(new Transition(old, 1))->value;
        const qreal h = old->height();
        value->onFrame([old, value, h] {
            // The offset grows as k falls: for a height of 50 and k = 0.5 it is -0.8 × 50 × 0.5 =
            // -20.
            const qreal k = value->value();
            if (auto* e = qobject_cast<EntranceEffect*>(old->graphicsEffect())) {
                e->set(k, -0.8 * h * (1 - k), 1);
            }
            if (!value->isRunning()) {
                // Deferred because this callback belongs to a value owned by the same widget;
                // deleting it here would destroy the value in the middle of its own call.
                old->deleteLater();
            }
        });
        if (duration == 0 || !textChanged) {
            old->deleteLater();
            // Cleared so that place() no longer counts the old holder, which lives on until the
            // event loop deletes it.
            leaving_ = nullptr;
        } else {
            value->animateTo(0, duration, QEasingCurve::OutCubic);
            // A capsule on its way out must not trigger its old callback any more.
            old->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    // Both tests are needed, since attention alone shows a capsule with an empty text. With
    // nothing new to show, place() hides the banner, or fits it to a capsule that is still
    // leaving.
    if (text.isEmpty() && !isShown()) {
        place();
        return;
    }
    const bool tappable = static_cast<bool>(state_.onTap);
    // The holder is what gets animated and placed. It contains either the capsule directly or a
    // TapTarget around it, and the capsule is found by name in both cases.
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("offlinePill"));
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* capsule = new Pill(state_.offline, text, state_.attention, tappable, holder);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    if (tappable) {
        auto* target = new TapTarget(text, capsule, state_.onTap, holder);
        target->setTooltip(state_.tapHint);
        target->setAccessibleDescription(state_.tapHint);
        target->setRingRadius(20);
        layout->addWidget(target);
    } else {
        // Without a callback neither widget takes mouse events, and the holder itself carries the
        // name that a TapTarget would have been given.
        capsule->setAttribute(Qt::WA_TransparentForMouseEvents);
        holder->setAttribute(Qt::WA_TransparentForMouseEvents);
        holder->setAccessibleName(text);
        layout->addWidget(capsule);
    }
    holder->setAccessibleDescription(state_.tapHint);
    pill_ = holder;
    holder->show();
    if (duration > 0 && textChanged) {
        auto* effect = new EntranceEffect(holder);
        holder->setGraphicsEffect(effect);
        AnimatedValue* value = &(new Transition(holder, 0))->value;
        // The height is read on each frame and not captured, because place() sizes the holder only
        // after this setup.
        value->onFrame([holder, value] {
            auto* e = qobject_cast<EntranceEffect*>(holder->graphicsEffect());
            // The effect is removed at the end of the motion, so a later frame can find none.
            if (!e) {
                return;
            }
            const qreal k = value->value();
            e->set(k, -0.8 * holder->height() * (1 - k), 1);
            if (!value->isRunning()) {
                // Qt deletes the old effect here, and the capsule is painted directly again
                // instead of through an effect.
                holder->setGraphicsEffect(nullptr);
            }
        });
        // Puts the capsule in its starting position before the first frame; otherwise it could
        // appear in full for a moment and then jump.
        effect->set(0, -0.8 * holder->height(), 1);
        value->animateTo(1, duration, QEasingCurve::OutCubic);
    }
    place();
}

void OfflineBanner::place() {
    QWidget* host = parentWidget();
    if (!host) {
        return;
    }
    // The side gaps count from the visible capsule, so the shadow margins of 24 on each side are
    // added back and may reach into the gaps.
    const int maxWidth = std::max(0, host->width() - 2 * kSideGap + 2 * Pill::kShadowMargin);
    int w = 0;
    int h = 0;
    // The entering and the leaving capsule are both measured, and the banner takes the larger
    // width and height so that neither is clipped during the swap.
    for (QWidget* holder : {pill_.data(), leaving_.data()}) {
        if (!holder) {
            continue;
        }
        // Pill has no meta-object of its own: found by name.
        auto* capsule = static_cast<Pill*>(holder->findChild<QWidget*>(QStringLiteral("offlinePillCapsule")));
        if (!capsule) {
            continue;
        }
        const QSize s = capsule->sizeFor(maxWidth);
        // Equal minimum and maximum fix the size, so the holder's layout cannot stretch the
        // capsule past what was measured.
        capsule->setMinimumSize(s);
        capsule->setMaximumSize(s);
        w = std::max(w, s.width());
        h = std::max(h, std::max(s.height(), 44));
    }
    // No capsule is left, so the banner must not stay over the page.
    if (w == 0) {
        hide();
        return;
    }
    // Moves up by the shadow's top margin of 8, so that the gap is measured to the capsule and not
    // to its shadow.
    const int top = topInset_ + kTopGap - Pill::kShadowMargin / 3;
    // Centred on the host. The left edge may be negative, as with a host of 400 and a width of
    // 420, which gives -10; then only shadow margin lies outside.
    setGeometry((host->width() - w) / 2, top, w, h);
    for (QWidget* holder : {pill_.data(), leaving_.data()}) {
        if (holder) {
            holder->setGeometry(0, 0, w, h);
        }
    }
    show();
    raise();
}

bool OfflineBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange) {
            place();
        } else if (event->type() == QEvent::ChildAdded && isVisible()) {
            // Pages added later stay under the banner.
            QMetaObject::invokeMethod(
                this, [this] { raise(); }, Qt::QueuedConnection);
        }
    }
    // The parent's events are only observed here; the base class decides the result, so the parent
    // still handles them.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// OutboxPanel

OutboxPanel::OutboxPanel(State state, QWidget* parent) : QWidget(parent), state_(std::move(state)) {
    setObjectName(QStringLiteral("outboxPanel"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Built once the texts are reachable, and again in a new language.
    l10n::StringsScope::bind(this, [this](const l10n::Strings&) {
        translator_ = l10n::StringsScope::translatorOf(this);
        rebuild();
    });
}

void OutboxPanel::setState(State state) {
    state_ = std::move(state);
    // Before the texts are reachable only the state is stored; the binding made in the constructor
    // then builds the panel from it.
    if (translator_) {
        rebuild();
    }
}

void OutboxPanel::rebuild() {
    // Takes each item out of the layout, which leaves the widgets themselves alive. They are
    // hidden at once but deleted later, since a rebuild can start in a button of this very panel,
    // whose click is then still being handled. Deleting the item frees just the layout's wrapper
    // or spacer.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These point into the widgets just given up for deletion. They stay null for an empty outbox,
    // which has neither a summary nor a send button.
    summary_ = nullptr;
    sendNow_ = nullptr;
    sendWrapper_ = nullptr;
    const l10n::Strings strings(translator_);
    if (state_.entries.empty()) {
        layout_->addSpacing(24);
        layout_->addWidget(
            new EmptyState(QStringLiteral("cloud_done"), strings.pwaOutboxEmpty(), QString(), nullptr, this));
        layout_->addSpacing(24);
        return;
    }
    int waiting = 0;
    for (const PendingEntryView& view : state_.entries) {
        waiting += view.attention ? 0 : 1;
    }
    // What is not waiting was refused: three entries, one of them with attention, give 2 and 1.
    const int refused = static_cast<int>(state_.entries.size()) - waiting;
    // With at least one entry, one of the two counts is above zero, so the empty fallback is not
    // reached here.
    summary_ = new TextLabel(outboxCountsText(strings, waiting, refused).value_or(QString()),
                             TobrixTypeScale::of(this).subhead.withSize(14).withWeight(500), this);
    summary_->setObjectName(QStringLiteral("outboxSummary"));
    summary_->setColorRole(&TokenColors::textSecondary);
    summary_->setWordWrap(true);
    summary_->setMaxLines(0);
    summary_->setAccessibleDescription(QStringLiteral("live"));
    auto* summaryBox = new QWidget(this);
    auto* summaryLayout = new QVBoxLayout(summaryBox);
    rtl::setLogicalMargins(summaryLayout, 16, 4, 16, 8);
    summaryLayout->addWidget(summary_);
    layout_->addWidget(summaryBox);
    bool first = true;
    for (const PendingEntryView& view : state_.entries) {
        // Holds its own copy of the entry, so it does not depend on the list staying unchanged.
        // The handler is looked up in state_ at the click and may be absent.
        auto discard = [this, view] {
            if (state_.onDiscard) {
                state_.onDiscard(view);
            }
        };
        // Stays empty for an entry that cannot be edited, which makes the tile leave out its edit
        // button.
        std::function<void()> edit;
        if (view.canEdit) {
            edit = [this, view] {
                if (state_.onEdit) {
                    state_.onEdit(view);
                }
            };
        }
        layout_->addWidget(new EntryTile(view, strings, !first, discard, edit, this));
        first = false;
    }
    // Copied into locals so that the builder below captures values. The button keeps the handler
    // from this rebuild, unlike the entry actions, which read theirs from state_ when clicked.
    const bool online = state_.online;
    const bool sending = state_.sending;
    auto sendNow = state_.onSendNow;
    auto* sendBox = new QWidget(this);
    auto* sendLayout = new QVBoxLayout(sendBox);
    rtl::setLogicalMargins(sendLayout, 16, 16, 16, 8);
    sendWrapper_ = new NeedsInternet(
        online,
        [this, label = strings.pwaSendNow(), sending, sendNow](QWidget* parent, bool isOnline) -> QWidget* {
            // While offline the button is given an empty callback, so a press cannot start a send.
            auto* button = new AppButton(label, isOnline ? sendNow : std::function<void()>(),
                                         {.variant = AppButtonVariant::primary,
                                          .size = AppButtonSize::md,
                                          .loading = sending,
                                          .expand = true},
                                         parent);
            button->setObjectName(QStringLiteral("outboxSendNow"));
            // Recorded inside the builder, so the member refers to the button that was built last.
            sendNow_ = button;
            return button;
        },
        sendBox);
    sendLayout->addWidget(sendWrapper_);
    layout_->addWidget(sendBox);
}

// ---------------------------------------------------------------------------------------------
// PendingRow

int PendingRow::amountMaxWidth(int width, bool hasLeading) {
    // 52 covers a leading widget of 40 and its gap of 12. Another 12 is the gap before the amount,
    // and 40 is kept for the title. A width of 300 with a leading widget leaves 300 - 52 - 12 - 40
    // = 196; the result does not drop below 24.
    const int leading = hasLeading ? 52 : 0;
    return std::max(24, width - leading - 12 - 40);
}

PendingRow::PendingRow(PendingEntryView view, std::function<void()> onTapAction, QWidget* leading,
                       QWidget* parent)
    : Clickable(parent), view_(std::move(view)), hasLeading_(leading != nullptr) {
    setObjectName(QStringLiteral("pendingRow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setRingRadius(0);
    setMinimumHeight(kMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    const TobrixTypeScale& scale = TobrixTypeScale::of(parent);

    auto* row = new QHBoxLayout(this);
    rtl::setLogicalMargins(row, 16, 12, 16, 12);
    row->setSpacing(0);
    main_ = new QWidget(this);
    // Clicks on the title or amount go to the row itself, which is the clickable widget.
    main_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* mainRow = new QHBoxLayout(main_);
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(0);
    if (leading) {
        // The row takes ownership of the widget passed in, through the parent.
        leading->setParent(main_);
        mainRow->addWidget(leading, 0, Qt::AlignVCenter);
        mainRow->addSpacing(12);
    }
    auto* title = new BidiText(view_.shownTitle(), scale.subhead, main_);
    title->setObjectName(QStringLiteral("pendingTitle"));
    if (view_.title.isEmpty()) {
        // The kind's name is interface text: it wraps rather than shortens.
        title->setMaxLines(0);
        title->setWordWrap(true);
    } else {
        // A title of the entry's own may be cut, so the row offers the shortened text as a tip.
        tipWhenShortened(this, title);
    }
    mainRow->addWidget(title, 1, Qt::AlignVCenter);
    if (view_.amount) {
        mainRow->addSpacing(12);
        Money::Options options;
        options.size = MoneySize::inline_;
        // Lets the amount shrink its text when resizeEvent() caps its width, instead of cutting
        // digits off.
        options.fit = true;
        amount_ = new Money(view_.amount->cents, view_.amount->currency, options, main_);
        amount_->setObjectName(QStringLiteral("pendingAmount"));
        mainRow->addWidget(amount_, 0, Qt::AlignVCenter);
    }
    // Dims the leading widget, title and amount together. The status icon and text are outside
    // main_ and keep their full strength.
    auto* dim = new QGraphicsOpacityEffect(main_);
    dim->setOpacity(kMainOpacity);
    main_->setGraphicsEffect(dim);
    row->addWidget(main_, 1);
    row->addSpacing(12);
    row->addWidget(new IconGlyph(view_.statusIcon(), 16, view_.statusRole(), this), 0, Qt::AlignVCenter);
    row->addSpacing(4);
    // Empty for now; the binding below fills it, so the label has to exist before the binding is
    // made.
    status_ = new TextLabel(QString(), scale.caption.withSize(12), this);
    status_->setObjectName(QStringLiteral("pendingStatus"));
    status_->setColorRole(view_.statusRole());
    status_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(status_, 0, Qt::AlignVCenter);

    l10n::StringsScope::bind(this, [this](const l10n::Strings& strings) {
        // The status wording is what depends on the language here, so nothing is rebuilt; the
        // amount looks after its own language.
        status_->setText(view_.statusText(strings));
        setAccessibleName(view_.shownTitle() + QStringLiteral(", ") + view_.statusText(strings));
    });
    onTap = std::move(onTapAction);
    refresh();
}

void PendingRow::resizeEvent(QResizeEvent* event) {
    Clickable::resizeEvent(event);
    if (amount_) {
        // The main part gets what the status leaves: margins, gaps, icon and status text.
        const int mainWidth = width() - 32 - 12 - 16 - 4 - status_->sizeHint().width();
        // For a width of 360 and a status of 60, the main part is 360 - 64 - 60 = 236. With a
        // leading widget the amount may then take 236 - 104 = 132. Without this cap a long amount
        // could squeeze out the title.
        amount_->setMaximumWidth(amountMaxWidth(std::max(0, mainWidth), hasLeading_));
    }
}

void PendingRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), TobrixTokens::of(this).surface);
}

}  // namespace tobrix::ui
