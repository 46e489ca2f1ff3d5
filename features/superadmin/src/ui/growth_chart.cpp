/*
 * Lays out and paints a bar per month over a labelled grid, with the bar heights scaled by an
 * animated factor from 0 to 1. setMonths() is the one entry for data: it refreshes the accessible
 * text and restarts the growth. The geometry is not cached; barRect() and paintEvent() derive it
 * from plotRect(), axis() and the current size, and both map values to pixels with the same
 * formula, so the two must change together.
 */
#include "features/superadmin/src/ui/growth_chart.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "ui/src/theme/accents.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/theme.h"
#include "ui/src/theme/tokens.h"

namespace tobrix::superadmin {

namespace {

constexpr qreal kGridWidth = 0.5;
constexpr qreal kRunningOpacity = 0.5;

// A bar with rounded top corners (bottom ones for a negative value, whose rectangle hangs down).
QPainterPath barPath(const QRectF& rect, qreal radius, bool roundTop) {
    // The radius shrinks for small bars so that the two curves cannot overlap or exceed the
    // height. A bar 4 wide and 10 high with radius 3 gets min(3, 2, 10) = 2.
    const qreal r = std::min({radius, rect.width() / 2, rect.height()});
    QPainterPath path;
    // The outline starts and ends on the zero line, whose two corners stay square so that the bar
    // sits flat on it.
    if (roundTop) {
        path.moveTo(rect.bottomLeft());
        path.lineTo(rect.left(), rect.top() + r);
        path.quadTo(rect.topLeft(), QPointF(rect.left() + r, rect.top()));
        path.lineTo(rect.right() - r, rect.top());
        path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + r));
        path.lineTo(rect.bottomRight());
    } else {
        path.moveTo(rect.topLeft());
        path.lineTo(rect.left(), rect.bottom() - r);
        path.quadTo(rect.bottomLeft(), QPointF(rect.left() + r, rect.bottom()));
        path.lineTo(rect.right() - r, rect.bottom());
        path.quadTo(rect.bottomRight(), QPointF(rect.right(), rect.bottom() - r));
        path.lineTo(rect.topRight());
    }
    path.closeSubpath();
    return path;
}

}  // namespace

GrowthChart::GrowthChart(QList<ChartMonth> months, QString localeCode, QWidget* parent)
    : QWidget(parent), localeCode_(std::move(localeCode)), grow_(this, 0) {
    setObjectName(QStringLiteral("growth-chart"));
    setFixedHeight(kHeight);
    // The months run left to right in every interface direction.
    setLayoutDirection(Qt::LeftToRight);
    setMonths(std::move(months));
}

void GrowthChart::setMonths(QList<ChartMonth> months) {
    months_ = std::move(months);
    setAccessibleName(description());
    setAccessibleDescription(description());
    // The jump back to 0 must come first: after an earlier run the value rests at 1, and animating
    // from there to 1 would show no growth.
    grow_.jumpTo(0);
    grow_.animateTo(1, ui::TobrixMotion::duration(kGrowMs), QEasingCurve::Linear);
    update();
}

ChartAxis GrowthChart::axis() const {
    // Starting at 1 gives the axis a height even when there are no months or all counts are zero.
    qint64 top = 1;
    for (const ChartMonth& month : months_) {
        top = std::max(top, month.joined);
    }
    return chartAxis(double(top), 0, true);
}

QString GrowthChart::description() const {
    QStringList parts;
    for (const ChartMonth& month : months_) {
        // The counts are plain digits here, while the painted axis labels go through formatCount()
        // with the locale.
        parts.append(month.label + QStringLiteral(": ") + QString::number(month.joined));
    }
    return parts.join(QStringLiteral(", "));
}

// Takes the title column, the space on both sides of each group and the gaps between rods off the
// width, then shares the rest among the bars. With 320 available and one rod, 12 groups give (320
// - 36 - 144) / 12, about 11.7; 6 groups give about 35.3, cut to 28; 24 groups give a negative
// width, raised to 4.
qreal GrowthChart::barWidth(qreal available, int groups, int rods) {
    // Guards the division below; with nothing to lay out the widest bar is returned.
    if (groups <= 0 || rods <= 0) {
        return kMaxBar;
    }
    const qreal width =
        (available - kLeftTitles - qreal(groups) * kGroupSpace * 2 - qreal(groups) * (rods - 1) * kRodSpace) /
        (qreal(groups) * rods);
    return std::clamp(width, kMinBar, kMaxBar);
}

