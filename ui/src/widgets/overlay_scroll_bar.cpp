/*
 * Lays a thin thumb over the edge of a scroll area and stores no scroll position of its own. The
 * position is read from the area's hidden vertical bar: thumbRect() turns its range, page step and
 * value into a rectangle that painting and hit testing share. Presses and drags go the other way,
 * through setValue() on the hidden bar, whose valueChanged signal then repaints the thumb.
 * refresh() redoes placement and visibility when the range or the area's geometry changes.
 */
#include "ui/src/widgets/overlay_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "ui/src/theme/tokens.h"

namespace tobrix::ui {

namespace {

constexpr int kWidth = 12;   // the strip that answers the pointer
constexpr qreal kThin = 4;   // the thumb at rest
constexpr qreal kThick = 8;  // the thumb under the pointer or while dragged
constexpr qreal kMinThumb = 32;
constexpr qreal kInset = 2;

}  // namespace

OverlayScrollBar* OverlayScrollBar::attach(QAbstractScrollArea* area) {
    return new OverlayScrollBar(area);
}

OverlayScrollBar::OverlayScrollBar(QAbstractScrollArea* area)
    : QWidget(area), area_(area), source_(area->verticalScrollBar()) {
    setObjectName(QStringLiteral("overlayScrollBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    // Hidden by policy only: the bar still exists, and its range and value keep following the
    // content.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->installEventFilter(this);
    connect(source_, &QScrollBar::rangeChanged, this, [this] { refresh(); });
    connect(source_, &QScrollBar::valueChanged, this, [this] { update(); });
    refresh();
}

void OverlayScrollBar::place() {
    if (!area_) {
        return;
    }
    const QRect viewport = area_->viewport()->geometry();
    const bool rtl = area_->layoutDirection() == Qt::RightToLeft;
    // QRect::right() is the last pixel inside, hence the + 1: a viewport 300 wide from 0 has
    // right() 299, and the strip covers 288 to 299.
    setGeometry(rtl ? viewport.left() : viewport.right() - kWidth + 1, viewport.top(), kWidth,
                viewport.height());
    raise();
}

void OverlayScrollBar::refresh() {
    place();
    // Only while there is something to scroll.
    setVisible(source_->maximum() > source_->minimum());
    update();
}

bool OverlayScrollBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_) {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::LayoutDirectionChange:
            case QEvent::Show:
                refresh();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QRectF OverlayScrollBar::thumbRect() const {
    const qreal range = source_->maximum() - source_->minimum();
    const qreal track = height() - 2 * kInset;
    if (range <= 0 || track <= 0) {
        return {};
    }
    const qreal page = source_->pageStep();
    // The thumb is to the track as the page is to the whole content. With a track of 200, range
    // 300 and page 100 it is 50 long; at value 150 its top is 2 + 150 * 0.5 = 77. The inner min
    // keeps clamp's lower bound from passing the upper one on a track shorter than 32.
    const qreal length = std::clamp(track * page / (range + page), std::min(kMinThumb, track), track);
    const qreal top = kInset + (track - length) * (source_->value() - source_->minimum()) / range;
    const qreal thickness = hovered_ || dragOffset_ ? kThick : kThin;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal x = rtl ? kInset : width() - kInset - thickness;
    return {x, top, thickness, length};
}

void OverlayScrollBar::paintEvent(QPaintEvent*) {
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color = TobrixTokens::of(this).textSecondary;
    color.setAlphaF(hovered_ || dragOffset_ ? 0.6 : 0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(thumb, thumb.width() / 2, thumb.width() / 2);
}

void OverlayScrollBar::mousePressEvent(QMouseEvent* event) {
    // Consumed here, so a drag on the bar never reaches what is under it (a sheet's drag to close).
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QRectF thumb = thumbRect();
    const qreal y = event->position().y();
    if (y >= thumb.top() && y <= thumb.bottom()) {
        // Keeps the grabbed point under the pointer. The optional itself marks the drag, so a grab
        // at the very top, offset 0, still counts.
        dragOffset_ = y - thumb.top();
    } else {
        // A press on the track pages towards it.
        source_->setValue(source_->value() + (y < thumb.top() ? -source_->pageStep() : source_->pageStep()));
    }
    update();
}

void OverlayScrollBar::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!dragOffset_) {
        return;
    }
    const QRectF thumb = thumbRect();
    const qreal free = height() - 2 * kInset - thumb.height();
    if (free <= 0) {
        return;
    }
    const qreal top = event->position().y() - *dragOffset_ - kInset;
    const qreal range = source_->maximum() - source_->minimum();
    // The inverse of thumbRect(): with 150 free and a range of 300, a thumb top 75 down the track
    // gives value 150. The clamp holds the thumb at the ends when the pointer runs past the track.
    source_->setValue(source_->minimum() +
                      static_cast<int>(std::round(std::clamp(top / free, 0.0, 1.0) * range)));
}

void OverlayScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    dragOffset_.reset();
    update();
}

void OverlayScrollBar::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void OverlayScrollBar::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

}  // namespace tobrix::ui
