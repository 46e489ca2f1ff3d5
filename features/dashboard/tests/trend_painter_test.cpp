/*
 * Checks how a row of numbers becomes a trend curve: first the computed points, then the path
 * through them, then the pixels. The expected heights leave 4 units free at the top and bottom, so
 * the values spread between y = 4 and y = height - 4. The geometry is tested without a canvas, and
 * one test paints into an image to see the fill and the stroke.
 */
#include "features/dashboard/public/trend_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace tobrix::dashboard {
namespace {

TEST(TrendPainter, ScalesTheLargestValueToTheTopAndTheSmallestToTheBottom) {
    const TrendPainter painter({10, 30, 20}, Qt::black);
    // The range is 30 - 10 = 20 and the usable height runs from 60 up to 4. The value 20 lies
    // half-way, so y = 60 - 0.5 * 56 = 32; x advances by 200 / 2 = 100.
    const QList<QPointF> at = painter.points(QSizeF(200, 64));
    ASSERT_EQ(at.size(), 3);
    EXPECT_EQ(at[0], QPointF(0, 60));
    EXPECT_EQ(at[1], QPointF(100, 4));
    EXPECT_EQ(at[2], QPointF(200, 32));
}

TEST(TrendPainter, FewerThanTwoValuesDrawNothingAndEqualValuesRunFlatAtTheBottom) {
    EXPECT_TRUE(TrendPainter({}, Qt::black).points(QSizeF(100, 64)).isEmpty());
    EXPECT_TRUE(TrendPainter({5}, Qt::black).linePath(QSizeF(100, 64)).isEmpty());
    // Equal values have a range of zero, so scaling by the range would divide by zero; they are
    // expected at the bottom, 64 - 4 = 60.
    const QList<QPointF> flat = TrendPainter({7, 7}, Qt::black).points(QSizeF(100, 64));
    ASSERT_EQ(flat.size(), 2);
    EXPECT_EQ(flat[0].y(), 60);
    EXPECT_EQ(flat[1].y(), 60);
}

TEST(TrendPainter, RepaintsOnlyForAnotherColourOrOtherValues) {
    const TrendPainter base({1, 2, 3}, Qt::black);
    struct Case {
        TrendPainter other;
        bool repaint;
    };
    // The third case shares its first two values with the base, so the lengths must count as well
    // as the values.
    const Case cases[] = {{TrendPainter({1, 2, 3}, Qt::black), false},
                          {TrendPainter({1, 2, 3}, Qt::red), true},
                          {TrendPainter({1, 2}, Qt::black), true},
                          {TrendPainter({1, 2, 4}, Qt::black), true}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.other.shouldRepaint(base), c.repaint);
    }
}

}  // namespace
}  // namespace tobrix::dashboard

namespace tobrix::dashboard {
namespace {

// Where the curve starts and ends, and where its control points sit, for a canvas of 1000×90.
TEST(TrendPainter, FlatLinesRunAtTheBottomAndRisingOnesGoFromBottomLeftToTopRight) {
    const QSizeF size(1000, 90);
    const struct {
        QList<double> values;
        QPointF first;
        QPointF last;
    } cases[] = {
        {{10.0, 10.0}, QPointF(0, 86), QPointF(1000, 86)},
        {{0.0, 5.0}, QPointF(0, 86), QPointF(1000, 4)},
        {{5.0, 0.0}, QPointF(0, 4), QPointF(1000, 86)},
        {{-3.0, 7.0, 2.0}, QPointF(0, 86), QPointF(1000, 45)},
    };
    for (const auto& c : cases) {
        const QPainterPath line = TrendPainter(c.values, Qt::black).linePath(size);
        // The path has one element for the start and three for each cubic curve: two values give 4
        // elements, three give 7.
        ASSERT_EQ(line.elementCount(), 1 + 3 * (c.values.size() - 1));
        EXPECT_EQ(QPointF(line.elementAt(0)), c.first);
        EXPECT_EQ(QPointF(line.elementAt(line.elementCount() - 1)), c.last);
        // The first curve leaves its point and reaches the next horizontally, half-way across.
        const qreal middle = 1000.0 / (c.values.size() - 1) / 2;
        // With three values each curve is 500 wide and its control points sit at x = 250; with two
        // it is 1000 wide and they sit at 500.
        EXPECT_EQ(QPointF(line.elementAt(1)), QPointF(middle, c.first.y()));
        EXPECT_DOUBLE_EQ(line.elementAt(2).x, middle);
    }
}

TEST(TrendPainter, PaintsTheFilledCurveAndNothingForOnePoint) {
    QImage image(200, 90, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter canvas(&image);
        TrendPainter({42.0}, Qt::red).paint(canvas, QSizeF(image.size()));
    }
    EXPECT_EQ(image.pixel(100, 88), qRgba(0, 0, 0, 0));
    {
        QPainter canvas(&image);
        TrendPainter({0.0, 5.0}, Qt::red).paint(canvas, QSizeF(image.size()));
    }
    // Under the curve the soft fill, above it nothing; the stroke ends at the top right.
    EXPECT_GT(qAlpha(image.pixel(150, 80)), 0);
    EXPECT_EQ(qAlpha(image.pixel(20, 10)), 0);
    // The curve ends at (200, 4), so this pixel lies on its last stretch.
    EXPECT_GT(qAlpha(image.pixel(198, 4)), 128);
}

}  // namespace
}  // namespace tobrix::dashboard
