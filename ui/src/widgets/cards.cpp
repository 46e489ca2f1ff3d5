/*
 * Builds a card surface, a list row, a statistic tile and a segmented control from clickable
 * widgets that paint themselves with the current theme tokens. Constructors wire the input
 * callbacks; these set state flags and start animations, and the paint code turns both into
 * colours. A card leaves its shadow and press scale to a graphics effect, while a row looks for a
 * card above it to clip its own fill to the card's corners. A row's end buttons follow hover and
 * focus through a queued rebuild. The segmented control only reports taps; its owner decides the
 * selection.
 */
#include "ui/src/widgets/cards.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "core/src/util/async.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_fit.h"

namespace tobrix::ui {

namespace {

const QColor kCardShadow(0x10, 0x2A, 0x30);

QList<BoxShadow> cardShadows() {
    return {BoxShadow{withAlphaF(kCardShadow, 0.04), QPointF(0, 1), 2},
            BoxShadow{withAlphaF(kCardShadow, 0.05), QPointF(0, 8), 24}};
}

// Draws the card's soft shadows outside it and its press scale around its centre, children
// included.
class CardEffect : public QGraphicsEffect {
  public:
    using QGraphicsEffect::QGraphicsEffect;

    explicit CardEffect(AppCard* card) : QGraphicsEffect(card), card_(card) {}

    // Called on each animation frame; an unchanged scale asks for no redraw.
    void setScale(qreal scale) {
        if (scale == scale_) {
            return;
        }
        scale_ = scale;
        update();
    }

    // What an effect draws outside this rectangle is cut off, so it must cover the shadows. The
    // bottom margin is the widest because the larger shadow is shifted 8 px down.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(-24, -24, 24, 40); }

  protected:
    // Takes the card and its children as one picture, so everything shrinks together. Moving the
    // centre to the origin, scaling and moving back keeps the centre fixed: at scale 0.98 a 300 px
    // wide card spans 3 to 297. The shadow comes first so that the picture covers it, and after
    // the transform so that it scales too.
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QRectF shape = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->translate(shape.center());
        painter->scale(scale_, scale_);
        painter->translate(-shape.center());
        if (card_->castsShadow()) {
            paintOuterShadow(*painter, shape, AppCard::kRadius, cardShadows());
        }
        // At scale 1 the picture needs no resampling, so smoothing is left off and text stays
        // crisp.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, scale_ != 1);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

  private:
    AppCard* card_;
    qreal scale_ = 1;
};

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// AppCard

AppCard::AppCard(QWidget* child, Options options, QWidget* parent)
    : Clickable(parent), options_(std::move(options)), scale_(this, 1) {
    // Only the rounded shape is painted; the corners must let what lies behind show through.
    setAttribute(Qt::WA_TranslucentBackground);
    layout_ = new QVBoxLayout(this);
    const QMargins padding = options_.padding.value_or(QMargins());
    layout_->setContentsMargins(padding);
    layout_->setSpacing(0);
    // A null child leaves the card empty until setChild is called, which is how StatTile builds
    // itself.
    if (child) {
        setChild(child);
    }
    setRingRadius(kRadius);
    auto* effect = new CardEffect(this);
    setGraphicsEffect(effect);
    // paintEvent knows nothing of the scale: each frame goes straight to the effect, which redraws
    // the finished picture.
    scale_.onFrame([this, effect] { effect->setScale(scale_.value()); });
    if (options_.onTap) {
        setAccessibleName(options_.semanticsLabel);
        onTap = options_.onTap;
        onTapDown = [this](QPoint) { setPressed(true); };
        onTapUp = [this](QPoint) { setPressed(false); };
        // A press that ends without a tap must also release the card, or it would stay shrunk.
        onTapCancel = [this] { setPressed(false); };
        // The menu is wired only on a tappable card; without onTap, menuActions are not read here.
        if (!options_.menuActions.empty()) {
            onContextMenu = [this](QPoint global) {
                core::spawn(showAnchoredMenu(this, options_.menuActions, global),
                            QStringLiteral("card menu"));
            };
        }
        setCursor(Qt::PointingHandCursor);
    } else {
        // A plain surface: no input, no node of its own.
        setInputEnabled(false);
        // With this attribute on, Qt would withhold mouse events from the card's children as well,
        // such as the rows inside it.
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setAccessibleRole(QAccessible::Grouping);
    }
    refresh();
}

// Asked again at every draw, so a change of theme or contrast shows with the next one. In high
// contrast the stronger outline of paintEvent marks the edge instead.
bool AppCard::castsShadow() const {
    return !TobrixTokens::of(this).isDark() && !PlatformAppearance::instance().highContrast();
}

// Empties the layout before adding, so it holds one item at most. The child must not be null, and
// the card becomes its parent and thus its owner.
void AppCard::setChild(QWidget* child) {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item;
    }
    child->setParent(this);
    layout_->addWidget(child);
}

// Repeated calls with the same state return early, so they can't restart the running animation.
void AppCard::setPressed(bool pressed) {
    if (pressed == pressed_) {
        return;
    }
    pressed_ = pressed;
    scale_.animateTo(pressed ? TobrixMotion::pressScale(kPressScale) : 1.0,
                     TobrixMotion::duration(durations::kPress));
}

void AppCard::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    const bool highContrast = PlatformAppearance::instance().highContrast();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.fillPath(roundedPath(r, kRadius), t.surface);
    if (t.isDark() && !highContrast) {
        // The top highlight of the dark theme, inside the rounded shape.
        p.save();
        // The highlight is a strip across the full width; without the clip it would spill into the
        // transparent corners.
        p.setClipPath(roundedPath(r, kRadius));
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), QColor(255, 255, 255, 10));
        p.restore();
    }
    p.setPen(QPen(highContrast ? t.borderStrong : t.hairline, 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so a path at 0.5 covers exactly the pixels from 0 to 1.
    // The radius shrinks by the same half pixel to stay parallel to the fill's edge.
    p.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5));
}

