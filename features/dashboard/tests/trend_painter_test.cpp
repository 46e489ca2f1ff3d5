#include "features/dashboard/public/trend_painter.h"

#include <gtest/gtest.h>

namespace tobrix::dashboard {
namespace {

TEST(TrendPainter, ScalesTheLargestValueToTheTopAndTheSmallestToTheBottom) {
    const TrendPainter painter({10, 30, 20}, Qt::black);
    const QList<QPointF> at = painter.points(QSizeF(200, 64));
    ASSERT_EQ(at.size(), 3);
    EXPECT_EQ(at[0], QPointF(0, 60));
    EXPECT_EQ(at[1], QPointF(100, 4));
    EXPECT_EQ(at[2], QPointF(200, 32));
}

TEST(TrendPainter, FewerThanTwoValuesDrawNothingAndEqualValuesRunFlatAtTheBottom) {
    EXPECT_TRUE(TrendPainter({}, Qt::black).points(QSizeF(100, 64)).isEmpty());
    EXPECT_TRUE(TrendPainter({5}, Qt::black).linePath(QSizeF(100, 64)).isEmpty());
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
