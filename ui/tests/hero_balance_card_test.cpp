/*
 * Tests the balance card in two layers: the plain function that turns a fling into a target
 * currency, and the widget itself inside a window that is never put on screen. Animations run on
 * virtual time, so a test advances the clock by hand and reads opacity and offset at exact
 * moments. Requests to change currency are merely recorded, which means the card stays on its
 * currency until a test passes new inputs. The final tests read painted pixels to check the fill
 * and the shadow.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include "testing/utf8.h"
#include "testing/virtual_time.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/widgets/hero_balance_card.h"
#include "ui/src/widgets/money.h"

namespace tobrix::ui {
namespace {

using tobrix::test::u;

TEST(HeroSwipe, FlingsStepOneCurrencyClampedAndMirrored) {
    const QStringList three{u("EUR"), u("USD"), u("IQD")};
    struct Case {
        const char* name;
        QStringList currencies;
        const char* current;
        qreal velocity;
        Qt::LayoutDirection direction;
        std::optional<QString> expected;
    };
    // A negative velocity is a leftward fling. The pair at -250 and -249 pins the threshold as
    // inclusive, and an empty result means that no switch is requested. An unknown current code
    // leads to the first currency from both directions instead of being ignored.
    const Case cases[] = {
        {"leftward goes to the next", three, "EUR", -300, Qt::LeftToRight, u("USD")},
        {"rightward goes to the previous", three, "USD", 300, Qt::LeftToRight, u("EUR")},
        {"right to left: rightward goes to the next", three, "EUR", 300, Qt::RightToLeft, u("USD")},
        {"right to left: leftward goes to the previous", three, "USD", -300, Qt::RightToLeft, u("EUR")},
        {"no step past the last", three, "IQD", -900, Qt::LeftToRight, std::nullopt},
        {"no step before the first", three, "EUR", 900, Qt::LeftToRight, std::nullopt},
        {"exactly 250 px/s is a fling", three, "EUR", -250, Qt::LeftToRight, u("USD")},
        {"a slow drag never switches", three, "EUR", -249, Qt::LeftToRight, std::nullopt},
        {"one currency: nothing", {u("EUR")}, "EUR", -900, Qt::LeftToRight, std::nullopt},
        {"unknown current: next selects the first", three, "GBP", -300, Qt::LeftToRight, u("EUR")},
        {"unknown current: previous selects the first too", three, "GBP", 300, Qt::LeftToRight, u("EUR")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heroSwipeTarget(c.currencies, u(c.current), c.velocity, c.direction), c.expected) << c.name;
    }
}

class Hero : public ::testing::Test {
  protected:
    // The one virtual time object serves both arguments of the clock. The clock is attached before
    // a card exists, so that animations started in the window follow time.advance() and not real
    // time.
    Hero() : clock(time, time) {
        clock.attach(&window);
        // The window can be shown and laid out without appearing on the desktop. The tests need
        // that, since isVisible() is false for children of a window that was not shown.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(420, 400);
        installTheme(&window, resolveTheme(ThemePreference::light, false, false, false));
        // The layout installs itself on the window, which owns it; card() reaches it through
        // window.layout().
        new QVBoxLayout(&window);
    }

    // Adds a shown card owned by the window; a test that makes several deletes each before the
    // next. The default net agrees with the chips: 20000 - 7655 = 12345.
    HeroBalanceCard* card(QStringList currencies, const QString& currency = u("EUR"), qint64 net = 12345) {
        auto* c =
            new HeroBalanceCard({.title = u("Total balance"),
                                 .netCents = net,
                                 .currency = currency,
                                 .status = u("You are owed more"),
                                 .owedLabel = u("You are owed"),
                                 .owedCents = 20000,
                                 .oweLabel = u("You owe"),
                                 .oweCents = -7655,
                                 .currencies = std::move(currencies),
                                 .onSwitchCurrency = [this](const QString& code) { switches.append(code); }},
                                &window);
        window.layout()->addWidget(c);
        window.show();
        // Lets pending show and layout events run, so that callers see real sizes and visibility.
        QApplication::processEvents();
        return c;
    }

    // The time must come before the clock that uses it, and both before the window, so that cards
    // still in the window are destroyed while their clock exists.
    test::VirtualTime time;
    AnimationClock clock;
    QWidget window;
    QStringList switches;
};

TEST_F(Hero, OneCurrencyHasNoSwitchAndIgnoresFlings) {
    ScopedAppearance reduced({.reducedMotion = true});
    HeroBalanceCard* c = card({u("EUR")});
    EXPECT_FALSE(c->currencySwitch()->isVisible());
    EXPECT_TRUE(c->currencyPills().isEmpty());
    // The speed is far beyond the 250 px/s threshold, so the silence can come only from there
    // being no other currency.
    c->flingEnded(-2000);
    EXPECT_TRUE(switches.isEmpty());
}

TEST_F(Hero, PillsSwitchToOtherCodesOnly) {
    ScopedAppearance reduced({.reducedMotion = true});
    HeroBalanceCard* c = card({u("EUR"), u("USD")});
    ASSERT_TRUE(c->currencySwitch()->isVisible());
    const QList<Clickable*> pills = c->currencyPills();
    ASSERT_EQ(pills.size(), 2);
    EXPECT_EQ(pills.at(0)->accessibleName(), u("EUR"));
    EXPECT_EQ(pills.at(0)->checked(), std::optional<bool>(true));
    // checked() is optional, so comparing with a filled optional tells an unchecked pill from one
    // that has no checked state at all.
    EXPECT_EQ(pills.at(1)->checked(), std::optional<bool>(false));
    pills.at(0)->activate();  // the current code does nothing
    pills.at(1)->activate();
    // The card is still on EUR, because the callback only recorded the pill's request. The fling
    // therefore asks for USD a second time.
    c->flingEnded(-600);
    EXPECT_EQ(switches, (QStringList{u("USD"), u("USD")}));
}

TEST_F(Hero, FigureSignsAndChipsShowMagnitudes) {
    ScopedAppearance reduced({.reducedMotion = true});
    struct Case {
        qint64 net;
        const char* sign;
    };
    // The zero case matters most: it expects an empty sign, neither plus nor minus.
    for (const Case& c : {Case{12345, "+"}, Case{-12345, "-"}, Case{0, ""}}) {
        HeroBalanceCard* hero = card({u("EUR")}, u("EUR"), c.net);
        EXPECT_EQ(hero->figure()->current()->text().sign, u(c.sign)) << c.net;
        delete hero;
    }
    HeroBalanceCard* hero = card({u("EUR")});
    auto* oweMoney = hero->oweChip()->findChild<Money*>();
    ASSERT_NE(oweMoney, nullptr);
    // The amount passed in was -7655. The chip's label already says which way the debt goes, so
    // the figure is shown without a minus.
    EXPECT_EQ(oweMoney->text().sign, QString());
    // Read as the chip's label and the amount, without direction marks.
    EXPECT_EQ(oweMoney->accessibleName(), u("You owe ") + moneySpokenText(oweMoney->text()));
    EXPECT_FALSE(oweMoney->accessibleName().contains(QChar(0x2066)));
}

TEST_F(Hero, TheFigureRollsOnlyWhenCurrencyOrAmountChange) {
    ScopedAppearance moving({});
    HeroBalanceCard* c = card({u("EUR"), u("USD")});
    RollingFigure* figure = c->figure();
    // The key joins the currency and the cents. Setting inputs that leave it unchanged must not
    // start a roll.
    EXPECT_EQ(figure->key(), u("EUR/12345"));
    EXPECT_FALSE(figure->isRolling());
    // The same figure rebuilt: no animation.
    HeroBalanceCard::Inputs same = c->inputs();
    c->setInputs(same);
    EXPECT_FALSE(figure->isRolling());
    // Another currency: 350 ms of cross transition, the new one rising from below.
    HeroBalanceCard::Inputs other = c->inputs();
    other.currency = u("USD");
    c->setInputs(other);
    EXPECT_EQ(figure->key(), u("USD/12345"));
    ASSERT_TRUE(figure->isRolling());
    ASSERT_NE(figure->outgoing(), nullptr);
    // No virtual time has passed since the change, so these are the starting values: the new
    // figure is transparent and shifted down.
    EXPECT_DOUBLE_EQ(figure->incomingOpacity(), 0);
    EXPECT_GT(figure->incomingOffset(), 0);
    // Half of the 350 ms, the point where an eased curve and a linear one differ clearly.
    time.advance(175);
    EXPECT_GT(figure->incomingOpacity(), 0.5);          // ease-out: more than half way at half time
    EXPECT_NEAR(figure->outgoingOpacity(), 0.5, 0.06);  // linear
    EXPECT_GT(figure->outgoingOffset(), 0);
    // Brings the total to 375 ms, safely past the end of the transition.
    time.advance(200);
    EXPECT_FALSE(figure->isRolling());
    EXPECT_DOUBLE_EQ(figure->incomingOpacity(), 1);
    EXPECT_DOUBLE_EQ(figure->incomingOffset(), 0);
    QApplication::processEvents();
    // Processing events outside a running event loop does not reliably carry out deferred
    // deletions, so they are flushed by name before the old figure is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(figure->outgoing(), nullptr);

    // Reduced motion: 150 ms and no slide.
    ScopedAppearance reduced({.reducedMotion = true});
    // The copy already holds USD, so this time the amount alone changes the key, from USD/12345 to
    // USD/999.
    other.netCents = 999;
    c->setInputs(other);
    ASSERT_TRUE(figure->isRolling());
    EXPECT_DOUBLE_EQ(figure->incomingOffset(), 0);
    EXPECT_DOUBLE_EQ(figure->outgoingOffset(), 0);
    // Past the reduced 150 ms but well short of 350 ms, so a roll that kept the full duration
    // would fail here.
    time.advance(160);
    EXPECT_FALSE(figure->isRolling());
}

TEST_F(Hero, HighContrastPaintsAPlainFill) {
    ScopedAppearance reduced({.highContrast = true, .reducedMotion = true});
    // High contrast is set in the appearance and in the resolved theme, replacing the theme the
    // fixture installed. This happens before the card is made.
    installTheme(&window, resolveTheme(ThemePreference::light, false, true, false));
    HeroBalanceCard* c = card({u("EUR")});
    c->resize(400, c->sizeHint().height());
    const QImage image = c->surface()->grab().toImage();
    const QColor mid = TobrixTokens::of(c).heroMid;
    // The points lie 30 px in from the sides, clear of the rounded corners. They are spread over
    // the body so that a gradient would show as a difference from the single expected colour.
    const QRectF body = c->cardRect();
    // The corners of the body, away from the text: all one colour.
    for (const QPointF& at : {body.topLeft() + QPointF(30, 6), body.topRight() + QPointF(-30, 6),
                              body.bottomLeft() + QPointF(30, -4)}) {
        EXPECT_EQ(image.pixelColor(at.toPoint()).rgb(), mid.rgb()) << at.x() << "," << at.y();
    }
}

TEST_F(Hero, TheShadowFadesOutInsideItsRoom) {
    // The dashboard's wide box cuts the card at the body's sides; the surface cuts it at its edges.
    // Wherever it is cut, the shadow must already be gone, or the cut shows as a hard band.
    for (const ThemePreference theme : {ThemePreference::light, ThemePreference::dark}) {
        installTheme(&window, resolveTheme(theme, false, false, false));
        HeroBalanceCard* c = card({u("EUR")});
        c->resize(400, c->sizeHint().height());
        QApplication::processEvents();
        // Starting from a transparent image lets the alpha of a pixel measure the shadow alone.
        QImage image(c->surface()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Empty render flags leave out the window background and the child widgets, so just the
        // surface's own painting lands in the image.
        c->surface()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // The aligned rectangle encloses the whole body, fractions included. QRect's right() is
        // the last column inside, so right() + 1 is the first one outside.
        const QRect body = c->cardRect().toAlignedRect();
        const int middle = body.center().y();
        const std::vector<QPoint> cuts{
            {body.left() - 1, middle},
            {body.right() + 1, middle},  // the wide box's sides
            {0, middle},
            {image.width() - 1, middle},  // the surface's sides
            {body.center().x(), 0},
            {body.center().x(), image.height() - 1},  // top and bottom
            {body.left() - 1, body.bottom()},
            {body.right() + 1, body.bottom()},
        };
        for (const QPoint& at : cuts) {
            // An alpha of 2 out of 255 is below one percent, too faint to show as an edge.
            EXPECT_LE(image.pixelColor(at).alpha(), 2) << at.x() << "," << at.y();
        }
        // The window's layout would otherwise divide its space between this card and the next
        // theme's.
        delete c;
    }
}

}  // namespace
}  // namespace tobrix::ui
