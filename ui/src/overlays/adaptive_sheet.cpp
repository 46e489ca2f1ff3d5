/*
 * Shows content in a modal layer as a card that is a bottom sheet or a centred dialog, depending
 * on the layer's width. The constructor builds header, scrolled body and optional footer once;
 * place() then works out the card's geometry from the opening progress, the drag position and the
 * rests, and runs again on each of their changes. Mouse drags and touchpad overscroll both feed
 * dragBy() and dragEnd(). The close button, back and a downward release go through requestClose(),
 * which may ask about unsaved changes, while closeNow() skips that question.
 */
#include "ui/src/overlays/adaptive_sheet.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/src/util/async.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/overlay_scroll_bar.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {

namespace {

constexpr qreal kRadius = 28;
constexpr int kDialogMaxWidth = 560;
constexpr qreal kDialogStartScale = 0.97;
constexpr int kPosMs = 220;

QColor edgeColor(const QWidget* w) {
    const TobrixTokens& t = TobrixTokens::of(w);
    return PlatformAppearance::instance().highContrast() ? t.borderStrong : t.hairline;
}

// The sheet's card: rounded top corners as a bottom sheet, all four as a dialog.
class SheetSurface : public QWidget {
  public:
    explicit SheetSurface(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("adaptive-sheet"));
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setDialog(bool dialog) {
        dialog_ = dialog;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixel centres the 1 px outline on the pixel grid. As a bottom sheet the shape
        // runs 28 px past the widget's lower edge, so its bottom corners are cut off and the sides
        // meet the edge straight.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, dialog_ ? -0.5 : kRadius);
        QPainterPath shape;
        shape.addRoundedRect(r, kRadius, kRadius);
        p.fillPath(shape, TobrixTokens::of(this).surface);
        p.setPen(QPen(edgeColor(this), 1));
        if (dialog_) {
            p.drawPath(shape);
        } else {
            // A hairline along the rounded top edge only.
            p.setClipRect(QRectF(0, 0, width(), kRadius));
            p.drawPath(shape);
        }
    }

  private:
    bool dialog_ = false;
};

// The drag handle of the bottom sheet.
class Grabber : public QWidget {
  public:
    explicit Grabber(QWidget* parent) : QWidget(parent) {
        setFixedHeight(4);
        // Presses on the handle fall through to the widgets below it, so they can reach the layer
        // and start a drag.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TobrixTokens::of(this).borderStrong);
        p.drawRoundedRect(QRectF((width() - 32) / 2.0, 0, 32, 4), 2, 2);
    }
};

// The footer's frame: a hairline above, padded.
class FooterFrame : public QWidget {
  public:
    explicit FooterFrame(QWidget* parent) : QWidget(parent) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(16, 12, 16, 12);
        setObjectName(QStringLiteral("sheetFooter"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 1), TobrixTokens::of(this).hairline);
    }
};

// The height a part needs at the given width, 0 when it is null or hidden. The layout is asked
// first, since wrapped text gets taller as the width shrinks and a plain size hint would not show
// that.
int heightFor(QWidget* w, int width) {
    if (w == nullptr || w->isHidden()) {
        return 0;
    }
    if (QLayout* l = w->layout(); l != nullptr && l->hasHeightForWidth()) {
        return l->totalHeightForWidth(width);
    }
    if (w->hasHeightForWidth()) {
        return w->heightForWidth(width);
    }
    return w->sizeHint().height();
}

ConfirmOptions discardQuestion(QWidget* place) {
    return ConfirmOptions{.title = uiText(place, QStringLiteral("common.discardTitle")),
                          .message = uiText(place, QStringLiteral("common.discardBody")),
                          .confirmLabel = uiText(place, QStringLiteral("common.discard")),
                          .cancelLabel = uiText(place, QStringLiteral("common.keepEditing")),
                          .destructive = true};
}

}  // namespace

