#pragma once

// The balance trend line: a smooth curve through the values over a soft fill, scaled so the
// largest value touches the top and the smallest the bottom.

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace tobrix::dashboard {

class TrendPainter {
  public:
    static constexpr qreal kInset = 4;
    static constexpr qreal kStroke = 2.5;
    static constexpr qreal kTopOpacity = 0.28;
    static constexpr qreal kBottomOpacity = 0.02;

    TrendPainter(QList<double> values, QColor color) : values_(std::move(values)), color_(color) {}

    const QList<double>& values() const { return values_; }
    const QColor& color() const { return color_; }

    // Where each value sits on a canvas of that size; empty for fewer than two values.
    QList<QPointF> points(const QSizeF& size) const;
    // The curve through the points, leaving and reaching each one horizontally.
    QPainterPath linePath(const QSizeF& size) const;
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const TrendPainter& old) const;

  private:
    QList<double> values_;
    QColor color_;
};

}  // namespace tobrix::dashboard
