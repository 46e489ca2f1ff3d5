/*
 * Arranges a list and a detail pane by window class, and centres a single child under a width cap.
 * In ListDetail, layoutPanes() places everything and is the only place that sets split_, which
 * hairlineRect() and the painting rely on; whatever affects the arrangement has to end in a call
 * to it. ContentWidth places its child by hand and therefore answers the size questions of an
 * outer layout from that child.
 */
#include "ui/src/nav/list_detail.h"

#include <QEvent>
#include <QPainter>

#include "ui/src/theme/tokens.h"

namespace tobrix::ui {

ListDetail::ListDetail(QWidget* list, QWidget* detail, QWidget* placeholder, QWidget* parent)
    : QWidget(parent), list_(list), detail_(detail), placeholder_(placeholder) {
    setObjectName(QStringLiteral("listDetail"));
    list_->setParent(this);
    if (detail_) {
        detail_->setParent(this);
    }
    if (placeholder_) {
        placeholder_->setParent(this);
    }
    watcher_ = new WindowClassWatcher(this);
    connect(watcher_, &WindowClassWatcher::changed, this, [this] { layoutPanes(); });
    layoutPanes();
}

void ListDetail::setDetail(QWidget* detail) {
    if (detail == detail_) {
        return;
    }
    // The old detail is destroyed here, so callers must not use it afterwards; the check above
    // keeps a repeated call from deleting the pane in use. Null is allowed and brings up the
    // placeholder when split.
    delete detail_;
    detail_ = detail;
    if (detail_) {
        detail_->setParent(this);
    }
    layoutPanes();
}

QRect ListDetail::hairlineRect() const {
    if (!split_) {
        return {};
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    return QRect(rtl ? width() - kListWidth - 1 : kListWidth, 0, 1, height());
}

void ListDetail::layoutPanes() {
    const WindowClass c = watcher_->current();
    split_ = c == WindowClass::expanded || c == WindowClass::large;
    list_->show();
    // The detail is only hidden, so it comes back as it was once the window is wide enough again.
    if (!split_) {
        list_->setGeometry(rect());
        if (detail_) {
            detail_->hide();
        }
        if (placeholder_) {
            placeholder_->hide();
        }
        update();
        return;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // One pixel is kept for the hairline. With a list of 300 in a width of 1000 the line is at 300
    // and the pane runs from 301, 699 wide; right to left the pane starts at 0, the line is at 699
    // and the list at 700.
    const int paneWidth = std::max(0, width() - kListWidth - 1);
    list_->setGeometry(rtl ? width() - kListWidth : 0, 0, kListWidth, height());
    const QRect pane(rtl ? 0 : kListWidth + 1, 0, paneWidth, height());
    if (detail_) {
        detail_->setGeometry(pane);
        detail_->show();
    }
    if (placeholder_) {
        placeholder_->setGeometry(pane);
        placeholder_->setVisible(!detail_);
    }
    update();
}

void ListDetail::resizeEvent(QResizeEvent*) {
    layoutPanes();
}

void ListDetail::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        layoutPanes();
    }
    QWidget::changeEvent(event);
}

void ListDetail::paintEvent(QPaintEvent*) {
    if (split_) {
        QPainter(this).fillRect(hairlineRect(), TobrixTokens::of(this).hairline);
    }
}

ContentWidth::ContentWidth(QWidget* child, int maxWidth, QWidget* parent)
    : QWidget(parent), child_(child), maxWidth_(maxWidth) {
    child_->setParent(this);
}

void ContentWidth::setCapped(bool capped) {
    capped_ = capped;
    // The widget's own size does not change, so no resize event would come; the handler ignores
    // its argument, which makes null fine here.
    resizeEvent(nullptr);
}

QSize ContentWidth::sizeHint() const {
    return child_->sizeHint();
}

QSize ContentWidth::minimumSizeHint() const {
    return child_->minimumSizeHint();
}

bool ContentWidth::hasHeightForWidth() const {
    return child_->hasHeightForWidth();
}

int ContentWidth::heightForWidth(int width) const {
    // Asked at the width the child will really get: at the full width, wrapped text would report
    // too little height.
    return child_->heightForWidth(childWidth(width));
}

int ContentWidth::childWidth(int width) const {
    return capped_ ? std::min(width, maxWidth_) : width;
}

bool ContentWidth::event(QEvent* event) {
    // Without a layout of its own nothing passes the child's new size on: content that grows after
    // the first layout (data arriving) would stay squeezed into the old height.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return QWidget::event(event);
}

// With 1000 to fill and a cap of 600, the child sits at 200; uncapped or in a narrower widget it
// fills the width from 0.
void ContentWidth::resizeEvent(QResizeEvent*) {
    const int w = childWidth(width());
    child_->setGeometry((width() - w) / 2, 0, w, height());
}

}  // namespace tobrix::ui