// The area left after the axis titles: a widget of 320 by 190 gives a plot from x 36 to 320 and
// from y 4 to 166.
QRectF GrowthChart::plotRect() const {
    return QRectF(kLeftTitles, kTitleGap / 2.0, width() - kLeftTitles,
                  height() - kBottomTitles - kTitleGap / 2.0);
}

QRectF GrowthChart::barRect(int index) const {
    const QRectF plot = plotRect();
    const ChartAxis a = axis();
    const int n = int(months_.size());
    // A bad index or an axis without height yields an empty rectangle; the second test also keeps
    // yOf() from dividing by zero.
    if (index < 0 || index >= n || a.top <= a.bottom) {
        return {};
    }
    const qreal bar = barWidth(width(), n);
    const qreal slot = plot.width() / n;
    // Bars are centred in equal slots. In a 320 wide widget with 6 months a slot is 284 / 6, about
    // 47.3, so the first centre lies near 59.7.
    const qreal centre = plot.left() + slot * (index + 0.5);
    const auto yOf = [&](double value) {
        return plot.bottom() - (value - a.bottom) / (a.top - a.bottom) * plot.height();
    };
    const qreal zero = yOf(0);
    const qreal top = yOf(double(months_[index].joined));
    // Ordering the two edges keeps the height positive when a negative value puts its end below
    // the zero line.
    return QRectF(QPointF(centre - bar / 2, std::min(zero, top)),
                  QPointF(centre + bar / 2, std::max(zero, top)));
}

void GrowthChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
    // Read from the parent because the constructor forces this widget to left-to-right, so its own
    // direction says nothing about the interface.
    const bool rtl = QWidget::parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    const ui::ChartLabelStyle labels = ui::tobrixChartLabelStyle(tokens, rtl);
    const QRectF plot = plotRect();
    const ChartAxis a = axis();
    // An interval of zero would keep the grid loop below from ending.
    if (a.interval <= 0 || a.top <= a.bottom) {
        return;
    }
    const auto yOf = [&](double value) {
        return plot.bottom() - (value - a.bottom) / (a.top - a.bottom) * plot.height();
    };

    painter.setFont(labels.style.font());
    // The extra thousandth of an interval absorbs rounding from the repeated addition; without it
    // the topmost line could be missed.
    for (double value = a.bottom; value <= a.top + a.interval / 1000; value += a.interval) {
        const qreal y = yOf(value);
        painter.setPen(QPen(tokens.hairline, kGridWidth));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(labels.color);
        // A box 16 high centred on the grid line, so the label lines up with it, ending 8 short of
        // the plot.
        const QRectF box(0, y - 8, kLeftTitles - kTitleGap, 16);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                         formatCount(std::llround(value), localeCode_));
    }

    const QColor series = ui::SectionAccent::teal().deep;
    const int n = int(months_.size());
    const qreal slot = n > 0 ? plot.width() / n : 0;
    const qreal zero = yOf(0);
    for (int i = 0; i < n; ++i) {
        const ChartMonth& month = months_[i];
        QRectF full = barRect(i);
        const bool positive = month.joined >= 0;
        // Growth from the zero line.
        const qreal grown = full.height() * grow_.value();
        // The edge on the zero line stays fixed: a positive bar of full height 100 at growth 0.5
        // covers the 50 above zero, and a negative one extends downwards.
        const QRectF rect = positive ? QRectF(full.left(), zero - grown, full.width(), grown)
                                     : QRectF(full.left(), zero, full.width(), grown);
        // A month with no joins, and any month at growth 0, has no bar, but its label below is
        // still drawn.
        if (rect.height() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(month.running ? ui::withAlphaF(series, kRunningOpacity) : series);
            painter.drawPath(barPath(rect, kCorner, positive));
        }
        painter.setPen(labels.color);
        const QRectF label(plot.left() + slot * i, plot.bottom() + kTitleGap, slot,
                           kBottomTitles - kTitleGap);
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, month.label);
    }
}

}  // namespace tobrix::superadmin
