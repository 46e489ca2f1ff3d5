/*
 * Draws a small trend line in a theme colour and asks for a repaint only when new values change
 * the picture. TrendCanvas keeps the values and a token role, not a colour, and builds a fresh
 * TrendPainter for each paint and comparison. TrendLine fills it from trend points.
 */
#include "features/dashboard/public/trend_line.h"

#include <QPainter>

namespace tobrix::dashboard {

TrendCanvas::TrendCanvas(QList<double> values, QColor ui::TokenColors::*role, int height, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), role_(role) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TrendPainter TrendCanvas::painter() const {
    return TrendPainter(values_, ui::TobrixTokens::of(this).*role_);
}

// The comparison must come before values_ is replaced, since painter() reads values_. Both
// painters take the colour of this moment, so only the values can differ.
void TrendCanvas::setValues(QList<double> values) {
    const TrendPainter next(values, ui::TobrixTokens::of(this).*role_);
    const bool repaint = next.shouldRepaint(painter());
    values_ = std::move(values);
    if (repaint) {
        ++repaintRequests_;
        update();
    }
}

void TrendCanvas::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    painter().paint(canvas, QSizeF(size()));
}

TrendLine::TrendLine(const QList<api::TrendPoint>& points, const QString& label, QWidget* parent)
    : TrendCanvas(valuesOf(points), &ui::TokenColors::accent, points.size() < 2 ? 0 : kHeight, parent) {
    setObjectName(QStringLiteral("wallet-trend"));
    setAccessibleName(label);
    // One point makes no line. The base already got height 0; this takes away the width as well,
    // which would otherwise expand in a layout.
    if (points.size() < 2) {
        setFixedSize(0, 0);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
}

QList<double> TrendLine::valuesOf(const QList<api::TrendPoint>& points) {
    QList<double> values;
    values.reserve(points.size());
    for (const api::TrendPoint& point : points) {
        // Hundredths become whole units: 9000 is drawn as 90.0.
        values.append(static_cast<double>(point.value()) / 100.0);
    }
    return values;
}

}  // namespace tobrix::dashboard