// ---------------------------------------------------------------------------------------------
// ListRow

ListRow::ListRow(Options options, QWidget* parent)
    : Clickable(parent), options_(std::move(options)), background_(this, 0) {
    setAttribute(Qt::WA_TranslucentBackground);
    setRingRadius(0);
    setMinimumHeight(kMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    const TobrixTypeScale& scale = TobrixTypeScale::of(parent);

    row_ = new QHBoxLayout(this);
    rtl::setLogicalMargins(row_, 16, 12, 16, 12);
    row_->setSpacing(0);
    if (options_.leading) {
        options_.leading->setParent(this);
        // Presses on the leading widget go to the row, so the whole area acts as one target.
        options_.leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        row_->addWidget(options_.leading, 0, Qt::AlignVCenter);
        row_->addSpacing(12);
    }

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TextStyle titleStyle = scale.callout.withWeight(600);
    // A name ends in an ellipsis (whole in the row's tooltip); interface text wraps instead.
    const auto fitText = [this](UserText* text, bool name) {
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (name) {
            tipWhenShortened(this, text);
        } else {
            text->setWordWrap(true);
            text->setMaxLines(0);
        }
    };
    title_ = new BidiText(options_.title, titleStyle, this);
    title_->setColorRole(options_.muted ? &TokenColors::textSecondary : &TokenColors::text);
    title_->setStrikeOut(options_.strikethrough);
    fitText(title_, options_.titleIsName);
    column->addWidget(title_);
    // Created before its place is known: beside the invite chip if there is one, otherwise on its
    // own line under the title.
    UserText* subtitle = nullptr;
    if (!options_.subtitle.isEmpty()) {
        subtitle = new BidiText(options_.subtitle, scale.footnote, this);
        subtitle->setColorRole(&TokenColors::textSecondary);
        fitText(subtitle, options_.subtitleIsName);
    }
    if (options_.inviteChip) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 2, 0, 0);
        line->setSpacing(6);
        options_.inviteChip->setParent(this);
        line->addWidget(options_.inviteChip, 0, Qt::AlignVCenter);
        if (subtitle) {
            line->addWidget(subtitle, 1, Qt::AlignVCenter);
        } else {
            // Takes the spare width in the subtitle's place, so the chip stays at the start of the
            // line.
            line->addStretch(1);
        }
        column->addLayout(line);
    } else if (subtitle) {
        column->addWidget(subtitle);
    }
    row_->addLayout(column, 1);
    if (options_.trailing) {
        row_->addSpacing(12);
        // Unlike the leading widget, this one isn't made transparent to the mouse here, so a
        // control passed as trailing can take its own clicks.
        options_.trailing->setParent(this);
        row_->addWidget(options_.trailing, 0, Qt::AlignVCenter);
    }
    // Stays empty here; rebuildEnd alone fills and clears it, so nothing else should be added to
    // this layout.
    end_ = new QHBoxLayout;
    end_->setContentsMargins(0, 0, 0, 0);
    end_->setSpacing(0);
    row_->addLayout(end_);

    if (isInteractive()) {
        if (options_.onTap) {
            onTap = [this] {
                HapticsScope::play(this);
                options_.onTap();
            };
            onTapDown = [this](QPoint) {
                pressed_ = true;
                background_.animateTo(1, TobrixMotion::duration(durations::kPressIn));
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
        }
        // A long press goes through more and so plays the haptic; the context menu's route through
        // openMenu doesn't.
        if (options_.onMore) {
            onLongPress = [this] { more(); };
        }
        if (options_.onMore || !options_.menuActions.empty()) {
            onContextMenu = [this](QPoint global) { openMenu(global); };
        }
        onHover = [this](bool hovered) { setHovered(hovered); };
        onFocusHighlight = [this](bool focused) { setFocusHighlight(focused); };
        if (const auto del = deleteAction()) {
            // Finds the action anew at each key press and runs it at once. Nothing here asks for
            // confirmation, so a row that needs one must ask in the action's own callback.
            auto runDelete = [this] {
                if (const auto action = deleteAction()) {
                    run(*action);
                }
            };
            addShortcut(QKeySequence(Qt::Key_Delete), runDelete);
            addShortcut(QKeySequence(Qt::Key_Backspace), runDelete);
        }
        setAttribute(Qt::WA_Hover);
    } else {
        setInputEnabled(false);
    }
    if (options_.muted) {
        // Fades the row as a whole, with its leading and trailing widgets, on top of the title's
        // secondary colour.
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.75);
        setGraphicsEffect(dim);
    }
    setAccessibleName(spokenLabel());
    setAccessibleRole(options_.onTap ? QAccessible::Button : QAccessible::ListItem);
    if (options_.selected) {
        setChecked(true);
    }
    refresh();
    // Nothing is hovered or focused yet, so this first call can add only the chevron.
    rebuildEnd();
}

