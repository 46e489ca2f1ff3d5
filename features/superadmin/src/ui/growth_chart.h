#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "features/superadmin/src/state/admin_model.h"
#include "ui/src/theme/animation.h"

namespace tobrix::superadmin {

// The bar chart of users who joined per month: one rounded bar per month on an axis of about
// three grid steps, the unfinished month at half strength. Bars grow into place over 400 ms (at
// once under reduced motion). Months always run left to right.
class GrowthChart : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeight = 190;
    static constexpr int kLeftTitles = 36;
    static constexpr int kBottomTitles = 24;
    static constexpr int kTitleGap = 8;
    static constexpr int kGroupSpace = 6;
    static constexpr int kRodSpace = 2;
    static constexpr qreal kMinBar = 4;
    static constexpr qreal kMaxBar = 28;
    static constexpr qreal kCorner = 3;
    static constexpr int kGrowMs = 400;

    GrowthChart(QList<ChartMonth> months, QString localeCode, QWidget* parent = nullptr);

    void setMonths(QList<ChartMonth> months);
    const QList<ChartMonth>& months() const { return months_; }
    ChartAxis axis() const;
    // "Jan: 3, Feb: 5, …": what screen readers hear instead of the bars.
    QString description() const;
    // The width of each bar for the width available, `groups` groups and `rods` bars per group.
    static qreal barWidth(qreal available, int groups, int rods = 1);
    // A bar's rectangle at full growth, in widget coordinates.
    QRectF barRect(int index) const;
    qreal growth() const { return grow_.value(); }

    QSize sizeHint() const override { return {320, kHeight}; }
    QSize minimumSizeHint() const override { return {120, kHeight}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRectF plotRect() const;

    QList<ChartMonth> months_;
    QString localeCode_;
    ui::AnimatedValue grow_;
};

}  // namespace tobrix::superadmin
