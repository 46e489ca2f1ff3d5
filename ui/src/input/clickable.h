#pragma once

#include <QAccessible>
#include <QHash>
#include <QKeySequence>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tobrix::ui {

class FocusRing;

// The one interaction wrapper under every tappable control: turns pointer and keyboard input into
// callbacks (tap, press start/end/cancel, long press, context menu by right click, Menu key or
// Shift+F10, hover, keyboard activation with Space or Enter, extra shortcuts) and draws the keyboard
// focus ring. It paints nothing else; pressed and hovered looks belong to the control, which learns
// about them through the callbacks. Controls either subclass it and paint, or put content in it.
//
// A Clickable is active when enabled and given a tap, long-press or context-menu callback; only an
// active one takes keyboard focus. Assistive technology sees one node with the accessible name, the
// role (a button by default) and a press action while active. Content that keeps its own semantics
// (an amount, a control inside) stays a node of its own below it; other content is folded into the
// name.
class Clickable : public QWidget {
    Q_OBJECT

  public:
    explicit Clickable(QWidget* parent = nullptr);
    // Puts `content` inside, filling the control.
    void setContent(QWidget* content);

    std::function<void()> onTap;
    std::function<void(QPoint)> onTapDown;  // local position
    std::function<void(QPoint)> onTapUp;
    std::function<void()> onTapCancel;
    std::function<void()> onLongPress;
    std::function<void(QPoint)> onContextMenu;  // global position
    std::function<void(bool)> onHover;
    std::function<void(bool)> onFocusHighlight;

    // Call after changing callbacks: updates focusability, cursor and the accessible state.
    void refresh();
    void setInputEnabled(bool enabled);
    bool inputEnabled() const { return enabled_; }
    bool isActive() const;
    void setRingRadius(qreal radius);
    qreal ringRadius() const { return radius_; }
    bool focusRingVisible() const { return ringVisible_; }
    // Focuses the control as the keyboard does, with its ring, also when it holds the focus already.
    void focusByKeyboard();

    // Extra shortcuts while focused; a key also bound by the control (Menu, Shift+F10, Space,
    // Enter) takes the caller's action.
    void addShortcut(const QKeySequence& key, std::function<void()> action);

    // What assistive technology hears: a button by default.
    QAccessible::Role accessibleRole() const { return role_; }
    void setAccessibleRole(QAccessible::Role role) { role_ = role; }
    std::optional<bool> checked() const { return checked_; }
    void setChecked(std::optional<bool> checked) { checked_ = checked; }
    QString accessibleValue() const { return value_; }
    void setAccessibleValue(const QString& value) { value_ = value; }

    static constexpr int kLongPressMs = 500;

    // Activation as the keyboard or assistive technology would trigger it.
    void activate();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void setRing(bool visible);
    void cancelPress();
    void openMenuAtCentre();

    bool enabled_ = true;
    qreal radius_ = 12;
    bool ringVisible_ = false;
    bool pressing_ = false;
    bool longPressed_ = false;
    QTimer longPress_;
    QHash<QKeySequence, std::function<void()>> shortcuts_;
    FocusRing* ring_ = nullptr;
    QAccessible::Role role_ = QAccessible::Button;
    std::optional<bool> checked_;
    QString value_;
};

// Draws the 2 px focus ring in `accent` inside its Clickable's bounds, above the content.
class FocusRing : public QWidget {
    Q_OBJECT

  public:
    explicit FocusRing(Clickable* owner);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Clickable* owner_;
};

// Installs the accessibility bridge for Clickable controls (once per process).
void installClickableAccessibility();

// Marks `widget` as read on its own (with its accessible name) also inside a control that folds its
// content into one node: amounts, so a row is heard with its figure.
void keepOwnSemantics(QWidget* widget);
bool keepsOwnSemantics(const QWidget* widget);

}  // namespace tobrix::ui
