/*
 * Lets a widget take files dragged from the desktop and shows a hint while they hover. An accepted
 * drag enter turns hovering on, and a leave or a drop turns it off; both go through setHovering,
 * which shows or hides the overlay and emits the signal. A drop then turns its data into files and
 * passes them to the callback. The overlay lies outside the layout, so its geometry is set by
 * hand.
 */
#include "platform/dropzone/receipt_drop_target.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"

namespace tobrix::platform {
namespace {

// The overlay's look.
constexpr qreal kFillOpacity = 0.08;
constexpr qreal kBorderWidth = 2;
constexpr qreal kCornerRadius = 24;
constexpr qreal kHintSize = 18;
constexpr int kHintWeight = 700;
constexpr int kHintPadding = 24;
constexpr qreal kPlatePaddingX = 18;
constexpr qreal kPlatePaddingY = 10;

// One local file among the URLs is enough; a list of web addresses alone is refused.
bool carriesLocalFiles(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return false;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Paints the faint fill, the border and the hint, reading the hint from the target at each paint,
// so it keeps no copy that could go stale.
class ReceiptDropTarget::Overlay final : public QWidget {
  public:
    explicit Overlay(ReceiptDropTarget* target) : QWidget(target), target_(target) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("receiptDropOverlay"));
        // An explicit hide keeps Qt from showing the overlay along with its parent.
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const auto& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half its width, here 1, keeps the whole border inside
        // the widget.
        const qreal inset = kBorderWidth / 2;
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        QPainterPath shape;
        shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
        painter.fillPath(shape, ui::withAlphaF(tokens.accent, kFillOpacity));
        painter.setPen(QPen(tokens.accent, kBorderWidth));
        painter.drawPath(shape);

        const ui::TextStyle style = ui::TobrixTypeScale::of(this)
                                        .headline.withSize(kHintSize)
                                        .withWeight(kHintWeight)
                                        .withLineHeight(0);
        painter.setFont(ui::scriptSafeStyle(target_->hint(), style).font());
        const QRect textArea = rect().adjusted(kHintPadding, kHintPadding, -kHintPadding, -kHintPadding);
        // The hint sits on a plate of its own, so it stays readable over pictures.
        const QRectF used =
            painter.boundingRect(QRectF(textArea), Qt::AlignCenter | Qt::TextWordWrap, target_->hint());
        // Without this check an empty hint would still leave a small plate, made of the padding
        // alone.
        if (!target_->hint().isEmpty()) {
            const QRectF plate =
                used.adjusted(-kPlatePaddingX, -kPlatePaddingY, kPlatePaddingX, kPlatePaddingY);
            painter.setPen(QPen(tokens.accent, kBorderWidth / 2));
            painter.setBrush(tokens.surface);
            painter.drawRoundedRect(plate, plate.height() / 2, plate.height() / 2);
        }
        painter.setPen(tokens.text);
        painter.drawText(textArea, Qt::AlignCenter | Qt::TextWordWrap, target_->hint());
    }

  private:
    ReceiptDropTarget* target_;
};

ReceiptDropTarget::ReceiptDropTarget(OnDrop onDrop, QWidget* child, QString hint, QWidget* parent)
    : QWidget(parent), onDrop_(std::move(onDrop)), child_(child), hint_(std::move(hint)) {
    setObjectName(QStringLiteral("receiptDropTarget"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_ != nullptr) {
        layout->addWidget(child_);
    }
    // Owned by this widget as its Qt parent.
    overlay_ = new Overlay(this);
}

ReceiptDropTarget::~ReceiptDropTarget() = default;

void ReceiptDropTarget::setHint(const QString& hint) {
    hint_ = hint;
    overlay_->update();
}

void ReceiptDropTarget::setHovering(bool hovering) {
    // A repeated state returns here, so hoveringChanged is emitted just for real changes.
    if (hovering_ == hovering) {
        return;
    }
    hovering_ = hovering;
    if (hovering) {
        overlay_->setGeometry(rect());
        // Raised each time, as a sibling added or raised since then would cover the hint.
        overlay_->raise();
        overlay_->show();
    } else {
        overlay_->hide();
    }
    Q_EMIT hoveringChanged(hovering);
}

void ReceiptDropTarget::dragEnterEvent(QDragEnterEvent* event) {
    if (!carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // The source may offer a move as well; answering with a copy tells it to keep its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setHovering(true);
}

void ReceiptDropTarget::dragMoveEvent(QDragMoveEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ReceiptDropTarget::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    setHovering(false);
}

void ReceiptDropTarget::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the overlay has to be hidden here too. It happens
    // before the callback, which therefore finds hovering already off.
    setHovering(false);
    QList<DroppedFile> files = droppedFilesOf(*event->mimeData());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The callback may be empty, and calling an empty std::function throws; a drop that yields no
    // files is not reported.
    if (onDrop_ && !files.isEmpty()) {
        onDrop_(std::move(files));
    }
}

void ReceiptDropTarget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    overlay_->setGeometry(rect());
}

}  // namespace tobrix::platform
