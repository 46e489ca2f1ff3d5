#include "ui/src/bidi/rtl.h"

#include <QPainter>

namespace tobrix::ui::rtl {

void mirrorPointingGlyph(QPainter& painter, Qt::LayoutDirection dir, const QRectF& area) {
    if (dir == Qt::LeftToRight) {
        return;
    }
    const qreal cx = area.center().x();
    painter.translate(cx, 0);
    painter.scale(-1, 1);
    painter.translate(-cx, 0);
}

}  // namespace tobrix::ui::rtl
