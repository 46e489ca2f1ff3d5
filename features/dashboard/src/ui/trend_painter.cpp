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

QPainterPath TrendPainter::linePath(const QSizeF& size) const {
    const QList<QPointF> at = points(size);
    QPainterPath path;
    if (at.isEmpty()) {
        return path;
    }
    path.moveTo(at.first());
    for (qsizetype i = 1; i < at.size(); ++i) {
        const QPointF& from = at[i - 1];
        const QPointF& to = at[i];
        const qreal middle = (from.x() + to.x()) / 2;
        path.cubicTo(QPointF(middle, from.y()), QPointF(middle, to.y()), to);
    }
    return path;
}

void TrendPainter::paint(QPainter& painter, const QSizeF& size) const {
    const QList<QPointF> at = points(size);
    if (at.isEmpty()) {
        return;
    }
    const QPainterPath line = linePath(size);
    QPainterPath area = line;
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
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(area, fill);
    QPen pen(color_, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(line, pen);
    painter.restore();
}

bool TrendPainter::shouldRepaint(const TrendPainter& old) const {
    return old.color_ != color_ || old.values_ != values_;
}

}  // namespace tobrix::dashboard
