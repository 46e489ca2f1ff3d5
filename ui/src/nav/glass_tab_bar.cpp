/*
 * Draws and drives a row of tabs that can shrink into a disc. Two animated values carry the
 * motion: morph_ runs from 0 (capsule) to 1 (disc), and pill_ is the pill's place counted in
 * slots. A frame of morph_ runs relayout(), which takes the rectangles from TabBarGeometry,
 * mirrors them for right to left and hands them to the child widgets; a frame of pill_ only
 * repaints the pill layer. Taps go out through the callbacks and change neither selection nor
 * morph here: the owner answers with setDestinations() and setMinimized().
 */
#include "ui/src/nav/glass_tab_bar.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtMath>
#include <algorithm>

#include "ui/src/glass/glass_surface.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/nav/shell_buttons.h"
#include "ui/src/nav/tab_bar_visibility.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"

namespace tobrix::ui {
namespace {

constexpr qreal kIconSize = 24;
constexpr qreal kTabPressScale = 0.94;
constexpr qreal kPillStretch = 0.08;

// The bar's former look over its new one, fading out: the two cross-fade. It takes no input and
// goes when done.
class CrossFadeOut : public QWidget {
  public:
    CrossFadeOut(QPixmap before, int ms, QWidget* parent) : QWidget(parent), before_(std::move(before)) {
        setObjectName(QStringLiteral("tabs-crossfade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* fade = new QVariantAnimation(this);
        fade->setDuration(ms);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toDouble();
            update();
        });
        // The overlay deletes itself here, which is why the bar holds it in a QPointer that may
        // have turned null.
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        p.drawPixmap(0, 0, before_);
    }

  private:
    QPixmap before_;
    qreal opacity_ = 1;
};

// The disc of the minimized bar: the current destination's icon; a tap expands the bar.
class TabDisc : public Clickable {
  public:
    explicit TabDisc(QWidget* parent) : Clickable(parent) {
        setObjectName(QStringLiteral("tabs-minimized-disc"));
    }
    void setIcon(const QString& icon) {
        icon_ = icon;
        update();
    }
    void setOpacity(qreal opacity) {
        opacity_ = opacity;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        const QPointF c = QRectF(rect()).center();
        paintIcon(p, icon_, QRectF(c.x() - kIconSize / 2, c.y() - kIconSize / 2, kIconSize, kIconSize),
                  TobrixTokens::of(this).accentStrong, layoutDirection());
    }

  private:
    QString icon_;
    qreal opacity_ = 0;
};

// The pill under the selected tab, above the capsule's glass and below the tabs.
class PillLayer : public QWidget {
  public:
    explicit PillLayer(TGlassTabBar* bar) : QWidget(bar), bar_(bar) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const QRectF pill = bar_->pillRect();
        if (pill.isEmpty()) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The same fade as the tabs get in relayout(): gone from morph 0.5 on.
        p.setOpacity(std::clamp(1 - 2 * bar_->morph(), 0.0, 1.0));
        const TobrixTokens& t = TobrixTokens::of(this);
        p.setBrush(t.glassFillStrong);
        p.setPen(QPen(QColor(255, 255, 255, 153), 0.5));
        const qreal r = pill.height() / 2;
        // Drawn inwards by half the pen's width, so the 0.5 outline stays inside the pill's
        // rectangle.
        p.drawRoundedRect(pill.adjusted(0.25, 0.25, -0.25, -0.25), r, r);
    }

  private:
    TGlassTabBar* bar_;
};

}  // namespace

