/*
 * Mirrors what Qt leaves unmirrored in right-to-left layouts: pointing glyphs and layout margins.
 * A glyph is flipped through the painter's transform, while margins are kept by a small helper
 * object, a child of the layout's widget, that watches for direction changes. There is one helper
 * per layout, found again among the widget's children on later calls.
 */
#include "ui/src/bidi/rtl.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPointer>

namespace tobrix::ui::rtl {

// Maps x to 2 * cx - x: with an area centred on 50, a point at 45 lands on 55.
void mirrorPointingGlyph(QPainter& painter, Qt::LayoutDirection dir, const QRectF& area) {
    if (dir == Qt::LeftToRight) {
        return;
    }
    const qreal cx = area.center().x();
    painter.translate(cx, 0);
    painter.scale(-1, 1);
    painter.translate(-cx, 0);
}

namespace {

// Re-applies one layout's logical margins when its widget changes direction.
class LogicalMargins : public QObject {
  public:
    LogicalMargins(QLayout* layout, QWidget* host) : QObject(host), layout_(layout), host_(host) {
        host->installEventFilter(this);
    }
    void set(int start, int top, int end, int bottom) {
        start_ = start;
        top_ = top;
        end_ = end;
        bottom_ = bottom;
        apply();
    }
    void apply() {
        if (!layout_) {
            return;
        }
        const bool rtl = host_->layoutDirection() == Qt::RightToLeft;
        // Start 16 and end 8 become left 16 and right 8, or left 8 and right 16 in right-to-left
        // layouts.
        layout_->setContentsMargins(rtl ? end_ : start_, top_, rtl ? start_ : end_, bottom_);
    }
    const QLayout* layout() const { return layout_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::LayoutDirectionChange) {
            apply();
        }
        // The event is only observed; the widget must still handle it.
        return false;
    }

  private:
    // The layout can be deleted before its widget, and this then turns null.
    QPointer<QLayout> layout_;
    QWidget* host_;
    int start_ = 0;
    int top_ = 0;
    int end_ = 0;
    int bottom_ = 0;
};

}  // namespace

void setLogicalMargins(QLayout* layout, int start, int top, int end, int bottom) {
    QWidget* host = layout->parentWidget();
    // Without a widget there is no direction to follow, so start is simply taken as left.
    if (host == nullptr) {
        layout->setContentsMargins(start, top, end, bottom);
        return;
    }
    LogicalMargins* margins = nullptr;
    for (QObject* child : host->children()) {
        auto* m = dynamic_cast<LogicalMargins*>(child);
        // Reusing the helper matters: a second one would put its own margins back at each
        // direction change.
        if (m != nullptr && m->layout() == layout) {
            margins = m;
        }
    }
    if (margins == nullptr) {
        margins = new LogicalMargins(layout, host);
    }
    margins->set(start, top, end, bottom);
}

}  // namespace tobrix::ui::rtl
