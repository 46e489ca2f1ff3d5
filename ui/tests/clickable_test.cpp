/*
 * Checks how Clickable turns mouse, keyboard and accessibility input into callbacks, and how those
 * callbacks decide whether it is active, focusable and shown with a hand cursor. Tests set the
 * callbacks first and then call the fixture's show(), which refreshes the control before input
 * arrives. The last test leaves the fixture aside and reads the accessibility tree of cards and
 * text fields.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/input/clickable.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::ui {
namespace {

class ClickableFixture : public ::testing::Test {
  protected:
    ClickableFixture() {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(200, 200);
        control = new Clickable(&window);
        control->setGeometry(50, 50, 100, 40);
        control->setAccessibleName(QStringLiteral("Save"));
    }
    // Call this after the callbacks are assigned, because refresh() runs here, before focus policy
    // or cursor is checked. The window is made active because Qt gives keyboard focus to a widget
    // only inside the active window.
    void show() {
        control->refresh();
        window.show();
        QApplication::setActiveWindow(&window);
    }

    QWidget window;
    // Owned by the window as its child, so it is not deleted here.
    Clickable* control;
    QStringList log;
};

TEST_F(ClickableFixture, KeyboardActivationWithSpaceAndEnter) {
    control->onTap = [this] { log << QStringLiteral("tap"); };
    show();
    // Showing the window may already have focused the control. Without clearing that, setFocus()
    // would bring no new focus event and the Tab reason would be lost, and with it the ring.
    control->clearFocus();
    control->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(control->focusRingVisible());
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(control, key);
    }
    // Each key click is a press and a release, yet it counts as one tap.
    EXPECT_EQ(log.size(), 3);
    QTest::keyClick(control, Qt::Key_Space, Qt::ShiftModifier);  // not an activation
    EXPECT_EQ(log.size(), 3);
}

TEST_F(ClickableFixture, DisabledReportsOnlyPressEndAndCancel) {
    control->onTap = [this] { log << QStringLiteral("tap"); };
    control->onTapDown = [this](QPoint) { log << QStringLiteral("down"); };
    control->onTapUp = [this](QPoint) { log << QStringLiteral("up"); };
    control->onContextMenu = [this](QPoint) { log << QStringLiteral("menu"); };
    control->setInputEnabled(false);
    show();
    EXPECT_EQ(control->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(control, Qt::LeftButton);
    QTest::mouseClick(control, Qt::RightButton);
    QTest::keyClick(control, Qt::Key_Space);
    // Two mouse clicks and a key leave a single entry: the end of a press is still reported, while
    // tap, down and menu stay silent.
    EXPECT_EQ(log, QStringList{QStringLiteral("up")});
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(a11y, nullptr);
    EXPECT_TRUE(a11y->state().disabled);
}

TEST_F(ClickableFixture, ContextMenuFromPointerAndKeys) {
    QList<QPoint> points;
    control->onContextMenu = [&points](QPoint p) { points << p; };
    show();
    QTest::mouseClick(control, Qt::RightButton, Qt::NoModifier, QPoint(10, 12));
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Menu);
    QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(points.size(), 3);
    // The callback receives global coordinates, so the local point has to be mapped before it is
    // compared.
    EXPECT_EQ(points[0], control->mapToGlobal(QPoint(10, 12)));
    // A key has no position, so the menu opens at the centre of the control. For the 100 by 40
    // rectangle QRect::center() yields (49, 19).
    EXPECT_EQ(points[1], control->mapToGlobal(control->rect().center()));
    EXPECT_EQ(points[2], points[1]);
}

TEST_F(ClickableFixture, CallerShortcutReplacesTheMenuKey) {
    int menus = 0;
    int own = 0;
    control->onContextMenu = [&menus](QPoint) { ++menus; };
    // A shortcut registered by the caller takes the Menu key for itself: the built-in menu
    // callback must not run as well.
    control->addShortcut(QKeySequence(Qt::Key_Menu), [&own] { ++own; });
    show();
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Menu);
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(own, 1);
}

TEST_F(ClickableFixture, HoverOnlyIsNotActiveButStillReportsHover) {
    QList<bool> hovers;
    control->onHover = [&hovers](bool h) { hovers << h; };
    show();
    // A hover callback gives the user nothing to activate, so the control takes no focus and keeps
    // the normal cursor.
    EXPECT_FALSE(control->isActive());
    EXPECT_EQ(control->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(control->cursor().shape(), Qt::PointingHandCursor);
    // The control sits at (50, 50) in the window, so its local point (5, 5) is (55, 55) there.
    QEnterEvent enter(QPointF(5, 5), QPointF(55, 55), QPointF(55, 55));
    QCoreApplication::sendEvent(control, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(control, &leave);
    EXPECT_EQ(hovers, (QList<bool>{true, false}));
}

TEST_F(ClickableFixture, MousePressFocusesWithoutTheRing) {
    control->onTap = [] {};
    show();
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_TRUE(control->hasFocus());
    // Focus and ring are separate: a click gives focus without the ring, while focus by Tab shows
    // it.
    EXPECT_FALSE(control->focusRingVisible());
    EXPECT_EQ(control->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ClickableFixture, AccessibilityPressActionActivates) {
    int taps = 0;
    control->onTap = [&taps] { ++taps; };
    show();
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Save"));
    // The press action reaches onTap without a mouse or key event.
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps, 1);
}

// What a screen reader finds inside a card: a card with a tap is one named button; one without is
// a surface whose content is read; a field's visible label names its editor and points at it.
TEST(CardAccessibility, ASurfaceShowsItsContentAndAFieldIsNamedByItsLabel) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    struct Case {
        const char* what;
        bool tap;
        QAccessible::Role role;
        bool contentRead;
    };
    for (const Case& c : {Case{"surface", false, QAccessible::Grouping, true},
                          Case{"tappable", true, QAccessible::Button, false}}) {
        auto* text = new TextLabel(QStringLiteral("Lisbon weekend"), TextStyle{}, nullptr);
        AppCard::Options options;
        options.semanticsLabel = QStringLiteral("Open Lisbon weekend");
        if (c.tap) {
            // An empty callback is enough: whether one is set makes the card tappable, not what it
            // does.
            options.onTap = [] {};
        }
        auto* card = new AppCard(text, options, &window);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(card);
        EXPECT_EQ(node->role(), c.role) << c.what;
        EXPECT_EQ(node->childCount() > 0, c.contentRead) << c.what;
        // A child count above zero could come from some other node, so the loop looks for the very
        // label that was put into the card.
        bool found = false;
        for (int i = 0; i < node->childCount(); ++i) {
            found = found || node->child(i)->object() == text;
        }
        EXPECT_EQ(found, c.contentRead) << c.what;
        // A card without a tap is plain content and not disabled, unlike an AppButton without an
        // action.
        EXPECT_FALSE(node->state().disabled) << c.what;
    }

    AppTextField::Options field;
    auto* email = new AppTextField(field, &window);
    email->setLabel(QStringLiteral("Email"));
    // The name is checked on the inner editor, since that is the widget which takes the focus.
    QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(email->focusTarget());
    EXPECT_EQ(editor->text(QAccessible::Name), QStringLiteral("Email"));
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(email->labelWidget());
    const auto labels = label->relations(QAccessible::Label);
    // Each entry pairs an interface with its relation. Exactly one is expected, so `first` is the
    // editor and the label names nothing else.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->object(), email->focusTarget());
}

}  // namespace
}  // namespace tobrix::ui
