#include "features/dashboard/public/trend_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace tobrix::dashboard {

QList<QPointF> TrendPainter::points(const QSizeF& size) const {
    QList<QPointF> out;
    const qsizetype n = values_.size();
    if (n < 2) {
        return out;
    }
    const auto [low, high] = std::minmax_element(values_.begin(), values_.end());
    const double min = *low;
    const double range = *high - min == 0 ? 1.0 : *high - min;
    const qreal span = size.height() - 2 * kInset;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const qreal x = static_cast<qreal>(i) * size.width() / static_cast<qreal>(n - 1);
        const qreal y = kInset + span - (values_[i] - min) / range * span;
        out.append(QPointF(x, y));
    }
    return out;
}

namespace {

// Segments per stroked piece. The raster engine's stroking cost grows faster than the path's
// length, so a long line is stroked in pieces; they meet at data points, where the curve runs
// horizontally and the round caps cover each other as a round join would.
constexpr qsizetype kStrokePiece = 16;

// The curve from point `from` to point `to`, leaving and reaching each point horizontally.
QPainterPath curveThrough(const QList<QPointF>& at, qsizetype from, qsizetype to) {
    QPainterPath path;
    path.moveTo(at[from]);
    for (qsizetype i = from + 1; i <= to; ++i) {
        const QPointF& previous = at[i - 1];
        const QPointF& next = at[i];
        const qreal middle = (previous.x() + next.x()) / 2;
        path.cubicTo(QPointF(middle, previous.y()), QPointF(middle, next.y()), next);
    }
    return path;
}

}  // namespace

QPainterPath TrendPainter::linePath(const QSizeF& size) const {
    const QList<QPointF> at = points(size);
    return at.isEmpty() ? QPainterPath() : curveThrough(at, 0, at.size() - 1);
}

void TrendPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QList<QPointF> at = points(size);
    if (at.isEmpty()) {
        return;
    }
    const qsizetype last = at.size() - 1;
    QPainterPath area = curveThrough(at, 0, last);
    area.lineTo(at.last().x(), size.height());
    area.lineTo(at.first().x(), size.height());
    area.closeSubpath();

    QLinearGradient fill(0, 0, 0, size.height());
    QColor top = color_;
    top.setAlphaF(static_cast<float>(kTopOpacity));
    QColor bottom = color_;
    bottom.setAlphaF(static_cast<float>(kBottomOpacity));
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);

    painter.save();
    // The fill's only slanted edge lies under the stroke, which is antialiased: the fill needs no
    // smoothing of its own (and is much cheaper without).
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillPath(area, fill);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen pen(color_, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (qsizetype from = 0; from < last; from += kStrokePiece) {
        painter.strokePath(curveThrough(at, from, std::min(from + kStrokePiece, last)), pen);
    }
    painter.restore();
}

bool TrendPainter::shouldRepaint(const TrendPainter& old) const {
    return old.color_ != color_ || old.values_ != values_;
}

}  // namespace tobrix::dashboard
