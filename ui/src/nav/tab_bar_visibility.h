#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;

namespace tobrix::ui {

// Whether the compact tab bar is folded into its disc, from the scrolling of the page under it.
// The bar folds after 24 px of continuous scrolling down on a page at least two viewports tall,
// and unfolds after 12 px up or at the top.
class TabBarVisibility : public QObject {
    Q_OBJECT

  public:
    static constexpr qreal kMinimizeTravel = 24;
    static constexpr qreal kExpandTravel = -12;

    using QObject::QObject;

    bool minimized() const { return minimized_; }
    qreal lastPixels() const { return lastPixels_; }
    qreal travel() const { return travel_; }

    // One vertical scroll update: the offset, the maximum scroll extent and the viewport height.
    void onScroll(qreal offset, qreal maxExtent, qreal viewport);
    void expand();
    void reset();

  Q_SIGNALS:
    void changed();

  private:
    void setMinimized(bool minimized);

    bool minimized_ = false;
    qreal lastPixels_ = 0;
    qreal travel_ = 0;
};

// Carries the shell's visibility to the pages below its host.
class TabBarVisibilityScope : public QObject {
    Q_OBJECT

  public:
    TabBarVisibilityScope(TabBarVisibility* visibility, QObject* host);
    TabBarVisibility* visibility() const { return visibility_; }
    static TabBarVisibility* maybeOf(const QObject* place);

  private:
    QPointer<TabBarVisibility> visibility_;
};

// Reports the vertical scrolling of a page's scroll area to the visibility of the scope above it.
// The scope is looked up when the scroll area scrolls, so the driver may be made before the page
// is placed in the shell; without a scope it does nothing.
class TabBarScrollDriver : public QObject {
    Q_OBJECT

  public:
    explicit TabBarScrollDriver(QAbstractScrollArea* area);

  private:
    void report();
    QAbstractScrollArea* area_;
};

// Whether tab and rail labels show under their icons: only up to a text scale of 1.35.
bool barLabelsVisible(qreal textScale);
// The text scale of the desktop; 1 where the desktop does not say.
qreal textScaleOf(const QObject* place);

}  // namespace tobrix::ui
