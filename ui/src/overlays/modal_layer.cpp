#include "ui/src/overlays/modal_layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/src/input/clickable.h"
#include "ui/src/theme/motion.h"

namespace tobrix::ui {

ModalLayer::ModalLayer(QWidget* context) : OverlayLayer(context), context_(context), progress_(this, 0) {
    // It holds the focus while nothing inside does, but is no tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    progress_.onFrame([this] {
        transitionChanged();
        if (closing_ && !progress_.isRunning() && progress_.value() <= 0) {
            hide();
            deleteLater();
        }
    });
}

ModalLayer::~ModalLayer() {
    // Gone without an answer (its window closed): the caller still hears.
    if (!closing_) {
        if (host() != nullptr) {
            host()->closePopup(this);
        }
        result_.complete(std::nullopt);
    }
}

void ModalLayer::open() {
    reduced_ = TobrixMotion::reduced();
    previousFocus_ = QApplication::focusWidget();
    auto* clickable = qobject_cast<Clickable*>(previousFocus_.data());
    previousRing_ = clickable != nullptr && clickable->focusRingVisible();
    host()->openPopup(this);
    setFocus(Qt::PopupFocusReason);
    progress_.animateTo(1, reduced_ ? 0 : inMs_, QEasingCurve::OutCubic);
}

void ModalLayer::finish(std::optional<std::any> value) {
    if (closing_) {
        return;
    }
    closing_ = true;
    host()->closePopup(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    clearFocus();
    if (previousFocus_ && previousFocus_->isVisible() && previousFocus_->isEnabled()) {
        // A control reached by the keyboard gets its ring back.
        previousFocus_->setFocus(previousRing_ ? Qt::ShortcutFocusReason : Qt::PopupFocusReason);
    }
    // The caller may open the next popup at once; this one is already out of the count and the focus.
    progress_.animateTo(0, reduced_ ? 0 : outMs_, QEasingCurve::InCubic);
    result_.complete(std::move(value));
}

void ModalLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(kBarrierAlpha * std::clamp(progress(), 0.0, 1.0))));
}

void ModalLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !closing_) {
        event->accept();
        backRequested();
        return;
    }
    OverlayLayer::keyPressEvent(event);
}

void ModalLayer::mousePressEvent(QMouseEvent* event) {
    barrierPressed_ = !surfaceRect().contains(event->position().toPoint());
    event->accept();
}

void ModalLayer::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = barrierPressed_ && !surfaceRect().contains(event->position().toPoint());
    barrierPressed_ = false;
    event->accept();
    if (tap && !closing_) {
        backRequested();
    }
}

}  // namespace tobrix::ui
