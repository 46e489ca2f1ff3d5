/*
 * Checks how a route picks a section's accent, how a scope in the QObject tree hands that accent
 * to descendants, and how category styles and icon glyphs are looked up and painted. The accent
 * and style tests compare plain values. The icon tests paint offscreen and compare pixels, so they
 * need a QPainter on an image or a grabbed widget, but no shown window.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <QWidget>

#include "ui/src/theme/accents.h"
#include "ui/src/theme/theme_root.h"
#include "ui/src/widgets/category_icon.h"
#include "ui/src/widgets/icons.h"

namespace tobrix::ui {
namespace {

TEST(SectionAccents, FirstKnownSegmentWins) {
    // The table keeps addresses, so the accent functions must return references to objects that
    // outlive it. Empty, malformed and unmatched locations all expect teal.
    const std::pair<QString, const SectionAccent*> cases[] = {
        {QStringLiteral("/groups/42/expense/7"), &SectionAccent::violet()},
        {QString(), &SectionAccent::teal()},
        {QStringLiteral("http://[::1"), &SectionAccent::teal()},
        {QStringLiteral("/settings"), &SectionAccent::teal()},
        {QStringLiteral("/receipts"), &SectionAccent::orange()},
        {QStringLiteral("/friends/3"), &SectionAccent::indigo()},
    };
    for (const auto& [location, expected] : cases) {
        EXPECT_EQ(SectionAccents::forLocation(location), *expected) << location.toStdString();
    }
    EXPECT_EQ(SectionAccents::forSegments({QStringLiteral("wallet-tx"), QStringLiteral("9")}),
              SectionAccent::emerald());
}

TEST(SectionAccents, ScopeNotifiesOnlyOnADifferentAccent) {
    QObject root;
    // Declared after root, so it is destroyed first and detaches itself; root then deletes only
    // the heap-allocated scope.
    QObject child(&root);
    EXPECT_EQ(AccentScope::of(&child), SectionAccent::teal());
    auto* scope = new AccentScope(SectionAccent::violet(), &root);
    QSignalSpy spy(scope, &AccentScope::changed);
    // A copy at another address: equality must go by value for the signal to stay silent.
    scope->setAccent(SectionAccent{SectionAccent::violet()});
    EXPECT_EQ(spy.count(), 0);
    scope->setAccent(SectionAccent::orange());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(AccentScope::of(&child), SectionAccent::orange());
}

TEST(CategoryStyles, IdsMatchExactlyAndEveryGlyphExists) {
    EXPECT_EQ(CategoryStyles::of(QStringLiteral("Food")).id, QStringLiteral("general"));
    EXPECT_EQ(CategoryStyles::of(QStringLiteral("food")).color, QColor(0xF59E0B));
    EXPECT_EQ(CategoryStyles::all().size(), 11);
    for (const CategoryStyle& s : CategoryStyles::all()) {
        EXPECT_TRUE(hasIcon(s.icon)) << s.icon.toStdString();
    }
    // The slack is one 8-bit alpha step: 0.22 × 255 = 56.1, and 56 / 255 reads back as about
    // 0.2196.
    EXPECT_NEAR(CategoryStyles::of(QStringLiteral("gift")).tintFor(true).alphaF(), 0.22, 1.0 / 255);
    EXPECT_NEAR(CategoryStyles::of(QStringLiteral("gift")).tintFor(false).alphaF(), 0.14, 1.0 / 255);
}

TEST(Icons, PointingGlyphsMirrorRightToLeftOthersDoNot) {
    auto render = [](const QString& name, Qt::LayoutDirection dir) {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, which would spoil the whole-image comparisons.
        image.fill(Qt::transparent);
        QPainter p(&image);
        EXPECT_TRUE(paintIcon(p, name, QRectF(0, 0, 24, 24), Qt::black, dir));
        return image;
    };
    const QImage back = render(QStringLiteral("arrow_back"), Qt::LeftToRight);
    EXPECT_EQ(render(QStringLiteral("arrow_back"), Qt::RightToLeft), back.mirrored(true, false));
    // Rules out a symmetric glyph, which would pass the line above without any mirroring.
    EXPECT_NE(render(QStringLiteral("arrow_back"), Qt::RightToLeft), back);
    EXPECT_EQ(render(QStringLiteral("bolt"), Qt::RightToLeft),
              render(QStringLiteral("bolt"), Qt::LeftToRight));
}

TEST(CategoryIcon, DrawsACircleWithTheGlyphAtHalfSize) {
    QWidget root;
    installTheme(&root, resolveTheme(ThemePreference::dark, true, false, false));
    root.setAutoFillBackground(true);
    auto* icon = new CategoryIcon(QStringLiteral("utilities"), 38, &root);
    root.resize(38, 38);
    const QImage image = root.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0).rgb(), TobrixTokens::dark().background.rgb());   // outside the circle
    // The centre is (19, 19) and the radius 19. A 19-pixel glyph starts at x = 9.5, so x = 5 lies
    // inside the circle but left of the glyph.
    EXPECT_NE(image.pixelColor(5, 19).rgb(), TobrixTokens::dark().background.rgb());  // tinted ring
    EXPECT_EQ(icon->size(), QSize(38, 38));
}

}  // namespace
}  // namespace tobrix::ui