AdaptiveSheet::AdaptiveSheet(QWidget* context, const SheetBuilder& builder, SheetOptions options)
    : ModalLayer(context), options_(std::move(options)), pos_(this, 0) {
    setObjectName(QStringLiteral("adaptiveSheetLayer"));
    // Each frame of a running position animation lays the sheet out again.
    pos_.onFrame([this] { place(); });
    submit_ = new FormSubmitController(this);
    new FormSubmitScope(submit_, this);

    surface_ = new SheetSurface(this);
    auto* column = new QVBoxLayout(surface_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(surface_);
    header_->setObjectName(QStringLiteral("sheetHeader"));
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setSpacing(12);
    grabber_ = new Grabber(header_);
    headerColumn->addWidget(grabber_);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    const TextStyle titleStyle =
        TobrixTypeScale::of(context).title2.withSize(20).withWeight(800).withLineHeight(25);
    title_ = new UserText(options_.title, titleStyle, header_);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    title_->setHeading(true);
    title_->setMaxLines(0);
    title_->setWordWrap(true);
    title_->setAccessibleName(options_.title);
    title_->setVisible(!options_.title.isEmpty());
    titleRow->addWidget(title_, 1, Qt::AlignVCenter);
    // Goes the same way as back, so unsaved changes are asked about before the sheet closes.
    close_ = new TapTarget(
        QString(), new IconGlyph(QStringLiteral("close"), 22, &TokenColors::textSecondary),
        [this] { backRequested(); }, header_);
    close_->setObjectName(QStringLiteral("sheetClose"));
    titleRow->addWidget(close_, 0, Qt::AlignTop);
    headerColumn->addLayout(titleRow);
    column->addWidget(header_);

    scroll_ = new QScrollArea(surface_);
    scroll_->setObjectName(QStringLiteral("sheetScroll"));
    // Not a tab stop of its own: the controls inside are.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    OverlayScrollBar::attach(scroll_);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    // Made without a parent: setWidget() below adopts it, and from then on the parent chain of
    // anything built in it leads up to this layer.
    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setSpacing(0);
    scroll_->setWidget(body_);
    // The scroll area fills the widget it is given; the sheet's surface shows through instead.
    body_->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    // The content is made inside the sheet, so it finds the sheet's scopes while it is built.
    content_ = builder ? builder(body_) : nullptr;
    if (content_ != nullptr) {
        bodyLayout_->addWidget(content_);
    }
    // Takes up the spare height, so content shorter than the viewport stays at the top.
    bodyLayout_->addStretch();
    if (options_.footer) {
        auto* frame = new FooterFrame(surface_);
        footer_ = options_.footer(frame);
        if (footer_ != nullptr) {
            frame->layout()->addWidget(footer_);
        }
        column->addWidget(frame);
    }
    setAccessibleName(options_.semanticLabel.isEmpty() ? options_.title : options_.semanticLabel);
    // The content may grow or shrink while the sheet is open (an error appears): size again.
    body_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    retranslate();
    applyMode();
}

bool AdaptiveSheet::eventFilter(QObject* watched, QEvent* event) {
    // Queued, so the card is resized after the current layout event has been handled and not in
    // the middle of it.
    if (watched == body_ && event->type() == QEvent::LayoutRequest) {
        QMetaObject::invokeMethod(this, &AdaptiveSheet::place, Qt::QueuedConnection);
    }
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel && !dialog_ && !isClosing() &&
        handOverscroll(*static_cast<QWheelEvent*>(event))) {
        return true;
    }
    // At the half rest the content does not scroll: the wheel raises the sheet to full first, as a
    // drag would, and then scrolls it.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel && !dialog_ &&
        options_.size == SheetSize::detents && !isClosing()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // A negative delta scrolls towards the end of the content. Notches are swallowed until the
        // sheet is within 1 px of its full rest; after that they reach the content.
        if (wheel->angleDelta().y() < 0 && (!settled_ || position() < rests_.full - 1)) {
            // During the opening the position has not been set yet, so the animation must be given
            // the half rest to start from.
            if (!settled_) {
                settled_ = true;
                pos_.jumpTo(rests_.half);
            }
            animatePosTo(rests_.full);
            return true;
        }
    }
    return ModalLayer::eventFilter(watched, event);
}

