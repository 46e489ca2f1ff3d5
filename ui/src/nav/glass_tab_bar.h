#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/src/input/clickable.h"
#include "ui/src/nav/nav_destinations.h"
#include "ui/src/theme/animation.h"

namespace tobrix::ui {

class QuickAddButton;
class TGlassSurface;

// Where the parts of the compact tab bar go in a bar `width` wide, at morph value `morph`
// (0: capsule, 1: disc), for `count` tabs, left to right (mirror for right to left).
struct TabBarGeometry {
    static constexpr qreal kHeight = 62;
    static constexpr qreal kGap = 10;
    static constexpr qreal kQuickSlot = 62;
    static constexpr qreal kDisc = 50;
    static constexpr qreal kInset = 4;

    qreal capsuleWidth = 0;  // the full capsule, whatever the morph
    QRectF box;              // the capsule (or disc) as drawn now
    QRectF quickAdd;         // the quick-add button's body
    qreal slotWidth = 0;     // one tab's slot in the full capsule

    static TabBarGeometry at(qreal width, int count, qreal morph);
    // The sliding pill at slot position `position` (in slots), `progress` through its move (0..1).
    QRectF pill(qreal position, qreal progress) const;
    QRectF slot(int index) const;
};

// One tab of the compact bar: icon and short label, selected or not.
class TabItem : public Clickable {
    Q_OBJECT

  public:
    TabItem(const NavDestination& destination, QWidget* parent);
    const NavDestination& destination() const { return destination_; }
    void setState(bool selected, bool showLabel);
    bool selected() const { return selected_; }
    bool showsLabel() const { return showLabel_; }
    // Painted at this opacity and inside this clip (the capsule as it shrinks), in own coordinates.
    void setVeil(qreal opacity, const QRectF& clip);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    NavDestination destination_;
    bool selected_ = false;
    bool showLabel_ = true;
    qreal opacity_ = 1;
    QRectF clip_;
    AnimatedValue scale_;
};

// The floating navigation of compact windows: a glass capsule with one tab per destination and a
// pill under the selected one, beside the round quick-add button. Minimized, it morphs into a
// disc showing the current destination, which only expands the bar when tapped.
class TGlassTabBar : public QWidget {
    Q_OBJECT

  public:
    struct Callbacks {
        std::function<void(const QString&)> onSelect;
        std::function<void(const QString&)> onReselect;
        std::function<void()> onQuickAdd;
        std::function<void()> onExpand;
    };

    // With reduced motion the capsule and the disc swap by a cross-fade this long instead of the morph.
    static constexpr int kCrossFadeMs = 200;

    TGlassTabBar(QList<NavDestination> destinations, QString currentId, QString quickAddLabel,
                 Callbacks callbacks, QWidget* parent = nullptr);

    void setDestinations(QList<NavDestination> destinations, QString currentId);
    void setQuickAddLabel(const QString& label);
    void setMinimized(bool minimized);
    // The content behind the bar, blurred into its glass.
    void setBackdrop(QWidget* backdrop);

    bool minimized() const { return minimized_; }
    qreal morph() const { return morph_.value(); }
    // Where the pill is now, in slots.
    qreal pillPosition() const { return pill_.value(); }
    int currentIndex() const;
    const std::vector<TabItem*>& items() const { return items_; }
    Clickable* disc() const { return disc_; }
    QuickAddButton* quickAdd() const { return quickAdd_; }
    TGlassSurface* capsule() const { return capsule_; }
    TabBarGeometry geometryNow() const;
    // The pill as drawn now, in bar coordinates; empty without a selected tab.
    QRectF pillRect() const;

    // Places the bar at `rect` of its parent; the widget reaches beyond it by the room the
    // capsule's shadow needs.
    void setBarRect(const QRect& rect);
    QRect barRect() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void rebuildItems();
    void relayout();
    void select(const QString& id);
    void movePill(int index);
    // A rectangle of the bar's own space (left to right, from the bar's top-left) in widget
    // coordinates, mirrored right to left.
    QRectF mirrored(const QRectF& r) const;
    QMargins room() const;
    // Lays the bar's look as it is now over the bar and fades it out (reduced motion).
    void crossFadeFromNow();

    QList<NavDestination> destinations_;
    QString currentId_;
    Callbacks callbacks_;
    bool minimized_ = false;
    AnimatedValue morph_;
    AnimatedValue pill_;
    qreal pillFrom_ = 0;
    int pillIndex_ = -1;
    TGlassSurface* capsule_;
    QWidget* pillLayer_ = nullptr;
    QuickAddButton* quickAdd_;
    Clickable* disc_;
    QPointer<QWidget> crossFade_;
    std::vector<TabItem*> items_;
};

}  // namespace tobrix::ui
