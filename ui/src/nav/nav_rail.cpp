/*
 * Draws the navigation panel at the side of the window and reports taps on its entries. NavRail
 * builds one RailItem per destination in a scrolling column and pushes the selection and the label
 * setting into them with setState(). A tap comes back through select() to the owner's callbacks,
 * and the highlight moves only when the owner answers with setDestinations(). Each item animates
 * its own height and fill, and works out its colours and geometry again at every paint.
 */
#include "ui/src/nav/nav_rail.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/src/glass/glass_surface.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/nav/tab_bar_visibility.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_fit.h"

namespace tobrix::ui {
namespace {

constexpr int kRadius = 10;
constexpr int kSlotMin = 44;
constexpr int kRailEntryPadding = 8;

// A 1 px line in the hairline colour.
class Hairline : public QWidget {
  public:
    // The colour is read at paint time, so the line holds none of its own to keep up to date.
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), TobrixTokens::of(this).hairline);
    }
};

}  // namespace

// The slot never falls below kSlotMin, so a small entry keeps a full-size tap area: a sidebar
// entry is 36 in a slot of 44, a rail entry without label 40 in 44, and one with a label 52 in 52.
RailEntryMetrics RailEntryMetrics::of(bool extended, bool showLabel) {
    const int entry = extended ? 36 : (showLabel ? 52 : 40);
    return {entry, std::max(entry, kSlotMin)};
}

RailItem::RailItem(const NavDestination& destination, bool extended, QWidget* parent)
    : Clickable(parent), destination_(destination), extended_(extended), height_(this, 0), tint_(this, 1) {
    setObjectName(QStringLiteral("rail.") + destination.id);
    setAccessibleName(destination.label);
    // Qt shows a tooltip that looks like HTML as rich text; escaping keeps the label literal.
    setToolTip(destination.label.toHtmlEscaped());
    setCursor(Qt::PointingHandCursor);
    // The ring is drawn around the entry, not the slot.
    if (auto* ring = findChild<FocusRing*>()) {
        ring->hide();
    }
    onHover = [this](bool h) {
        hovered_ = h;
        retint();
        update();
    };
    onFocusHighlight = [this](bool f) {
        focused_ = f;
        update();
    };
    // Jumps rather than animates, so a new entry doesn't grow from the 0 it was constructed with.
    height_.jumpTo(RailEntryMetrics::of(extended_, showLabel_).entryHeight);
}

// Safe to call with unchanged values: the height animates only when the label setting changes, and
// retint() returns early when the fill stays the same.
void RailItem::setState(bool selected, bool showLabel) {
    const bool labelChanged = showLabel != showLabel_;
    selected_ = selected;
    showLabel_ = showLabel;
    setChecked(selected);
    if (labelChanged) {
        height_.animateTo(RailEntryMetrics::of(extended_, showLabel_).entryHeight,
                          TobrixMotion::duration(durations::kHover));
        // The slot in sizeHint() takes its new height at once, while the entry inside it is still
        // moving towards its own.
        updateGeometry();
    }
    retint();
    update();
}

QSize RailItem::sizeHint() const {
    return QSize(extended_ ? 240 : 56, RailEntryMetrics::of(extended_, showLabel_).slotHeight);
}