namespace {

bool isTextEntry(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QTextEdit*>(w) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// The first field a person would type into, in tab order.
QWidget* firstField(QWidget* layer, QWidget* content) {
    if (content == nullptr) {
        return nullptr;
    }
    QWidget* w = content;
    // The focus chain is a ring, so coming back to the content means that no field was found; the
    // guard bounds the walk in case it never does. Visibility is tested relative to the layer,
    // which also works before the layer itself is on screen.
    for (int guard = 0; guard < 100000; ++guard) {
        w = w->nextInFocusChain();
        if (w == nullptr || w == content) {
            return nullptr;
        }
        if (content->isAncestorOf(w) && isTextEntry(w) && w->isVisibleTo(layer) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) != 0 && w->focusProxy() == nullptr) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

void AdaptiveSheet::focusFirstField() {
    const QWidget* focused = QApplication::focusWidget();
    // Focus already inside the sheet is left alone, so the later queued call cannot take it away
    // from a field chosen in the meantime. Focus on the layer itself does not count as such a
    // choice.
    if (isClosing() || (focused != nullptr && focused != this && isAncestorOf(focused))) {
        return;
    }
    if (QWidget* field = firstField(this, content_)) {
        field->setFocus(Qt::PopupFocusReason);
    }
}

AdaptiveSheet* openAdaptiveSheet(QWidget* context, const SheetBuilder& builder, SheetOptions options) {
    auto* sheet = new AdaptiveSheet(context, builder, std::move(options));
    // The order matters: the sheet is opened and laid out before a field is focused. The queued
    // call is bound to the sheet and is dropped if the sheet is destroyed first.
    sheet->open();
    sheet->place();
    // Typing goes to the first field at once; content that shows its fields a moment later gets
    // the focus then.
    sheet->focusFirstField();
    QMetaObject::invokeMethod(sheet, &AdaptiveSheet::focusFirstField, Qt::QueuedConnection);
    return sheet;
}

void AdaptiveSheet::retranslate() {
    const QString label = uiText(this, QStringLiteral("common.close"));
    close_->setAccessibleName(label);
    close_->setTooltip(label);
}

// Switches the parts that differ between the two forms: corners, drag handle, close button and
// margins. It leaves the geometry to place(), which calls it whenever the width crosses the limit
// between the forms.
void AdaptiveSheet::applyMode() {
    dialog_ = sheetIsDialog(width());
    static_cast<SheetSurface*>(surface_)->setDialog(dialog_);
    grabber_->setVisible(!dialog_);
    close_->setVisible(dialog_);
    auto* headerColumn = static_cast<QVBoxLayout*>(header_->layout());
    if (dialog_) {
        rtl::setLogicalMargins(headerColumn, 20, 12, 8, 4);
        header_->setVisible(true);
        title_->setVisible(!options_.title.isEmpty());
        bodyLayout_->setContentsMargins(20, 4, 20, 20);
    } else {
        rtl::setLogicalMargins(headerColumn, 16, 8, 16, 8);
        title_->setVisible(!options_.title.isEmpty());
        bodyLayout_->setContentsMargins(16, 4, 16, 16);
    }
}

// The height at which nothing needs to scroll; callers cap it to the room there is. The footer is
// measured through its frame, so the frame's padding of 12 px above and below is counted.
int AdaptiveSheet::naturalHeight(int width) const {
    int h = heightFor(header_, width);
    h += heightFor(body_, width);
    if (footer_ != nullptr) {
        h += heightFor(footer_->parentWidget(), width);
    }
    return h;
}

void AdaptiveSheet::place() {
    if (surface_ == nullptr) {
        return;
    }
    const bool dialog = sheetIsDialog(width());
    if (dialog != dialog_) {
        applyMode();
    }
    const qreal W = width();
    const qreal H = height();
    const double t = std::clamp(progress(), 0.0, 1.0);
    // The rests depend on the layer's height, so they are refreshed here; dragging, snapping and
    // the wheel all use the values of the latest call.
    rests_ = sheetRests(H, 0, 0, options_.size);
    QRect r;
    if (dialog_) {
        // Leaves 24 px free on each side until the layer is 608 px wide; from there on the card
        // stays at 560.
        const int w = static_cast<int>(std::min<qreal>(kDialogMaxWidth, W - 48));
        // The smaller of 92 % of the height and the height less 16 px above and below: 800 gives
        // 736, while 300 gives 268.
        const int maxH = static_cast<int>(std::min(0.92 * H, H - 32));
        const int h = std::min(naturalHeight(w), maxH);
        r = QRect(static_cast<int>((W - w) / 2), static_cast<int>(16 + (H - 32 - h) / 2), w, h);
        // The card grows from 97 % to its size about its centre while it fades in.
        if (t < 1) {
            const qreal scale = kDialogStartScale + (1 - kDialogStartScale) * t;
            const QSizeF scaled(w * scale, h * scale);
            const QPointF centre = QRectF(r).center();
            r = QRectF(centre - QPointF(scaled.width() / 2, scaled.height() / 2), scaled).toRect();
        }
        // The card fades in; the effect is dropped once it is in.
        if (t < 1) {
            // One effect is reused from frame to frame; the surface owns it, and setting null
            // later deletes it.
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(surface_->graphicsEffect());
            if (fade == nullptr) {
                fade = new QGraphicsOpacityEffect(surface_);
                surface_->setGraphicsEffect(fade);
            }
            fade->setOpacity(t);
        } else if (surface_->graphicsEffect() != nullptr) {
            surface_->setGraphicsEffect(nullptr);
        }
    } else if (options_.size == SheetSize::content) {
        const int h = std::min(naturalHeight(static_cast<int>(W)), static_cast<int>(rests_.full));
        // For this size the position is the distance dragged down from rest. With a layer of 800
        // and a card of 300, a quarter of the way in gives 500 + 225 = 725; fully open it rests at
        // 500, and a drag of 40 puts it at 540.
        const qreal y = H - h + position() + (1 - t) * h;
        r = QRect(0, static_cast<int>(std::lround(y)), static_cast<int>(W), h);
    } else {
        // For detents the position is a height, so a larger value means a higher sheet. Until it
        // is settled the sheet slides in at its half rest, whatever the position holds.
        const qreal wanted = settled_ ? position() : rests_.half;
        const DetentsPlacement placement = detentsPlacement(wanted, rests_);
        const int h = static_cast<int>(std::lround(placement.height));
        const qreal y = H - h + placement.drop + (1 - t) * h;
        r = QRect(0, static_cast<int>(std::lround(y)), static_cast<int>(W), h);
        scroll_->verticalScrollBar()->setEnabled(placement.scrollable);
    }
    surface_->setGeometry(r);
    // The layer paints the dialog's shadow around the surface, so it has to repaint when the
    // surface moves.
    update();
}

void AdaptiveSheet::transitionChanged() {
    // Once the opening is complete, place() changes from the half rest to the position. Setting
    // the position to that same rest keeps the sheet from jumping at the handover.
    if (!settled_ && options_.size == SheetSize::detents && progress() >= 1) {
        settled_ = true;
        pos_.jumpTo(rests_.half);
    }
    place();
}

QRect AdaptiveSheet::surfaceRect() const {
    return surface_->geometry();
}

void AdaptiveSheet::paintEvent(QPaintEvent* event) {
    ModalLayer::paintEvent(event);
    // Drawn by the layer because the surface cannot paint outside its own rectangle; the surface,
    // being a child, is then painted over it.
    if (dialog_) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(std::clamp(progress(), 0.0, 1.0));
        paintOuterShadow(p, QRectF(surface_->geometry()), kRadius,
                         {BoxShadow{.color = QColor(0, 0, 0, 51), .offset = QPointF(0, 12), .blur = 32}});
    }
}

void AdaptiveSheet::backRequested() {
    core::spawn(requestClose(), QStringLiteral("AdaptiveSheet close request"));
}

QCoro::Task<bool> AdaptiveSheet::requestClose() {
    // Only one question is shown at a time: further requests return false while it is open or the
    // sheet is closing.
    if (confirming_ || isClosing()) {
        co_return false;
    }
    // The sheet may be destroyed while the question is open or inside onDiscarded, so no member
    // may be touched after either of them before this pointer is checked.
    QPointer<AdaptiveSheet> self(this);
    if (options_.isDirty && options_.isDirty()) {
        confirming_ = true;
        const ConfirmOptions question = discardQuestion(this);
        const bool discard = co_await showConfirmDialog(this, question);
        if (!self) {
            co_return false;
        }
        confirming_ = false;
        if (!discard) {
            // A downward release asks to close without moving the sheet back, so a sheet that is
            // kept still has to return to its rest.
            snapBack();
            co_return false;
        }
        if (options_.onDiscarded) {
            options_.onDiscarded();
        }
        if (!self) {
            co_return false;
        }
    }
    closeNow(std::nullopt);
    co_return true;
}

void AdaptiveSheet::closeNow(std::optional<std::any> value) {
    // Does nothing unless this sheet is the topmost popup, so it cannot be closed from beneath
    // another one; the value is then dropped.
    if (isClosing() || host()->topPopup() != this) {
        return;
    }
    finish(std::move(value));
}

void AdaptiveSheet::animatePosTo(qreal target) {
    // With reduced motion the duration is 0.
    pos_.animateTo(target, reducedMotion() ? 0 : kPosMs, QEasingCurve::OutCubic);
}

void AdaptiveSheet::snapBack() {
    if (options_.size == SheetSize::detents) {
        animatePosTo(sheetRestFor(position(), rests_));
    } else {
        animatePosTo(0);
    }
}

void AdaptiveSheet::dragBy(qreal delta) {
    // A drag may begin before the opening has ended; it takes over from the half rest, where the
    // sheet is being shown.
    if (options_.size == SheetSize::detents && !settled_) {
        settled_ = true;
        pos_.jumpTo(rests_.half);
    }
    pos_.jumpTo(sheetDragged(position(), delta, options_.size, rests_));
}

// Velocity is in pixels per second, positive downwards. A release that closes only requests it, so
// the sheet may stay if its changes are kept.
void AdaptiveSheet::dragEnd(qreal velocity) {
    const SheetRelease release = options_.size == SheetSize::detents
                                     ? detentsSheetRelease(position(), velocity, rests_)
                                     : contentSheetRelease(position(), velocity);
    if (release.close) {
        backRequested();
    } else {
        animatePosTo(release.rest);
    }
}

// Lets a touchpad drag that pulls down at the top of the content move the sheet instead. Returns
// true when the event was used for that, so the content does not see it as well.
bool AdaptiveSheet::handOverscroll(const QWheelEvent& wheel) {
    // Only a drag on the touchpad has phases; a mouse wheel's notches are no drag.
    const Qt::ScrollPhase phase = wheel.phase();
    if (phase == Qt::ScrollEnd) {
        if (!handingOn_) {
            return false;
        }
        handingOn_ = false;
        // No release is needed when the sheet stands at its top rest or an animation is already
        // moving it. The two tests differ because the position grows upwards for detents and
        // downwards for content size.
        const bool atRest =
            options_.size == SheetSize::detents ? position() >= rests_.full - 1 : position() <= 0;
        if (!atRest && !pos_.isRunning()) {
            dragEnd(velocity_);
        }
        return true;
    }
    if (phase != Qt::ScrollBegin && phase != Qt::ScrollUpdate) {
        return false;
    }
    // Without pixel deltas the angle stands in, in eighths of a degree: 120 gives 15.
    const qreal pulled = !wheel.pixelDelta().isNull() ? wheel.pixelDelta().y() : wheel.angleDelta().y() / 8.0;
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // Scrolling down, or content not yet at its top, goes on as usual. handingOn_ keeps its value,
    // so a pull begun earlier is still released when the gesture ends.
    if (pulled <= 0 || bar->value() > bar->minimum()) {
        return false;
    }
    const qint64 t = static_cast<qint64>(wheel.timestamp());
    // The first pull has no earlier time to compare with, so it counts as 0. Later ones give a
    // speed, such as 12 px in 16 ms for 750 px/s; an equal timestamp keeps the last speed and
    // avoids dividing by zero.
    if (!handingOn_) {
        handingOn_ = true;
        velocity_ = 0;
    } else if (t > lastT_) {
        velocity_ = pulled * 1000.0 / static_cast<qreal>(t - lastT_);
    }
    lastT_ = t;
    dragBy(pulled);
    return true;
}

void AdaptiveSheet::mousePressEvent(QMouseEvent* event) {
    // Only a left press on the bottom sheet's card starts a drag; other presses are left to the
    // modal layer. Clearing the velocity makes a press without movement end as a release at rest.
    if (!dialog_ && !isClosing() && event->button() == Qt::LeftButton &&
        surface_->geometry().contains(event->position().toPoint())) {
        dragging_ = true;
        lastY_ = event->globalPosition().y();
        lastT_ = static_cast<qint64>(event->timestamp());
        velocity_ = 0;
        event->accept();
        return;
    }
    ModalLayer::mousePressEvent(event);
}

void AdaptiveSheet::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        ModalLayer::mouseMoveEvent(event);
        return;
    }
    const qreal y = event->globalPosition().y();
    const qint64 t = static_cast<qint64>(event->timestamp());
    if (t > lastT_) {
        velocity_ = (y - lastY_) * 1000.0 / static_cast<qreal>(t - lastT_);
    }
    // The step is taken from the previous point, so lastY_ and lastT_ may change only after the
    // speed and the drag have used them.
    dragBy(y - lastY_);
    lastY_ = y;
    lastT_ = t;
    event->accept();
}

void AdaptiveSheet::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) {
        ModalLayer::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the release is handled, because that may open the discard question and no
    // later move may go on dragging.
    dragging_ = false;
    event->accept();
    dragEnd(velocity_);
}

AdaptiveSheet* AdaptiveSheetScope::maybeOf(const QObject* place) {
    // The walk starts at the place itself, so a sheet finds itself, and with nested sheets the
    // innermost one wins.
    for (const QObject* o = place; o != nullptr; o = o->parent()) {
        if (auto* sheet = qobject_cast<AdaptiveSheet*>(const_cast<QObject*>(o))) {
            return sheet;
        }
    }
    return nullptr;
}

void AdaptiveSheetScope::closeWith(const QObject* place, std::optional<std::any> value) {
    // Closes without asking about unsaved changes; outside a sheet it does nothing.
    if (AdaptiveSheet* sheet = maybeOf(place)) {
        sheet->closeNow(std::move(value));
    }
}

}  // namespace tobrix::ui
