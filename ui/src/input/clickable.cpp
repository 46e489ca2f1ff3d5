/*
 * Translates a widget's mouse, key, focus and hover events into callbacks, and presents the
 * control to Qt's accessibility layer. A left press sets pressing_, which a release, a pointer
 * move outside the bounds or a loss of focus clears; the long-press timer runs alongside and marks
 * the press as used up through longPressed_. isActive() is worked out from the callback fields at
 * each call, but focus policy and cursor follow it only through refresh(). The accessible node
 * keeps no copy of anything: it asks the Clickable at each query.
 */
#include "ui/src/input/clickable.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/src/theme/tokens.h"

namespace tobrix::ui {

namespace {

// A dynamic property, so a widget of another class can be marked without subclassing it.
constexpr char kOwnSemantics[] = "tobrixOwnSemantics";

// An inactive Clickable does not count here, but holdsOwnSemantics() still searches its children.
bool isActiveControl(const QWidget* widget) {
    const auto* control = qobject_cast<const Clickable*>(widget);
    return control != nullptr && control->isActive();
}

// Whether `widget`, or anything shown inside it, is read on its own.
bool holdsOwnSemantics(const QWidget* widget) {
    if (keepsOwnSemantics(widget) || isActiveControl(widget)) {
        return true;
    }
    // Depth first. Windows and hidden widgets are skipped with everything below them. isHidden()
    // looks at the widget's own flag, so a part does not drop out merely because an ancestor is
    // off screen.
    for (const QObject* child : widget->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w != nullptr && !w->isWindow() && !w->isHidden() && holdsOwnSemantics(w)) {
            return true;
        }
    }
    return false;
}

class ClickableAccessible : public QAccessibleWidget {
  public:
    explicit ClickableAccessible(Clickable* c) : QAccessibleWidget(c, c->accessibleRole()) {}

    // The cast holds because the constructor accepts nothing but a Clickable.
    Clickable* clickable() const { return static_cast<Clickable*>(widget()); }

    // Without any input it is a plain surface: its content is read, not the surface.
    bool isSurface() const {
        // The role separates two kinds of inactive control: a disabled button stays a control and
        // is reported as disabled, while a Grouping without input is a surface and is not.
        return !clickable()->isActive() && clickable()->accessibleRole() == QAccessible::Grouping;
    }

    QAccessible::Role role() const override { return clickable()->accessibleRole(); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.disabled = !clickable()->isActive() && !isSurface();
        // An empty optional means not checkable; a stored false means checkable and currently
        // unchecked.
        if (clickable()->checked()) {
            s.checkable = true;
            s.checked = *clickable()->checked();
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return clickable()->accessibleValue();
        }
        return QAccessibleWidget::text(t);
    }
    // An active control is one node: its content is folded into its name, except the direct
    // children that hold an amount or a control of their own. A surface's content is all read.
    int childCount() const override {
        // childCount(), child() and indexOfChild() must all draw on the same list, or indexes
        // would point at the wrong node. The list is rebuilt at each call, so an index holds only
        // until the children change.
        return isSurface() ? QAccessibleWidget::childCount() : ownParts().size();
    }
    QAccessibleInterface* child(int index) const override {
        if (isSurface()) {
            return QAccessibleWidget::child(index);
        }
        const QList<QWidget*> parts = ownParts();
        return index >= 0 && index < parts.size() ? QAccessible::queryAccessibleInterface(parts[index])
                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (isSurface()) {
            return QAccessibleWidget::indexOfChild(child);
        }
        return child == nullptr
                   ? -1
                   : static_cast<int>(ownParts().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    // Lists direct children, not the marked widget itself when it sits deeper: with an icon and a
    // box that contains a marked amount, the result is one part, the box.
    QList<QWidget*> ownParts() const {
        QList<QWidget*> parts;
        for (QObject* child : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w != nullptr && !w->isWindow() && !w->isHidden() && holdsOwnSemantics(w)) {
                parts << w;
            }
        }
        return parts;
    }

    QStringList actionNames() const override {
        // A control with only a long-press or menu callback is active yet offers no press action,
        // because activate() runs onTap alone.
        return clickable()->isActive() && clickable()->onTap ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            clickable()->activate();
        }
    }
};

// Returning null lets Qt go on to its other factories. The cast also matches subclasses of
// Clickable.
QAccessibleInterface* clickableFactory(const QString&, QObject* object) {
    if (auto* c = qobject_cast<Clickable*>(object)) {
        return new ClickableAccessible(c);
    }
    return nullptr;
}

// Return is the main key and Enter the keypad one, which is why keyPressEvent() masks the keypad
// modifier before comparing.
bool isActivateKey(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

}  // namespace

void keepOwnSemantics(QWidget* widget) {
    widget->setProperty(kOwnSemantics, true);
}

bool keepsOwnSemantics(const QWidget* widget) {
    return widget->property(kOwnSemantics).toBool();
}

void installClickableAccessibility() {
    // The initialiser of a static local runs once, so each Clickable constructor can call this
    // without installing the factory again.
    static const bool done = [] {
        QAccessible::installFactory(clickableFactory);
        return true;
    }();
    (void)done;
}

Clickable::Clickable(QWidget* parent) : QWidget(parent) {
    // Must come before refresh(), which raises the ring. The ring's own ChildAdded event arrives
    // while ring_ is still null, hence the null check in event().
    ring_ = new FocusRing(this);
    installClickableAccessibility();
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        if (pressing_ && enabled_ && onLongPress) {
            // Set before the callback, so a release delivered while the callback is still running
            // (a menu with its own event loop) already counts as consumed.
            longPressed_ = true;
            onLongPress();
        }
    });
    setAttribute(Qt::WA_Hover);
    refresh();
}