// A sidebar entry fills the width. A rail entry wraps the wider of its label and 20 px, plus 8 px
// on each side, but never exceeds the item: in 64 px, a 30 px label gives 46, no label 36, and a
// 60 px label 64 instead of 76.
QRectF RailItem::entryRect() const {
    const qreal h = height_.value();
    qreal w = width();
    if (!extended_) {
        const TextStyle style = TobrixTypeScale::of(this).caption;
        const qreal label =
            showLabel_ ? QFontMetricsF(style.font()).horizontalAdvance(destination_.shortLabel) : 0;
        w = std::min<qreal>(width(), std::max<qreal>(20, label) + 2 * kRailEntryPadding);
    }
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

QColor RailItem::tintColour(Tint tint) const {
    const TobrixTokens& t = TobrixTokens::of(this);
    switch (tint) {
        case Tint::selected:
            return t.accentSoft;
        case Tint::hover:
            return withAlphaF(t.text, 0.06);
        case Tint::none:
            break;
    }
    return Qt::transparent;
}

// Selection outranks hover, so a selected entry doesn't change its fill under the pointer.
void RailItem::retint() {
    const Tint target = selected_ ? Tint::selected : hovered_ ? Tint::hover : Tint::none;
    if (target == tintTo_) {
        return;
    }
    // A change before the entry is on screen is its first look, not a change to watch.
    const bool animate = isVisible();
    // Turned mid-way, it starts from the nearer of the two ends.
    tintFrom_ = !animate ? target : tint_.value() >= 0.5 ? tintTo_ : tintFrom_;
    tintTo_ = target;
    // Without a jump back to 0 the value would still stand at the end of the last fade and the new
    // one would not be seen.
    if (animate) {
        tint_.jumpTo(0);
    }
    tint_.animateTo(1, animate ? TobrixMotion::duration(durations::kHover) : 0, QEasingCurve::Linear);
}

// Mixes the two fills channel by channel at the current progress. Halfway from none to hover, the
// colour is the text colour at alpha 0.03 rather than a blend with transparent black.
QColor RailItem::background() const {
    const QColor to = tintColour(tintTo_);
    // Clamped so the mix can't leave the span between the two colours.
    const qreal k = std::clamp(tint_.value(), 0.0, 1.0);
    if (k >= 1) {
        return to;
    }
    // Fading from or to nothing keeps the other colour's hue.
    QColor from = tintColour(tintFrom_);
    QColor end = to;
    if (from.alpha() == 0) {
        from = withAlphaF(end, 0);
    }
    if (end.alpha() == 0) {
        end = withAlphaF(from, 0);
    }
    return QColor::fromRgbF(static_cast<float>(from.redF() + (end.redF() - from.redF()) * k),
                            static_cast<float>(from.greenF() + (end.greenF() - from.greenF()) * k),
                            static_cast<float>(from.blueF() + (end.blueF() - from.blueF()) * k),
                            static_cast<float>(from.alphaF() + (end.alphaF() - from.alphaF()) * k));
}

// The fill goes down first, then the focus ring, then icon and text. The sidebar layout returns
// early; the rest is the rail's column.
void RailItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TobrixTokens& t = TobrixTokens::of(this);
    const QRectF entry = entryRect();
    const QColor fill = background();
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(entry, kRadius, kRadius);
    }
    if (focused_) {
        // 2 px ring lying 1 to 3 px outside the entry.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.accent, 2));
        // The radius grows by the same 2 px, from 10 to 12, so the ring's corners run parallel to
        // the entry's.
        p.drawRoundedRect(entry.adjusted(-2, -2, 2, 2), kRadius + 2, kRadius + 2);
    }
    const QColor colour = selected_ ? t.accentStrong : t.textSecondary;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const TobrixTypeScale& scale = TobrixTypeScale::of(this);
    if (extended_) {
        const qreal icon = 18;
        const qreal pad = 12;
        const QRectF iconRect(rtl ? entry.right() - pad - icon : entry.left() + pad,
                              entry.center().y() - icon / 2, icon, icon);
        paintIcon(p, destination_.icon, iconRect, colour, layoutDirection());
        TextStyle style = scale.subhead;
        style.weight = 600;
        const QFont font = style.font();
        // 12 + 18 + 10 = 40 px before the text and 12 after it, so an entry 248 px wide leaves 196
        // for the label. Right to left, the icon and the text swap sides by hand.
        const qreal textStart = pad + icon + 10;
        const QRectF textRect =
            rtl ? QRectF(entry.left() + pad, entry.top(), entry.width() - textStart - pad, entry.height())
                : QRectF(entry.left() + textStart, entry.top(), entry.width() - textStart - pad,
                         entry.height());
        p.setFont(font);
        p.setPen(colour);
        const QString text =
            QFontMetricsF(font).elidedText(destination_.label, Qt::ElideRight, textRect.width());
        noteTextFit(this, "label", destination_.label, text);
        p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                   text);
        return;
    }
    const qreal icon = 20;
    TextStyle style = scale.caption;
    style.weight = 600;
    QFont font = style.font();
    // Taken before the font may shrink below, so a label that is too long doesn't shift its icon
    // against the neighbours'.
    const qreal labelHeight = showLabel_ ? QFontMetricsF(font).height() : 0;
    const qreal column = icon + labelHeight;
    const qreal top = entry.center().y() - column / 2;
    paintIcon(p, destination_.icon, QRectF(entry.center().x() - icon / 2, top, icon, icon), colour,
              layoutDirection());
    if (showLabel_) {
        const qreal room = width() - 2;
        const qreal natural = QFontMetricsF(font).horizontalAdvance(destination_.shortLabel);
        if (natural > room && natural > 0) {
            // A long label shrinks instead of being cut: 80 px of text at size 12 in 62 px of room
            // gives 9.3, truncated to 9. The lower bound of 1 is there because Qt rejects a pixel
            // size of 0.
            font.setPixelSize(std::max(1, static_cast<int>(style.size * room / natural)));
        }
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(0, top + icon, width(), labelHeight), Qt::AlignCenter | Qt::TextSingleLine,
                   destination_.shortLabel);
    }
}

