/*
 * Drives AppButton and TGlassButton with synthetic Qt input and checks what they then report:
 * painted colours, activation, accessibility state, scale and tint. The fixture supplies a
 * light-themed window whose animation clock runs on virtual time, so a press animation is
 * completed by advancing that time instead of waiting. The contrast test uses no widget; it lays
 * token colours over a ground and measures the ratio between label and fill.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QWidget>
#include <cmath>

#include "testing/virtual_time.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/buttons.h"

namespace tobrix::ui {
namespace {

// Buttons made in the tests take the window as parent, so it deletes them and no test has to.
// Callbacks count into `presses`, which tells whether an input really activated the button.
class Buttons : public ::testing::Test {
  protected:
    // The theme is fixed to light with its three flags off, which is why the expectations below
    // can be compared directly with TobrixTokens::light().
    Buttons() : clock(time, time) {
        clock.attach(&window);
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(400, 200);
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
    }

    // The order of declaration matters: the clock is built on `time`, and the window is destroyed
    // before both, so buttons never outlive the clock that animates them.
    test::VirtualTime time;
    AnimationClock clock;
    QWidget window;
    int presses = 0;
};

TEST_F(Buttons, WithoutActionItIsDimmedDeafAndDisabled) {
    // The null action alone makes the button inactive; no separate disabled flag is set.
    auto* button = new AppButton(QStringLiteral("Save"), nullptr, {}, &window);
    window.show();
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    const ButtonColors c = button->paintedColors();
    EXPECT_EQ(c.fill, TobrixTokens::light().disabledFill);
    EXPECT_EQ(c.content, TobrixTokens::light().onDisabled);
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
    // The click is aimed through bodyRect() because the widget can be taller than its painted
    // body, as the small button below shows.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->bodyRect().center().toPoint());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(presses, 0);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(button);
    // While loading, the accessible value is a single ellipsis character (U+2026), and it becomes
    // empty again once loading ends.
    EXPECT_EQ(a11y->text(QAccessible::Value), QString(QChar(0x2026)));
    EXPECT_TRUE(a11y->state().disabled);
    // The accessibility interface fetched before this call is read again after it, so its answers
    // have to follow the button's present state and not a snapshot.
    button->setLoading(false);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    // One press in total: the click and the Space sent while loading were dropped, not held back
    // and replayed.
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(a11y->text(QAccessible::Value), QString());
}

TEST_F(Buttons, SmallButtonAnswersTapsAroundItsBody) {
    auto* button = new AppButton(
        QStringLiteral("Edit"), [this] { ++presses; }, {.size = AppButtonSize::sm}, &window);
    button->resize(button->sizeHint());
    window.show();
    // 44 minus 32 leaves 12 pixels of height that belong to the widget but not to its body. The
    // click at y = 2 lands there and must still count.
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
    // A missing fill is an empty optional, not a transparent colour. The contrast test depends on
    // this to fall back to the ground behind the button.
    EXPECT_FALSE(appButtonColors(AppButtonVariant::ghost, light).fill.has_value());

    // An explicit palette wins over the variant: the fill turns black although the variant is
    // danger. The empty third entry means that no border is painted.
    auto* branded = new AppButton(
        QStringLiteral("Continue"), [] {},
        {.variant = AppButtonVariant::danger,
         .palette = AppButtonPalette{QColor(Qt::black), QColor(Qt::white), std::nullopt}},
        &window);
    EXPECT_EQ(branded->paintedColors().fill, QColor(Qt::black));
    EXPECT_FALSE(branded->paintedColors().border.has_value());
}

// Relative luminance of an sRGB colour: each channel is made linear, then weighted. The weights
// add up to 1, so white gives 1 and black gives 0. Alpha is ignored, so translucent colours must
// go through over() first.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `top` laid over `under` (which is opaque).
QColor over(const QColor& top, const QColor& under) {
    // Half-transparent white over black gives 1 * 0.5 + 0 * 0.5 = 0.5 per channel. The result is
    // opaque, so it can serve as `under` for the next layer.
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + under.blueF() * (1 - a)));
}

// Sorting the two luminances makes the order of arguments irrelevant. Black on white gives 1.05 /
// 0.05 = 21, and equal colours give 1.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every variant's label stays readable, active or not, in both themes, on every ground a button
// stands on: its own fill, or the page, a card or a raised fill when it has none.
TEST(ButtonContrast, LabelsReachFourAndAHalfToOneActiveAndInactive) {
    const struct {
        const char* name;
        const TobrixTokens* tokens;
    } themes[] = {{"light", &TobrixTokens::light()}, {"dark", &TobrixTokens::dark()}};
    const struct {
        const char* name;
        AppButtonVariant variant;
    } variants[] = {{"primary", AppButtonVariant::primary}, {"secondary", AppButtonVariant::secondary},
                    {"outline", AppButtonVariant::outline}, {"ghost", AppButtonVariant::ghost},
                    {"danger", AppButtonVariant::danger},   {"dangerSoft", AppButtonVariant::dangerSoft},
                    {"soft", AppButtonVariant::soft}};
    for (const auto& theme : themes) {
        const TobrixTokens& t = *theme.tokens;
        for (const auto& v : variants) {
            for (const bool active : {true, false}) {
                const ButtonColors c = appButtonColors(v.variant, t, active);
                // The raised colour is laid over the surface first, because over() expects an
                // opaque ground.
                for (const QColor& ground : {t.background, t.surface, over(t.surfaceRaised, t.surface)}) {
                    // Layers are resolved from the bottom up: the fill over the ground, then the
                    // label over that result. Measuring the raw tokens would give a wrong ratio
                    // wherever one of them is translucent.
                    const QColor fill = c.fill ? over(*c.fill, ground) : ground;
                    EXPECT_GE(contrast(over(c.content, fill), fill), 4.5)
                        << theme.name << " " << v.name << (active ? " active" : " inactive") << " on "
                        << ground.name().toStdString();
                }
            }
        }
    }
}

TEST_F(Buttons, PressShrinksUnlessMotionIsReduced) {
    auto* button = new AppButton(
        QStringLiteral("Go"), [] {}, {}, &window);
    button->resize(button->sizeHint());
    window.show();
    {
        // The inner block ends this appearance before the reduced one is created, so the two never
        // overlap.
        ScopedAppearance normal({});
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 20));
        time.advance(200);
        EXPECT_NEAR(button->currentScale(), 0.97, 1e-9);
        // Releasing and advancing again brings the scale back to 1.0, so the reduced-motion half
        // starts from rest.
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
    // The enter event is sent by hand, so hovering does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(button, &enter);
    ASSERT_TRUE(button->currentTint().has_value());
    // The hover tint is judged against the theme's own glass fill: it has to be more opaque than
    // that.
    EXPECT_GT(button->currentTint()->alphaF(), TobrixTokens::light().glassFill.alphaF());
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
    EXPECT_FALSE(button->currentTint().has_value());  // hovered and pressed: no hover tint
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(22, 22));
    EXPECT_EQ(presses, 1);
    button->setSelected(true);
    // rgb() leaves alpha out on both sides, so this line compares the colour alone and the next
    // one checks the opacity. No leave event was sent, so the selected tint is shown rather than
    // the hover tint.
    EXPECT_EQ(button->currentTint()->rgb(), TobrixTokens::light().accent.rgb());
    EXPECT_NEAR(button->currentTint()->alphaF(), 0.85, 0.01);
}

TEST_F(Buttons, GlassButtonShrinksUnderAssistiveNavigationButNotWithAnimationsOff) {
    auto* button = new TGlassButton(
        QStringLiteral("Add"), [] {}, {}, &window);
    button->resize(44, 44);
    window.show();
    {
        // Assistive navigation on its own does not stop the shrinking; reducedMotion, used below,
        // does. The glass button goes down to 0.96, where AppButton stops at 0.97.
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
