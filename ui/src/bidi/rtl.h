#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

class QLayout;
class QPainter;

namespace tobrix::ui {

// Painting in logical directions. Custom painters lay out in "start/end" terms and pass every
// rectangle and point through these helpers, so right-to-left layouts mirror without a second
// code path. `width` is the width of the area painted in (usually the widget's).
namespace rtl {

inline bool isRtl(const QWidget* w) {
    return w != nullptr && w->layoutDirection() == Qt::RightToLeft;
}

// A rectangle laid out from the start edge, in visual coordinates.
inline QRectF rect(Qt::LayoutDirection dir, qreal width, const QRectF& logical) {
    if (dir == Qt::LeftToRight) {
        return logical;
    }
    return QRectF(width - logical.x() - logical.width(), logical.y(), logical.width(), logical.height());
}
inline QRect rect(Qt::LayoutDirection dir, int width, const QRect& logical) {
    if (dir == Qt::LeftToRight) {
        return logical;
    }
    return QRect(width - logical.x() - logical.width(), logical.y(), logical.width(), logical.height());
}

inline QPointF point(Qt::LayoutDirection dir, qreal width, const QPointF& logical) {
    return dir == Qt::LeftToRight ? logical : QPointF(width - logical.x(), logical.y());
}

inline qreal x(Qt::LayoutDirection dir, qreal width, qreal logicalX) {
    return dir == Qt::LeftToRight ? logicalX : width - logicalX;
}

// The top-start and bottom-end corners of `r`: top-left/bottom-right left to right, top-right/
// bottom-left right to left. Gradients that run "from the start" use them.
inline QPointF topStart(Qt::LayoutDirection dir, const QRectF& r) {
    return dir == Qt::LeftToRight ? r.topLeft() : r.topRight();
}
inline QPointF bottomEnd(Qt::LayoutDirection dir, const QRectF& r) {
    return dir == Qt::LeftToRight ? r.bottomRight() : r.bottomLeft();
}

// The alignment of "start" and "end" as visual alignment flags.
inline Qt::Alignment start(Qt::LayoutDirection dir) {
    return dir == Qt::LeftToRight ? Qt::AlignLeft : Qt::AlignRight;
}
inline Qt::Alignment end(Qt::LayoutDirection dir) {
    return dir == Qt::LeftToRight ? Qt::AlignRight : Qt::AlignLeft;
}

// For glyphs that point (back, forward, chevrons): flips the painter horizontally around the middle
// of `area` in right-to-left layouts. Restore the painter afterwards.
void mirrorPointingGlyph(QPainter& painter, Qt::LayoutDirection dir, const QRectF& area);

// Qt keeps a layout's left and right margins where they are in right-to-left layouts. This sets
// them from the start and end edges of the layout's widget and sets them again whenever that
// widget's direction changes.
void setLogicalMargins(QLayout* layout, int start, int top, int end, int bottom);

}  // namespace rtl
}  // namespace tobrix::ui