// Destructive actions come first, and this order is also that of the end buttons and the assistive
// names. With Delete as destructive and Edit and Pin as plain actions, the result is Delete, Edit,
// Pin.
std::vector<RowAction> ListRow::allActions() const {
    std::vector<RowAction> all = options_.destructiveActions;
    all.insert(all.end(), options_.actions.begin(), options_.actions.end());
    return all;
}

// Goes by the action's own flag, not by the list it came from: a flagged entry among the plain
// actions counts, an unflagged one among the destructive ones doesn't. The first match wins.
std::optional<RowAction> ListRow::deleteAction() const {
    for (const RowAction& action : allActions()) {
        if (action.destructive) {
            return action;
        }
    }
    return std::nullopt;
}

// menuActions don't count: a row that has nothing else gets no input and so no context menu.
bool ListRow::isInteractive() const {
    return options_.onTap || options_.onMore || !allActions().empty();
}

// An explicit label replaces the text entirely. Otherwise title "Anna" and subtitle "Paid" are
// spoken as "Anna, Paid".
QString ListRow::spokenLabel() const {
    if (!options_.semanticsLabel.isEmpty()) {
        return options_.semanticsLabel;
    }
    return options_.subtitle.isEmpty() ? options_.title
                                       : options_.title + QStringLiteral(", ") + options_.subtitle;
}

QStringList ListRow::assistiveActionNames() const {
    QStringList names;
    if (options_.onMore) {
        names << options_.moreLabel;
    }
    for (const RowAction& action : allActions()) {
        names << action.label;
    }
    return names;
}

// Matches by label, so labels should differ within a row: the more label is tried first, then the
// first action of that name with a callback. An unknown name does nothing.
void ListRow::runAssistiveAction(const QString& name) {
    // Assistive actions run their callbacks directly, without the haptic.
    if (options_.onMore && name == options_.moreLabel) {
        options_.onMore();
        return;
    }
    for (const RowAction& action : allActions()) {
        if (action.label == name && action.onTap) {
            action.onTap();
            return;
        }
    }
}