NavRail::NavRail(QList<NavDestination> primary, QList<NavDestination> secondary, QString currentId,
                 bool extended, QWidget* header, QWidget* footer, Callbacks callbacks,
                 std::optional<WindowClass> imposedClass, QWidget* parent)
    : QWidget(parent),
      primary_(std::move(primary)),
      secondary_(std::move(secondary)),
      currentId_(std::move(currentId)),
      extended_(extended),
      callbacks_(std::move(callbacks)) {
    setObjectName(extended_ ? QStringLiteral("navSidebar") : QStringLiteral("navRail"));
    // The panel's width plus the margin on both sides: 92 px for the rail, 284 for the sidebar.
    // resizeEvent() takes the margins off again.
    setFixedWidth((extended_ ? kSidebarWidth : kRailWidth) + 2 * kMargin);
    if (imposedClass) {
        new WindowClassOverride(*imposedClass, this);
    }
    panel_ = new TGlassSurface({.radius = 18, .blur = 20, .shadow = false}, this);
    panel_->setObjectName(QStringLiteral("navPanel"));
    panel_->setAccessibleName(uiText(this, QStringLiteral("nav.primaryLabel")));
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(extended_ ? 8 : 4, 12, extended_ ? 8 : 4, 12);
    column->setSpacing(12);
    if (header) {
        header->setParent(panel_);
        column->addWidget(header, 0, extended_ ? Qt::AlignLeading : Qt::AlignHCenter);
    }
    auto* scroll = new QScrollArea(panel_);
    // Not a tab stop of its own: the entries inside are.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->viewport()->setAutoFillBackground(false);
    list_ = new QWidget(scroll);
    list_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    scroll->setWidget(list_);
    column->addWidget(scroll, 1);
    if (footer) {
        footer->setParent(panel_);
        // Without an alignment the footer fills the sidebar's width; in the rail it is centred at
        // its own.
        column->addWidget(footer, 0, extended_ ? Qt::Alignment() : Qt::AlignHCenter);
    }
    rebuild();
}

void NavRail::setDestinations(QList<NavDestination> primary, QList<NavDestination> secondary,
                              QString currentId) {
    // Compared before the moves below empty the arguments. Labels count too, so a change of
    // language rebuilds the entries, while a mere change of selection keeps them with their hover,
    // focus and running fades.
    const bool same = primary == primary_ && secondary == secondary_;
    primary_ = std::move(primary);
    secondary_ = std::move(secondary);
    currentId_ = std::move(currentId);
    if (!same) {
        rebuild();
        return;
    }
    const bool showLabel = barLabelsVisible(textScaleOf(this));
    for (RailItem* item : items_) {
        item->setState(item->destination().id == currentId_, showLabel);
    }
}

void NavRail::rebuild() {
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (item->widget()) {
            // Not deleted directly: the owner may call setDestinations() from inside a tap
            // callback, when the tapped item is still running its own code.
            item->widget()->deleteLater();
        }
        delete item;
    }
    // The old pointers would dangle once the event loop deletes the items.
    items_.clear();
    const bool showLabel = barLabelsVisible(textScaleOf(this));
    const auto add = [&](const NavDestination& d) {
        auto* item = new RailItem(d, extended_, list_);
        const QString id = d.id;
        // Captures a copy of the id, as the handler outlives the reference d.
        item->onTap = [this, id] { select(id); };
        item->refresh();
        item->setState(id == currentId_, showLabel);
        listLayout_->addWidget(item);
        items_.push_back(item);
    };
    for (const NavDestination& d : primary_) {
        add(d);
    }
    // Only the sidebar shows the secondary destinations; the rail keeps them in secondary_ without
    // entries.
    if (extended_ && !secondary_.isEmpty()) {
        listLayout_->addSpacing(8);
        listLayout_->addWidget(new Hairline(list_));
        listLayout_->addSpacing(8);
        for (const NavDestination& d : secondary_) {
            add(d);
        }
    }
    // Takes the spare height, so the entries stay together at the top.
    listLayout_->addStretch(1);
}

// Leaves currentId_ alone: the owner decides whether the tap leads anywhere. Either callback may
// be empty, and then the tap gives only haptic feedback.
void NavRail::select(const QString& id) {
    HapticsScope::play(this);
    if (id == currentId_) {
        if (callbacks_.onReselect) {
            callbacks_.onReselect(id);
        }
    } else if (callbacks_.onSelect) {
        callbacks_.onSelect(id);
    }
}

// The rail has no layout of its own, so the panel is placed by hand.
void NavRail::resizeEvent(QResizeEvent*) {
    panel_->setGeometry(rect().marginsRemoved(QMargins(kMargin, kMargin, kMargin, kMargin)));
}

}  // namespace tobrix::ui
