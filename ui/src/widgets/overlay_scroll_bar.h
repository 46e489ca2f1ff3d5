#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractScrollArea;
class QScrollBar;

namespace tobrix::ui {

// The design system's scroll bar: a thin thumb laid over the trailing edge of a scrolling area,
// taking no room from the content and shown only while the content is taller than the area. The
// area's own vertical bar stays the source of truth (wheel, keys, code); it is just never shown.
class OverlayScrollBar : public QWidget {
    Q_OBJECT

  public:
    // Turns the area's classic vertical bar off and lays a thin one over it.
    static OverlayScrollBar* attach(QAbstractScrollArea* area);

    QRectF thumbRect() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    explicit OverlayScrollBar(QAbstractScrollArea* area);
    void place();
    void refresh();

    QPointer<QAbstractScrollArea> area_;
    QScrollBar* source_;
    bool hovered_ = false;
    std::optional<qreal> dragOffset_;  // press point within the thumb while dragging
};

}  // namespace tobrix::ui