// Passing this as the context drops the queued call if the row is destroyed first. Several calls
// may queue up; the later ones find nothing to change in rebuildEnd and only repaint.
void ListRow::scheduleEndUpdate() {
    // Later: focus moves out of the row before it reaches one of its buttons.
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildEnd();
            update();
        },
        Qt::QueuedConnection);
}

// Watches the end buttons, on which rebuildEnd installs it. It only notes the focus change;
// whether the event goes on is left to the base class.
bool ListRow::eventFilter(QObject* watched, QEvent* event) {
    // Only keyboard focus on one of the row's buttons keeps them shown; a click focuses too.
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        childFocused_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        scheduleEndUpdate();
    } else if (event->type() == QEvent::FocusOut) {
        childFocused_ = false;
        scheduleEndUpdate();
    }
    return Clickable::eventFilter(watched, event);
}

// Hover does two things: it brings the end buttons in through the queued rebuild and fades the
// background.
void ListRow::setHovered(bool hovered) {
    if (hovered == hovered_) {
        return;
    }
    hovered_ = hovered;
    scheduleEndUpdate();
    // Hover and focus share one highlight, so when the pointer leaves a focused row the target
    // stays 1.
    background_.animateTo(hovered_ || focused_ ? 1 : 0, TobrixMotion::duration(120));
    update();
}

void ListRow::setFocusHighlight(bool focused) {
    if (focused == focused_) {
        return;
    }
    focused_ = focused;
    scheduleEndUpdate();
    background_.animateTo(hovered_ || focused_ ? 1 : 0, TobrixMotion::duration(120));
    update();
}

