#pragma once

// The balance trend as a widget: the painter's line over the widget's full width at a fixed
// height, in a colour role of the theme. Read by assistive technology as one image.

#include <QList>
#include <QString>
#include <QWidget>

#include "api/src/dto/dashboard_records.h"
#include "features/dashboard/public/trend_painter.h"
#include "ui/src/theme/tokens.h"

namespace tobrix::dashboard {

class TrendCanvas : public QWidget {
    Q_OBJECT

  public:
    TrendCanvas(QList<double> values, QColor ui::TokenColors::*role, int height, QWidget* parent = nullptr);

    // Repaints only when the values differ from the ones drawn.
    void setValues(QList<double> values);
    const QList<double>& values() const { return values_; }
    // The painter for the colour of the current theme.
    TrendPainter painter() const;
    // How many repaints were asked for since the widget was made.
    int repaintRequests() const { return repaintRequests_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QList<double> values_;
    QColor ui::TokenColors::*role_;
    int repaintRequests_ = 0;
};

// The dashboard's trend line: the points' values in main units, 90 high, in the accent colour.
// Fewer than two points take no room at all.
class TrendLine : public TrendCanvas {
    Q_OBJECT

  public:
    static constexpr int kHeight = 90;

    TrendLine(const QList<api::TrendPoint>& points, const QString& label, QWidget* parent = nullptr);

    // The values drawn: each point's cents divided by 100, in point order.
    static QList<double> valuesOf(const QList<api::TrendPoint>& points);
};

}  // namespace tobrix::dashboard
