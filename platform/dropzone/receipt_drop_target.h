#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "platform/files/picked_file.h"

namespace tobrix::platform {

// A drop zone around a child: files dragged onto it from the desktop are handed to onDrop, one
// per dropped file in the order of the drop. While a drag with files hovers, an overlay in the
// accent colour shows the hint over the child without taking its pointer input; the child stays
// usable below. Drags without local files are not taken.
class ReceiptDropTarget final : public QWidget {
    Q_OBJECT

  public:
    using OnDrop = std::function<void(QList<DroppedFile> files)>;

    // Takes the child over; the hint is shown while a drag hovers.
    ReceiptDropTarget(OnDrop onDrop, QWidget* child, QString hint, QWidget* parent = nullptr);
    ~ReceiptDropTarget() override;

    QWidget* child() const { return child_; }
    const QString& hint() const { return hint_; }
    void setHint(const QString& hint);
    bool isHovering() const { return hovering_; }

  Q_SIGNALS:
    void hoveringChanged(bool hovering);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Overlay;
    void setHovering(bool hovering);

    OnDrop onDrop_;
    QWidget* child_;
    QString hint_;
    Overlay* overlay_;
    bool hovering_ = false;
};

}  // namespace tobrix::platform
