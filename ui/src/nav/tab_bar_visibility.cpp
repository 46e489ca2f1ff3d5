/*
 * Turns a page's scroll offsets into the folded or unfolded state of the tab bar. The scroll bar's
 * valueChanged drives report(), which finds the visibility through the scope above the scroll area
 * and passes the offset on, so a page without a scope changes nothing. The changed signal goes out
 * only when the state flips.
 */
#include "ui/src/nav/tab_bar_visibility.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/scope.h"

namespace tobrix::ui {

void TabBarVisibility::onScroll(qreal offset, qreal maxExtent, qreal viewport) {
    const qreal previous = lastPixels_;
    lastPixels_ = offset;
    if (offset <= 0) {
        travel_ = 0;
        setMinimized(false);
        return;
    }
    const qreal delta = offset - previous;
    if (delta == 0) {
        return;
    }
    // A turn of direction starts the count afresh from this step: after 20 px down, 5 px up gives
    // -5, and 8 more up give -13, which unfolds the bar.
    const bool sameWay = (travel_ > 0 && delta > 0) || (travel_ <= 0 && delta < 0);
    travel_ = sameWay ? travel_ + delta : delta;
    // maxExtent leaves out the viewport itself, so one viewport of extent means a page two
    // viewports tall.
    if (travel_ >= kMinimizeTravel && maxExtent >= viewport) {
        setMinimized(true);
    } else if (travel_ <= kExpandTravel) {
        setMinimized(false);
    }
}

void TabBarVisibility::expand() {
    // lastPixels_ stays as it is, so the next step is still measured from the present offset.
    travel_ = 0;
    setMinimized(false);
}

void TabBarVisibility::reset() {
    lastPixels_ = 0;
    travel_ = 0;
    setMinimized(false);
}

void TabBarVisibility::setMinimized(bool minimized) {
    if (minimized_ == minimized) {
        return;
    }
    minimized_ = minimized;
    Q_EMIT changed();
}

TabBarVisibilityScope::TabBarVisibilityScope(TabBarVisibility* visibility, QObject* host)
    : QObject(host), visibility_(visibility) {}

TabBarVisibility* TabBarVisibilityScope::maybeOf(const QObject* place) {
    const auto* scope = findScope<TabBarVisibilityScope>(place);
    return scope ? scope->visibility() : nullptr;
}

TabBarScrollDriver::TabBarScrollDriver(QAbstractScrollArea* area) : QObject(area), area_(area) {
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { report(); });
}

void TabBarScrollDriver::report() {
    TabBarVisibility* visibility = TabBarVisibilityScope::maybeOf(area_);
    if (!visibility) {
        return;
    }
    const QScrollBar* bar = area_->verticalScrollBar();
    visibility->onScroll(bar->value(), bar->maximum(), area_->viewport()->height());
}

bool barLabelsVisible(qreal textScale) {
    return 14 * textScale <= 14 * 1.35;
}

qreal textScaleOf(const QObject*) {
    // Qt 6.4 reports no text scale of its own: the desktop's, as the platform appearance reads it.
    return PlatformAppearance::instance().textScale();
}

}  // namespace tobrix::ui