// Works out what the end of the row should hold and replaces it only if that differs. A row with a
// chevron, onMore and two actions shows just the chevron at rest; on hover the more button takes
// the chevron's place and both action buttons follow.
void ListRow::rebuildEnd() {
    const bool showActions = hovered_ || focused_ || childFocused_;
    const bool wantMore = options_.onMore && showActions;
    const bool wantChevron = !wantMore && options_.showChevron;
    const std::size_t wantActions = showActions ? allActions().size() : 0;
    // The action buttons are compared by number alone, which is enough to tell hidden (0) from
    // shown.
    if ((more_ != nullptr) == wantMore && (chevron_ != nullptr) == wantChevron &&
        actionButtons_.size() == wantActions) {
        return;
    }
    // Focus on a button that goes returns to the row, not to the next widget in the chain.
    const QWidget* focus = QApplication::focusWidget();
    // Must come before the removal below, while the focused button is still a child of the row.
    if (focus && focus != this && isAncestorOf(focus) && isActive()) {
        setFocus(Qt::OtherFocusReason);
    }
    while (QLayoutItem* item = end_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hiding a focused button sends it a focus-out; with the filter gone, that can't set
            // off another rebuild. Deletion is left to the event loop because the button may still
            // be handling an event.
            w->removeEventFilter(this);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The removed buttons no longer report their focus, so the flag is cleared by hand, as are the
    // pointers before the widgets are deleted.
    childFocused_ = false;
    more_ = nullptr;
    chevron_ = nullptr;
    actionButtons_.clear();
    if (wantMore) {
        auto* dots = new IconGlyph(QStringLiteral("more_horiz"), 20, &TokenColors::textTertiary, nullptr);
        more_ = new TapTarget(
            options_.moreLabel, dots, [this] { more(); }, this);
        more_->setObjectName(QStringLiteral("rowMore"));
        more_->setFocusPolicy(Qt::TabFocus);
        // Lets the row learn that Tab moved the focus here. Without it childFocused_ would stay
        // false, and the queued rebuild after the row loses focus would remove the button just
        // reached.
        more_->installEventFilter(this);
        more_->setTooltip(options_.moreLabel);
        end_->addWidget(more_);
    } else if (wantChevron) {
        end_->addSpacing(6);
        chevron_ = new IconGlyph(QStringLiteral("chevron_right"), 13, &TokenColors::textTertiary, this);
        end_->addWidget(chevron_, 0, Qt::AlignVCenter);
    }
    if (wantActions > 0) {
        for (const RowAction& action : allActions()) {
            auto* glyph = new IconGlyph(
                action.icon, 18, action.destructive ? &TokenColors::danger : &TokenColors::textSecondary,
                nullptr);
            // The handler keeps its own copy of the action, since the list from allActions is a
            // temporary that ends with this loop.
            auto* button = new TapTarget(
                action.label, glyph, [this, action] { run(action); }, this);
            button->setObjectName(QStringLiteral("rowAction"));
            button->setFocusPolicy(Qt::TabFocus);
            button->installEventFilter(this);
            button->setTooltip(action.label);
            end_->addWidget(button);
            actionButtons_.push_back(button);
        }
    }
}

void ListRow::more() {
    HapticsScope::play(this);
    if (options_.onMore) {
        options_.onMore();
    }
}

// The haptic answers the tap itself, so it plays even for an action without a callback.
void ListRow::run(const RowAction& action) {
    HapticsScope::play(this);
    if (action.onTap) {
        action.onTap();
    }
}

// Menu entries take precedence; onMore is the fallback for a row that has none.
void ListRow::openMenu(QPoint globalPosition) {
    if (!options_.menuActions.empty()) {
        core::spawn(showAnchoredMenu(this, options_.menuActions, globalPosition), QStringLiteral("row menu"));
    } else if (options_.onMore) {
        options_.onMore();
    }
}

// Returns which colour to use rather than its value, so paintEvent can read it from the theme in
// force. Selected beats pressed, and pressed beats hovered or focused. A row with neither onTap
// nor onMore keeps the plain surface on hover, though its action buttons still appear.
QColor TokenColors::*ListRow::backgroundRole() const {
    if (options_.selected) {
        return &TokenColors::accentSoft;
    }
    if (pressed_) {
        return &TokenColors::surfaceStrong;
    }
    if (hovered_ || focused_) {
        return options_.onTap || options_.onMore ? &TokenColors::surfaceStrong : &TokenColors::surface;
    }
    return &TokenColors::surface;
}

void ListRow::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    QColor fill = t.*backgroundRole();
    // Selected and pressed rows skip the blend and show their fill at once.
    if (!options_.selected && !pressed_ && background_.isRunning()) {
        // Hover changes fade between the resting and the highlighted fill.
        const QColor rest = t.surface;
        const qreal k = background_.value();
        // Blends each channel linearly: at k = 0.25, a channel resting at 1.0 with a highlight of
        // 0.8 is painted at 0.95.
        fill = QColor::fromRgbF(rest.redF() + (fill.redF() - rest.redF()) * k,
                                rest.greenF() + (fill.greenF() - rest.greenF()) * k,
                                rest.blueF() + (fill.blueF() - rest.blueF()) * k,
                                rest.alphaF() + (fill.alphaF() - rest.alphaF()) * k);
    }
    // Inside a card the fill keeps the card's rounded corners and its outline free.
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* card = qobject_cast<AppCard*>(up)) {
            // The card's outline in the row's own coordinates: for a row 60 px below the card's
            // top, the shape starts at -60. So the rounding cuts only rows that reach the card's
            // corners.
            const QRectF shape(QPointF(mapFrom(card, QPoint(0, 0))), QSizeF(card->size()));
            p.setRenderHint(QPainter::Antialiasing);
            // One pixel in from the edge, which leaves the card's 1 px outline visible. The clip
            // stays on for the divider too.
            p.setClipPath(roundedPath(shape.adjusted(1, 1, -1, -1), AppCard::kRadius - 1));
            break;
        }
        if (up->isWindow()) {
            break;
        }
    }
    p.fillRect(rect(), fill);
    if (options_.divider) {
        const int indent = options_.leading ? kDividerIndentWithLeading : kDividerIndent;
        // Laid out for left to right, with the gap at the left, then turned to the row's layout
        // direction.
        const QRectF line =
            rtl::rect(layoutDirection(), qreal(width()), QRectF(indent, 0, width() - indent, 0.5));
        p.fillRect(line, t.hairline);
    }
}

// ---------------------------------------------------------------------------------------------
// StatTile

namespace {

// Stacks the caption over the value and takes over the value, which must not be null. The stretch
// at the end keeps both at the top when the tile is taller than its content.
QWidget* statColumn(const QString& label, QWidget* value, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const TobrixTypeScale& scale = TobrixTypeScale::of(parent);
    auto* caption = new UserText(label, scale.footnote.withSize(13).withWeight(600), box);
    caption->setColorRole(&TokenColors::textSecondary);
    // A caption shows its whole text: a long translation wraps ("Du hast bezahlt").
    caption->setMaxLines(0);
    caption->setWordWrap(true);
    column->addWidget(caption);
    value->setParent(box);
    column->addWidget(value);
    column->addStretch(1);
    return box;
}

}  // namespace