// Call it once, on a control without a layout, since a widget holds one layout. Adding `content`
// makes it a child of this control, which then deletes it.
void Clickable::setContent(QWidget* content) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    ring_->raise();
}

bool Clickable::isActive() const {
    return enabled_ && (onTap || onLongPress || onContextMenu);
}

void Clickable::refresh() {
    const bool active = isActive();
    setFocusPolicy(active ? Qt::StrongFocus : Qt::NoFocus);
    // Giving up the focus also runs focusOutEvent(), which hides the ring and cancels a press in
    // progress.
    if (!active && hasFocus()) {
        clearFocus();
    }
    if (active && onTap) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    ring_->raise();
    update();
}

void Clickable::setInputEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        longPress_.stop();
    }
    refresh();
}

void Clickable::setRingRadius(qreal radius) {
    radius_ = radius;
    ring_->update();
}

void Clickable::addShortcut(const QKeySequence& key, std::function<void()> action) {
    // Binding the same key again replaces the earlier action.
    shortcuts_.insert(key, std::move(action));
}

// Runs onTap alone, without the press start and end callbacks a pointer tap produces.
void Clickable::activate() {
    if (enabled_ && onTap) {
        onTap();
    }
}

void Clickable::focusByKeyboard() {
    // Qt sends no focus-in event to a widget that already has the focus, so the ring is switched
    // on directly; otherwise the Tab reason makes focusInEvent() do it.
    if (hasFocus()) {
        setRing(true);
    } else {
        setFocus(Qt::TabFocusReason);
    }
}

void Clickable::setRing(bool visible) {
    // Keeps onFocusHighlight to real changes: losing a focus gained by mouse reports nothing.
    if (visible == ringVisible_) {
        return;
    }
    ringVisible_ = visible;
    ring_->update();
    if (onFocusHighlight) {
        onFocusHighlight(visible);
    }
}

void Clickable::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (enabled_ && onContextMenu) {
            onContextMenu(event->globalPosition().toPoint());
            event->accept();
            return;
        }
        // The base class ignores the event, so a parent can still handle the click.
        QWidget::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A mouse press moves keyboard focus here, without the ring.
    if (isActive() && focusPolicy() != Qt::NoFocus) {
        setFocus(Qt::MouseFocusReason);
    }
    pressing_ = true;
    longPressed_ = false;
    if (enabled_) {
        if (onTapDown) {
            onTapDown(event->position().toPoint());
        }
        if (onLongPress) {
            longPress_.start();
        }
    }
    // Accepted even when input is disabled, so the press does not fall through to a widget behind.
    event->accept();
}

