#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QWidget>

#include "testing/virtual_time.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/buttons.h"

namespace tobrix::ui {
namespace {

class Buttons : public ::testing::Test {
  protected:
    Buttons() : clock(time, time) {
        clock.attach(&window);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(400, 200);
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
    }

    test::VirtualTime time;
    AnimationClock clock;
    QWidget window;
    int presses = 0;
};

TEST_F(Buttons, WithoutActionItIsDimmedDeafAndDisabled) {
    auto* button = new AppButton(QStringLiteral("Save"), nullptr, {}, &window);
    window.show();
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    const ButtonColors c = button->paintedColors();
    EXPECT_NEAR(c.fill->alphaF(), 0.5, 0.01);
    EXPECT_NEAR(c.content.alphaF(), 0.5, 0.01);
    QTest::mouseClick(button, Qt::LeftButton);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(button);
    EXPECT_TRUE(a11y->state().disabled);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Save"));
}

TEST_F(Buttons, LoadingBlocksActivationAndSaysSo) {
    auto* button = new AppButton(
        QStringLiteral("Save"), [this] { ++presses; }, {.loading = true}, &window);
    window.show();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->bodyRect().center().toPoint());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(presses, 0);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(a11y->text(QAccessible::Value), QString(QChar(0x2026)));
    EXPECT_TRUE(a11y->state().disabled);
    button->setLoading(false);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(a11y->text(QAccessible::Value), QString());
}

TEST_F(Buttons, SmallButtonAnswersTapsAroundItsBody) {
    auto* button = new AppButton(
        QStringLiteral("Edit"), [this] { ++presses; }, {.size = AppButtonSize::sm}, &window);
    button->resize(button->sizeHint());
    window.show();
    EXPECT_EQ(button->height(), 44);
    EXPECT_EQ(button->bodyRect().height(), 32);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(button->width() / 2, 2));  // above the body
    EXPECT_EQ(presses, 1);
}

TEST_F(Buttons, VariantAndPaletteColours) {
    const TobrixTokens& light = TobrixTokens::light();
    const TobrixTokens& dark = TobrixTokens::dark();
    EXPECT_EQ(appButtonColors(AppButtonVariant::danger, light).fill, QColor(0xB91C1C));
    EXPECT_EQ(appButtonColors(AppButtonVariant::danger, light).content, QColor(Qt::white));
    EXPECT_EQ(appButtonColors(AppButtonVariant::danger, dark).fill, dark.danger);
    EXPECT_EQ(appButtonColors(AppButtonVariant::danger, dark).content, dark.onAccent);
    EXPECT_EQ(appButtonColors(AppButtonVariant::outline, light).border, light.borderStrong);
    EXPECT_FALSE(appButtonColors(AppButtonVariant::ghost, light).fill.has_value());

    auto* branded = new AppButton(
        QStringLiteral("Continue"), [] {},
        {.variant = AppButtonVariant::danger,
         .palette = AppButtonPalette{QColor(Qt::black), QColor(Qt::white), std::nullopt}},
        &window);
    EXPECT_EQ(branded->paintedColors().fill, QColor(Qt::black));
    EXPECT_FALSE(branded->paintedColors().border.has_value());
}

TEST_F(Buttons, PressShrinksUnlessMotionIsReduced) {
    auto* button = new AppButton(
        QStringLiteral("Go"), [] {}, {}, &window);
    button->resize(button->sizeHint());
    window.show();
    {
        ScopedAppearance normal({});
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
        time.advance(200);
        EXPECT_NEAR(button->currentScale(), 0.97, 1e-9);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
        time.advance(200);
        EXPECT_NEAR(button->currentScale(), 1.0, 1e-9);
    }
    ScopedAppearance reduced({.reducedMotion = true});
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
    EXPECT_DOUBLE_EQ(button->currentScale(), 1.0);
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
}

TEST_F(Buttons, GlassButtonTints) {
    auto* button = new TGlassButton(
        QStringLiteral("Back"), [this] { ++presses; }, {.icon = QStringLiteral("arrow_back")}, &window);
    button->resize(button->sizeHint());
    window.show();
    EXPECT_FALSE(button->currentTint().has_value());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(button, &enter);
    ASSERT_TRUE(button->currentTint().has_value());
    EXPECT_GT(button->currentTint()->alphaF(), TobrixTokens::light().glassFill.alphaF());
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
    EXPECT_FALSE(button->currentTint().has_value());  // hovered and pressed: no hover tint
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
    EXPECT_EQ(presses, 1);
    button->setSelected(true);
    EXPECT_EQ(button->currentTint()->rgb(), TobrixTokens::light().accent.rgb());
    EXPECT_NEAR(button->currentTint()->alphaF(), 0.85, 0.01);
}

TEST_F(Buttons, GlassButtonShrinksUnderAssistiveNavigationButNotWithAnimationsOff) {
    auto* button = new TGlassButton(
        QStringLiteral("Add"), [] {}, {}, &window);
    button->resize(44, 44);
    window.show();
    {
        ScopedAppearance assisted({.accessibleNavigation = true});
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
        time.advance(200);
        EXPECT_NEAR(button->currentScale(), 0.96, 1e-9);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
        time.advance(200);
    }
    ScopedAppearance off({.reducedMotion = true});
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
    EXPECT_DOUBLE_EQ(button->currentScale(), 1.0);
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
}

}  // namespace
}  // namespace tobrix::ui