StatTile::StatTile(const QString& label, QWidget* value, QWidget* parent)
    : AppCard(nullptr, Options{.padding = QMargins(14, 14, 14, 14)}, parent) {
    // The column needs the tile as its parent, which can't be handed out before the base class is
    // built; hence the null child above.
    setChild(statColumn(label, value, this));
    setAccessibleName(label);
}

StatTile::StatTile(const QString& label, const QString& value, QWidget* parent)
    : StatTile(
          label,
          [&] {
              // This runs before the tile exists, so the type scale comes from the parent. The
              // text has no parent until statColumn adopts it.
              const TobrixTypeScale& scale = TobrixTypeScale::of(parent);
              auto* text = new UserText(value, scale.title3.withSize(20).withWeight(700), nullptr);
              return text;
          }(),
          parent) {}

// ---------------------------------------------------------------------------------------------
// SegmentedControl

namespace {

constexpr int kTrackInset = 4;
constexpr qreal kTrackRadius = 18;
constexpr int kSegmentMarginX = 2;
// Two more than the track's inset, so a segment sits 2 px inside the track at top and bottom; its
// radius is 2 less than the track's, which keeps the two curves parallel.
constexpr int kSegmentMarginY = 6;
constexpr qreal kSegmentRadius = 16;

// Larger desktop text makes the track grow with the tallest segment instead of cutting it.
void fitSegmentedHeight(SegmentedControl* control) {
    int tallest = 0;
    for (const Clickable* segment : control->segments()) {
        if (const QLayout* layout = segment->layout()) {
            tallest = std::max(tallest, layout->sizeHint().height());
        }
    }
    // The segment's margins are added at top and bottom: a tallest segment of 40 px needs 52. The
    // height never falls below kHeight.
    control->setFixedHeight(std::max(SegmentedControl::kHeight, tallest + 2 * kSegmentMarginY));
}

// Fits the control's height again when its texts change size.
class SegmentedHeightFollower final : public QObject {
  public:
    explicit SegmentedHeightFollower(SegmentedControl* control) : QObject(control) {
        control->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast holds because the constructor installs this filter on its control only.
        // Returning false lets the control handle the event as usual.
        if (event->type() == QEvent::FontChange) {
            fitSegmentedHeight(static_cast<SegmentedControl*>(watched));
        }
        return false;
    }
};

}  // namespace

SegmentedControl::SegmentedControl(QStringList labels, int selected, std::function<void(int)> onChanged,
                                   SegmentBuilder builder, QWidget* parent)
    : QWidget(parent),
      labels_(std::move(labels)),
      selected_(selected),
      onChanged_(std::move(onChanged)),
      builder_(std::move(builder)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Not stored: the control is its parent and deletes it.
    new SegmentedHeightFollower(this);
    for (int i = 0; i < labels_.size(); ++i) {
        auto* segment = new Clickable(this);
        segment->setObjectName(QStringLiteral("segment"));
        segment->setAccessibleName(labels_[i]);
        segment->setRingRadius(kSegmentRadius);
        // Only reports the tap. The selection doesn't move until the owner answers with
        // setSelectedIndex, so an owner can refuse a change by doing nothing.
        segment->onTap = [this, i] {
            if (i == selected_) {
                return;
            }
            HapticsScope::play(this);
            if (onChanged_) {
                onChanged_(i);
            }
        };
        segment->refresh();
        segments_.push_back(segment);
        // One fill per segment, at the same index in both lists. The selected one starts at 1, so
        // the first paint shows it without an animation.
        fills_.push_back(std::make_unique<AnimatedValue>(this, i == selected_ ? 1 : 0));
    }
    rebuildContent();
}

// Doesn't call onChanged_, so an owner may call it from that callback without a loop. The old fill
// fades out while the new one fades in; an index outside the range, such as -1, leaves no segment
// selected.
void SegmentedControl::setSelectedIndex(int index) {
    if (index == selected_) {
        return;
    }
    selected_ = index;
    for (std::size_t i = 0; i < fills_.size(); ++i) {
        fills_[i]->animateTo(static_cast<int>(i) == selected_ ? 1 : 0,
                             TobrixMotion::duration(durations::kPress));
    }
    rebuildContent();
    update();
}