// For 320 wide and 4 tabs the capsule is 320 - 62 - 10 = 248 and a slot (248 - 8) / 4 = 60. At
// morph 1 the box is 50 by 50, 6 from the top, and the quick-add body has shrunk from 62 to 50
// around its fixed centre at x 289.
TabBarGeometry TabBarGeometry::at(qreal width, int count, qreal morph) {
    TabBarGeometry g;
    g.capsuleWidth = std::max<qreal>(0, width - kQuickSlot - kGap);
    const qreal boxWidth = g.capsuleWidth + (kDisc - g.capsuleWidth) * morph;
    const qreal boxHeight = kHeight - 12 * morph;
    g.box = QRectF(0, (kHeight - boxHeight) / 2, boxWidth, boxHeight);
    const qreal quick = kQuickSlot - 12 * morph;
    const QPointF quickCentre(width - kQuickSlot / 2, kHeight / 2);
    g.quickAdd = QRectF(quickCentre.x() - quick / 2, quickCentre.y() - quick / 2, quick, quick);
    // Slots come from the full capsule and not from the shrinking box, so the tabs stay in place
    // while the capsule closes over them. No tabs give 0 rather than a division by zero.
    g.slotWidth = count > 0 ? (g.capsuleWidth - 2 * kInset) / count : 0;
    return g;
}

QRectF TabBarGeometry::slot(int index) const {
    return QRectF(kInset + index * slotWidth, kInset, slotWidth, kHeight - 2 * kInset);
}

// The sine is 0 at both ends of a move and 1 halfway: a slot of 60 gives a pill of 64.8 in the
// middle. Half of the extra width, 2.4, is taken off the left edge to keep the pill centred on its
// position.
QRectF TabBarGeometry::pill(qreal position, qreal progress) const {
    const qreal w = slotWidth * (1 + kPillStretch * std::sin(M_PI * std::clamp(progress, 0.0, 1.0)));
    return QRectF(kInset + position * slotWidth - (w - slotWidth) / 2, kInset, w, kHeight - 2 * kInset);
}

TabItem::TabItem(const NavDestination& destination, QWidget* parent)
    : Clickable(parent), destination_(destination), scale_(this, 1) {
    setObjectName(QStringLiteral("tab.") + destination.id);
    setAccessibleName(destination.shortLabel);
    setToolTip(destination.label.toHtmlEscaped());
    setCursor(Qt::PointingHandCursor);
    onTapDown = [this](QPoint) {
        scale_.animateTo(TobrixMotion::pressScale(kTabPressScale), TobrixMotion::duration(durations::kPress));
    };
    // Tap up and tap cancel share this, so the tab grows back to full size whichever of them ends
    // the press.
    const auto release = [this] { scale_.animateTo(1, TobrixMotion::duration(durations::kPress)); };
    onTapUp = [release](QPoint) { release(); };
    onTapCancel = release;
}

void TabItem::setState(bool selected, bool showLabel) {
    selected_ = selected;
    showLabel_ = showLabel;
    setChecked(selected);
    update();
}

void TabItem::setVeil(qreal opacity, const QRectF& clip) {
    opacity_ = opacity;
    clip_ = clip;
    update();
}

void TabItem::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    // A null rectangle means no clipping, as before the first setVeil(). The clip is set ahead of
    // the scaling below, so a pressed tab shrinks while the capsule's edge stays where it is.
    if (!clip_.isNull()) {
        p.setClipRect(clip_);
    }
    const TobrixTokens& t = TobrixTokens::of(this);
    const QColor colour = selected_ ? t.accentStrong : t.textSecondary;
    TextStyle style = TobrixTypeScale::of(this).micro;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (rtl) {
        style.weight = 700;
    }
    QFont font = style.font();
    const qreal labelHeight = showLabel_ ? QFontMetricsF(font).height() : 0;
    const qreal columnHeight = kIconSize + (showLabel_ ? 2 + labelHeight : 0);
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    p.scale(scale_.value(), scale_.value());
    p.translate(-c);
    const qreal top = c.y() - columnHeight / 2;
    paintIcon(p, destination_.icon, QRectF(c.x() - kIconSize / 2, top, kIconSize, kIconSize), colour,
              layoutDirection());
    if (showLabel_) {
        // One line, scaled down to fit the slot.
        const qreal room = width() - 4;
        const qreal natural = QFontMetricsF(font).horizontalAdvance(destination_.shortLabel);
        if (natural > room && natural > 0) {
            // A size of 10 with 56 of room for a text 70 wide becomes 8. The result is cut down to
            // a whole pixel and kept at 1 or more, since a font takes no pixel size of 0.
            // labelHeight was measured before this, so icons stay level between tabs with shrunk
            // and unshrunk labels.
            font.setPixelSize(std::max(1, static_cast<int>(style.size * room / natural)));
        }
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(0, top + kIconSize + 2, width(), labelHeight), Qt::AlignCenter | Qt::TextSingleLine,
                   destination_.shortLabel);
    }
}