void Clickable::mouseMoveEvent(QMouseEvent* event) {
    // Leaving ends the press for good: coming back does not resume it, and the later release goes
    // to the base class.
    if (pressing_ && !rect().contains(event->position().toPoint())) {
        cancelPress();
    }
    QWidget::mouseMoveEvent(event);
}

void Clickable::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressing_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before any callback, so one that takes the focus away does not reach onTapCancel a
    // second time through cancelPress().
    pressing_ = false;
    longPress_.stop();
    if (longPressed_) {
        // The long press consumed this press.
        if (onTapCancel) {
            onTapCancel();
        }
        return;
    }
    if (onTapUp) {
        onTapUp(event->position().toPoint());
    }
    // enabled_ and onTap are read after onTapUp has run, so a change it makes takes effect here.
    if (enabled_ && onTap && rect().contains(event->position().toPoint())) {
        onTap();
    }
    event->accept();
}

void Clickable::cancelPress() {
    if (!pressing_) {
        return;
    }
    pressing_ = false;
    longPress_.stop();
    if (onTapCancel) {
        onTapCancel();
    }
}

void Clickable::openMenuAtCentre() {
    if (onContextMenu && isVisible()) {
        onContextMenu(mapToGlobal(rect().center()));
    }
}

void Clickable::keyPressEvent(QKeyEvent* event) {
    const QKeySequence pressed(event->keyCombination());
    // The lookup compares key and modifiers together and comes first, so a binding for Space wins
    // over onTap.
    if (auto it = shortcuts_.constFind(pressed); it != shortcuts_.cend() && isActive()) {
        (*it)();
        event->accept();
        return;
    }
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if ((menuKey || shiftF10) && enabled_ && onContextMenu) {
        openMenuAtCentre();
        event->accept();
        return;
    }
    // Keypad Enter carries KeypadModifier; masked, it equals NoModifier and activates. Shift+Enter
    // keeps its modifier and is passed on.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (isActivateKey(event->key()) && mods == Qt::NoModifier && enabled_ && onTap) {
        // Holding the key taps once; the repeats are still accepted so that they do not reach a
        // parent.
        if (!event->isAutoRepeat()) {
            onTap();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Clickable::enterEvent(QEnterEvent* event) {
    if (onHover) {
        onHover(true);
    }
    QWidget::enterEvent(event);
}

void Clickable::leaveEvent(QEvent* event) {
    if (onHover) {
        onHover(false);
    }
    QWidget::leaveEvent(event);
}

void Clickable::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const Qt::FocusReason r = event->reason();
    // Other reasons, such as a mouse click or the window becoming active again, leave the ring
    // hidden.
    setRing(r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason);
}

void Clickable::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    setRing(false);
    cancelPress();
}

void Clickable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The ring is in no layout, so its geometry is set by hand.
    ring_->setGeometry(rect());
    ring_->raise();
}

bool Clickable::event(QEvent* event) {
    // Content added later must not cover the ring.
    if (event->type() == QEvent::ChildAdded && ring_ != nullptr) {
        QTimer::singleShot(0, ring_, [ring = ring_] { ring->raise(); });
    }
    return QWidget::event(event);
}

FocusRing::FocusRing(Clickable* owner) : QWidget(owner), owner_(owner) {
    // The ring covers the whole control and would otherwise take its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void FocusRing::paintEvent(QPaintEvent*) {
    if (!owner_->focusRingVisible()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(TobrixTokens::of(this).accent, 2));
    p.setBrush(Qt::NoBrush);
    // A 2 px pen reaches 1 px to each side of its line, so the inset keeps the stroke within
    // bounds. At 60×20 the rectangle is 58×18, and the default radius 12 is capped to 9.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = std::min({owner_->ringRadius(), r.width() / 2, r.height() / 2});
    p.drawRoundedRect(r, radius, radius);
}

}  // namespace tobrix::ui