// Builds every segment's content anew, since both the label colour and the builder's result depend
// on the selection. Pointers to earlier content are invalid afterwards.
void SegmentedControl::rebuildContent() {
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);
    for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
        Clickable* segment = segments_[static_cast<std::size_t>(i)];
        segment->setChecked(i == selected_);
        // A widget that still has a layout doesn't accept another, so the old one goes first. That
        // doesn't delete the widgets it arranged; the loop below does.
        delete segment->layout();
        for (QWidget* child : segment->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The focus ring is also a direct child of the segment but not part of its content, so
            // it must survive.
            if (!child->inherits("tobrix::ui::FocusRing")) {
                delete child;
            }
        }
        QWidget* content = nullptr;
        if (builder_) {
            content = builder_(segment, i, i == selected_);
        }
        // A builder may return null for a segment to get the plain label.
        if (!content) {
            auto* text = new UserText(labels_[i], scale.footnote.withSize(13).withWeight(600), segment);
            text->setColorRole(i == selected_ ? &TokenColors::text : &TokenColors::textSecondary);
            text->setAlignment(Qt::AlignCenter);
            content = text;
        }
        // Taps must reach the segment, not the content lying over it.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(segment);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->addWidget(content);
    }
    // The height is settled first because place derives each segment's rectangle from it.
    fitSegmentedHeight(this);
    place();
}

// Divides the width into equal slots and takes the margins off each. At 300 px with three
// segments, index 1 has the slot 100 to 200 and the body 102 to 198. Both place and paintEvent use
// this, so tap areas and fills agree. No segments gives an empty rectangle and avoids dividing by
// zero.
QRectF SegmentedControl::segmentBody(int index) const {
    const int n = static_cast<int>(segments_.size());
    if (n == 0) {
        return {};
    }
    const qreal slot = qreal(width()) / n;
    const QRectF logical(index * slot + kSegmentMarginX, kSegmentMarginY, slot - 2 * kSegmentMarginX,
                         height() - 2 * kSegmentMarginY);
    return rtl::rect(layoutDirection(), qreal(width()), logical);
}

void SegmentedControl::place() {
    for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
        // Widgets need whole pixels, so the rectangle is rounded outwards; the painted fill keeps
        // the exact one.
        segments_[static_cast<std::size_t>(i)]->setGeometry(segmentBody(i).toAlignedRect());
    }
}

void SegmentedControl::resizeEvent(QResizeEvent*) {
    place();
}

// All slots are equally wide, so the widest segment sets the size: hints of 50, 70 and 60 px give
// 3 × 74 = 222.
QSize SegmentedControl::sizeHint() const {
    int width = 0;
    for (const Clickable* segment : segments_) {
        width = std::max(width, segment->sizeHint().width() + 2 * kSegmentMarginX);
    }
    return {width * static_cast<int>(segments_.size()), height()};
}

// A zero width lets a narrow layout squeeze the control below the width its labels ask for.
QSize SegmentedControl::minimumSizeHint() const {
    return {0, height()};
}

// Paints the track and the fills beneath the segments, which are child widgets and so draw their
// labels on top.
void SegmentedControl::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, kTrackInset, width(), height() - 2 * kTrackInset);
    p.fillPath(roundedPath(track, kTrackRadius), t.surfaceRaised);
    for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
        const qreal k = fills_[static_cast<std::size_t>(i)]->value();
        // Fully faded segments are skipped; during a change both the old and the new one are
        // painted.
        if (k <= 0) {
            continue;
        }
        const QRectF body = segmentBody(i);
        if (!t.isDark()) {
            // The shadow fades with the fill: its alpha is 31 at k = 1 and 15 at k = 0.5.
            paintOuterShadow(p, body, kSegmentRadius,
                             {BoxShadow{QColor(0, 0, 0, qRound(255 * 0.12 * k)), QPointF(0, 1), 3}});
        }
        const QColor fill = t.isDark() ? t.surfaceStrong : QColor(Qt::white);
        p.fillPath(roundedPath(body, kSegmentRadius), fade(fill, k));
    }
}

}  // namespace tobrix::ui