TGlassTabBar::TGlassTabBar(QList<NavDestination> destinations, QString currentId, QString quickAddLabel,
                           Callbacks callbacks, QWidget* parent)
    : QWidget(parent),
      destinations_(std::move(destinations)),
      currentId_(std::move(currentId)),
      callbacks_(std::move(callbacks)),
      morph_(this, 0),
      pill_(this, 0) {
    setObjectName(QStringLiteral("glassTabBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Siblings stack in the order they are created: the glass first, the pill layer over it, then
    // the quick-add button and the disc. The tabs from rebuildItems() come after them, on top of
    // the pill.
    capsule_ = new TGlassSurface({.radius = 9999, .blur = 20, .shadow = true}, this);
    capsule_->setObjectName(QStringLiteral("tabs-capsule"));
    capsule_->setAttribute(Qt::WA_TransparentForMouseEvents);
    capsule_->setAccessibleName(uiText(this, QStringLiteral("nav.primaryLabel")));
    pillLayer_ = new PillLayer(this);
    quickAdd_ = new QuickAddButton(
        quickAddLabel,
        [this] {
            if (callbacks_.onQuickAdd) {
                callbacks_.onQuickAdd();
            }
        },
        static_cast<int>(TabBarGeometry::kQuickSlot), false, std::nullopt, this);
    auto* disc = new TabDisc(this);
    // The tap only asks for expansion; the bar stays minimized until setMinimized(false) is
    // called.
    disc->onTap = [this] {
        HapticsScope::play(this);
        if (callbacks_.onExpand) {
            callbacks_.onExpand();
        }
    };
    disc->setCursor(Qt::PointingHandCursor);
    disc->setChecked(true);
    disc->refresh();
    disc_ = disc;
    // relayout() uses the capsule, the pill layer, the quick-add button and the disc without
    // checking them, so it may run only once they all exist.
    morph_.onFrame([this] { relayout(); });
    pill_.onFrame([this] { pillLayer_->update(); });
    rebuildItems();
    // The pill starts on the current tab without sliding there. If no destination has the id,
    // pillIndex_ is -1, which keeps the pill hidden, and its value rests at slot 0.
    pillIndex_ = currentIndex();
    pill_.jumpTo(std::max(0, pillIndex_));
    pillFrom_ = pill_.value();
    relayout();
}

QSize TGlassTabBar::sizeHint() const {
    return QSize(320, static_cast<int>(TabBarGeometry::kHeight)).grownBy(room());
}

int TGlassTabBar::currentIndex() const {
    for (int i = 0; i < destinations_.size(); ++i) {
        if (destinations_.at(i).id == currentId_) {
            return i;
        }
    }
    return -1;
}

void TGlassTabBar::setDestinations(QList<NavDestination> destinations, QString currentId) {
    // Compared before the move below replaces the old list. With an equal list the tabs are kept
    // and only the selection changes; otherwise they must be rebuilt before relayout(), which
    // pairs items and destinations by index.
    const bool same = destinations == destinations_;
    destinations_ = std::move(destinations);
    currentId_ = std::move(currentId);
    if (!same) {
        rebuildItems();
    }
    movePill(currentIndex());
    relayout();
}

void TGlassTabBar::setQuickAddLabel(const QString& label) {
    quickAdd_->setAccessibleName(label);
}

void TGlassTabBar::setMinimized(bool minimized) {
    if (minimized_ == minimized) {
        return;
    }
    minimized_ = minimized;
    const double target = minimized ? 1 : 0;
    if (TobrixMotion::reduced()) {
        // The picture has to be taken before the jump, or it would already show the new look and
        // there would be nothing to fade from.
        crossFadeFromNow();
        morph_.jumpTo(target);
        relayout();
    } else {
        morph_.springTo(target, TobrixMotion::barMorph());
    }
}

void TGlassTabBar::crossFadeFromNow() {
    // A fade still running goes first, as grab() would otherwise paint it into the new picture. A
    // hidden or empty bar gets no fade, and its look just switches.
    delete crossFade_.data();
    if (!isVisible() || width() <= 0 || height() <= 0) {
        return;
    }
    auto* fade = new CrossFadeOut(grab(), kCrossFadeMs, this);
    fade->setGeometry(rect());
    fade->show();
    fade->raise();
    crossFade_ = fade;
}

void TGlassTabBar::setBackdrop(QWidget* backdrop) {
    capsule_->setBackdrop(backdrop);
}

void TGlassTabBar::rebuildItems() {
    for (TabItem* item : items_) {
        // A tap handler can lead the owner to call setDestinations() while the tapped tab is still
        // on the call stack, so the tab is deleted later and not at once.
        item->deleteLater();
    }
    items_.clear();
    for (const NavDestination& d : destinations_) {
        auto* item = new TabItem(d, this);
        const QString id = d.id;
        item->onTap = [this, id] { select(id); };
        item->refresh();
        item->show();
        items_.push_back(item);
    }
    // The new tabs were added above the disc, which has to be on top to get its taps when
    // minimized.
    disc_->raise();
}

// currentId_ is left as it is: the new selection shows only when the owner passes it back through
// setDestinations(). A callback that was not set is skipped.
void TGlassTabBar::select(const QString& id) {
    HapticsScope::play(this);
    if (id == currentId_) {
        if (callbacks_.onReselect) {
            callbacks_.onReselect(id);
        }
    } else if (callbacks_.onSelect) {
        callbacks_.onSelect(id);
    }
}

void TGlassTabBar::movePill(int index) {
    if (index == pillIndex_) {
        return;
    }
    // A pill that was hidden has no place to slide from, so it appears directly on its tab.
    const bool wasShown = pillIndex_ >= 0;
    pillIndex_ = index;
    if (index < 0) {
        return;
    }
    if (!wasShown || TobrixMotion::reduced()) {
        pill_.jumpTo(index);
        pillFrom_ = index;
        update();
        return;
    }
    // The start is where the pill is now, which may lie between slots if a move is interrupted: at
    // 1.5 on its way to 2, a new target of 3 leaves a span of 1.5.
    pillFrom_ = pill_.value();
    pill_.springTo(index, TobrixMotion::snappy());
}

QMargins TGlassTabBar::room() const {
    return capsule_->shadowMargins();
}

void TGlassTabBar::setBarRect(const QRect& rect) {
    setGeometry(rect.marginsAdded(room()));
}

QRect TGlassTabBar::barRect() const {
    return geometry().marginsRemoved(room());
}

TabBarGeometry TGlassTabBar::geometryNow() const {
    const QMargins m = room();
    return TabBarGeometry::at(width() - m.left() - m.right(), static_cast<int>(destinations_.size()),
                              morph_.value());
}

// With 320 of inner width, the capsule from 0 to 248 lands at 72 right to left, and the quick-add
// slot from 258 to 320 lands at 0. The shadow margins are added after mirroring.
QRectF TGlassTabBar::mirrored(const QRectF& r) const {
    const QMargins m = room();
    const qreal inner = width() - m.left() - m.right();
    const qreal x = layoutDirection() == Qt::RightToLeft ? inner - r.right() : r.left();
    return QRectF(m.left() + x, m.top() + r.top(), r.width(), r.height());
}

QRectF TGlassTabBar::pillRect() const {
    if (pillIndex_ < 0 || morph_.value() >= 0.999) {
        return {};
    }
    const TabBarGeometry g = geometryNow();
    const qreal pos = pill_.value();
    const qreal span = std::abs(pillIndex_ - pillFrom_);
    // This is the share of the way still to go, from 1 down to 0; pill() stretches symmetrically,
    // so the direction does not matter. Moving from 0 to 2, position 0.5 gives 1.5 / 2 = 0.75 and
    // a slot of 60 a pill of about 63.4. The clamp covers a spring running past its ends, and a
    // span of 0 means no stretch.
    const qreal progress = span > 0 ? std::clamp(std::abs(pillIndex_ - pos) / span, 0.0, 1.0) : 0.0;
    return mirrored(g.pill(pos, progress));
}

void TGlassTabBar::relayout() {
    const TabBarGeometry g = geometryNow();
    const qreal m = morph_.value();
    const QRectF box = mirrored(g.box);
    capsule_->setGeometry(box.toAlignedRect().marginsAdded(capsule_->shadowMargins()));
    const QRectF quick = mirrored(g.quickAdd);
    quickAdd_->setBodySize(static_cast<int>(std::round(quick.width())));
    // The button's widget keeps the full slot throughout the morph; only the body size set above
    // shrinks.
    const qreal inner = width() - room().left() - room().right();
    quickAdd_->setGeometry(mirrored(QRectF(inner - TabBarGeometry::kQuickSlot, 0, TabBarGeometry::kQuickSlot,
                                           TabBarGeometry::kHeight))
                               .toAlignedRect());
    const bool showLabel = barLabelsVisible(textScaleOf(this));
    // Tabs fade out in the first half of the morph and the disc's icon fades in during the second,
    // so they are not seen over each other: 0.25 gives the tabs 0.5 and the disc 0, 0.75 the
    // reverse.
    const qreal tabsOpacity = std::clamp(1 - 2 * m, 0.0, 1.0);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        TabItem* item = items_[static_cast<size_t>(i)];
        const QRect slot = mirrored(g.slot(i)).toAlignedRect();
        item->setGeometry(slot);
        item->setState(destinations_.at(i).id == currentId_, showLabel);
        // The box is moved into the tab's own coordinates. Leaving the margins aside, a box 198.5
        // wide and a tab at 184 leave only the tab's first 14.5 visible.
        item->setVeil(tabsOpacity, box.translated(-slot.topLeft()));
        item->setVisible(m < 0.999);
        // Input changes hands at the middle of the morph: above 0.5 the tabs let clicks through,
        // below it the disc does. At exactly 0.5 both accept them and the raised disc gets the
        // click.
        item->setAttribute(Qt::WA_TransparentForMouseEvents, m > 0.5);
    }
    auto* disc = static_cast<TabDisc*>(disc_);
    const int index = currentIndex();
    // Without a selected tab the disc shows the first destination, and with no destinations an
    // empty icon and name.
    const NavDestination* current =
        index >= 0 ? &destinations_.at(index) : (destinations_.isEmpty() ? nullptr : &destinations_.first());
    disc->setIcon(current ? current->icon : QString());
    disc->setAccessibleName(current ? current->label : QString());
    disc->setGeometry(box.toAlignedRect());
    disc->setOpacity(std::clamp(2 * (m - 0.5), 0.0, 1.0));
    disc->setVisible(m > 0.001);
    disc->setAttribute(Qt::WA_TransparentForMouseEvents, m < 0.5);
    disc->raise();
    pillLayer_->setGeometry(rect());
    pillLayer_->update();
}

void TGlassTabBar::resizeEvent(QResizeEvent*) {
    relayout();
}

void TGlassTabBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        relayout();
    } else if (event->type() == QEvent::LanguageChange) {
        capsule_->setAccessibleName(uiText(this, QStringLiteral("nav.primaryLabel")));
    }
    QWidget::changeEvent(event);
}

// Left empty because the child widgets draw everything.
void TGlassTabBar::paintEvent(QPaintEvent*) {}

}  // namespace tobrix::ui
