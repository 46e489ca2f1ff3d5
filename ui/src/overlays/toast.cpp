/*
 * Shows short messages as a pill near the bottom of a window, one at a time. Toast::show() finds
 * the window's controller, which stores the message, starts its timer and emits changed();
 * ToastHost answers by replacing the pill and its shadow. The pill reports entrance frames and
 * drag steps through moved(), and the host then recomputes the geometry of both widgets. Hover and
 * keyboard focus on the action pause the timer, while the timer, the action and a downward drag
 * all end in ToastController::dismiss(), which makes the host remove the pill.
 */
#include "ui/src/overlays/toast.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "core/src/util/clock.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/input/clickable.h"
#include "ui/src/overlays/overlay_host.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/scope.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"

namespace tobrix::ui {

namespace {

// The pill is one live node: a notification named by its text, so screen readers announce it when
// it shows. Its action stays a button of its own inside.
class ToastPillAccessible final : public QAccessibleWidget {
  public:
    explicit ToastPillAccessible(ToastPill* pill) : QAccessibleWidget(pill, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return static_cast<ToastPill*>(widget())->message().text;
        }
        return QAccessibleWidget::text(t);
    }
};

// Qt offers each object to the installed factories in turn; null leaves other objects to the next
// one.
QAccessibleInterface* toastPillFactory(const QString&, QObject* object) {
    if (auto* pill = qobject_cast<ToastPill*>(object)) {
        return new ToastPillAccessible(pill);
    }
    return nullptr;
}

// sizeFor() and textRect() must add up the same constants, or the text would wrap differently from
// how it was measured. Without the action they come to 16 + 20 + 10 + 8 + 8 = 62 px.
constexpr int kPadStart = 16;
constexpr int kPadEnd = 8;
constexpr int kPadV = 6;
constexpr int kIcon = 20;
constexpr int kIconGap = 10;
constexpr int kGap = 8;
constexpr int kMaxWidth = 560;
constexpr int kSide = 16;
constexpr int kAbove = 84;
constexpr int kActionMin = 44;

const QList<BoxShadow>& pillShadow() {
    static const QList<BoxShadow> shadow{
        BoxShadow{.color = QColor(0, 0, 0, 51), .offset = QPointF(0, 6), .blur = 16}};
    return shadow;
}

// `info` shares the final return with any value outside the enum.
QString kindIcon(ToastKind kind) {
    switch (kind) {
        case ToastKind::success:
            return QStringLiteral("check_circle");
        case ToastKind::error:
            return QStringLiteral("cancel");
        case ToastKind::info:
            break;
    }
    return QStringLiteral("info");
}

QColor kindColor(ToastKind kind, const TobrixTokens& t) {
    switch (kind) {
        case ToastKind::success:
            return t.positive;
        case ToastKind::error:
            return t.danger;
        case ToastKind::info:
            break;
    }
    return t.secondary;
}

// Used both to measure the text and to paint it; the two must stay the same for the pill to fit
// its text.
QFont textFont(const QWidget* w) {
    return TobrixTypeScale::of(w).body.withSize(14).withWeight(500).withLetterSpacing(0).font();
}

QFont actionFont(const QWidget* w) {
    return TobrixTypeScale::of(w).body.withSize(14).withWeight(600).withLetterSpacing(0).font();
}

// The shadow under the pill, on its own widget so the pill's input area is the capsule only.
class PillShadow : public QWidget {
  public:
    explicit PillShadow(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // The widget is the pill's rectangle grown by the shadow's extent on every side. paintEvent()
    // takes the same extent off again to find the pill, so both must compute it alike.
    void follow(const QRect& pill, qreal opacity) {
        const int e = static_cast<int>(std::ceil(shadowExtent(pillShadow())));
        setGeometry(pill.adjusted(-e, -e, e, e));
        opacity_ = opacity;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        const int e = static_cast<int>(std::ceil(shadowExtent(pillShadow())));
        const QRectF pill = QRectF(rect()).adjusted(e, e, -e, -e);
        paintOuterShadow(p, pill, pill.height() / 2, pillShadow());
    }

  private:
    qreal opacity_ = 1;
};

}  // namespace

ToastController::ToastController(core::TimerFactory& timers, QObject* parent)
    : QObject(parent), timers_(timers) {}

ToastController::ToastController(QObject* parent)
    : ToastController(core::QtTimerFactory::instance(), parent) {}

ToastController::~ToastController() = default;

// The counter goes up even for an identical message, which is how the host knows to build a fresh
// pill. The pause is cleared because it may be left over from the previous pill, and restart()
// starts no timer while paused.
void ToastController::show(ToastMessage message) {
    current_ = std::move(message);
    ++shown_;
    paused_ = false;
    restart();
    Q_EMIT changed();
}

// The timer is dropped first, even with nothing shown. Listeners hear changed() only if there was
// a message to remove.
void ToastController::dismiss() {
    timer_.reset();
    if (!current_) {
        return;
    }
    current_.reset();
    Q_EMIT changed();
}

// Resuming starts the full display time again, not what was left of it: a message paused one
// second before its end gets its whole time once more.
void ToastController::setPaused(bool paused) {
    if (paused == paused_) {
        return;
    }
    paused_ = paused;
    if (paused_) {
        timer_.reset();
    } else {
        restart();
    }
}

void ToastController::restart() {
    timer_.reset();
    if (current_ && !paused_) {
        timer_ = timers_.start(current_->displayMs(), [this] { dismiss(); });
    }
}

// The host listens before it calls rebuild(), and that call picks up a message the given
// controller may already be showing. A controller made here is owned by this host.
ToastHost::ToastHost(QWidget* window, ToastController* controller, QString dismissLabel)
    : QObject(window->window()), window_(window->window()), dismissLabel_(std::move(dismissLabel)) {
    setObjectName(QStringLiteral("toastHost"));
    controller_ = controller != nullptr ? controller : new ToastController(this);
    connect(controller_, &ToastController::changed, this, &ToastHost::rebuild);
    connect(OverlayHost::of(window_), &OverlayHost::windowResized, this, &ToastHost::place);
    rebuild();
}

// Both widgets are children of the window, not of this host, so they would otherwise outlive it.
ToastHost::~ToastHost() {
    delete pill_;
    delete shadow_;
}

// Brings the widgets in line with the controller. The show count stored on the pill tells whether
// it belongs to the current message; if it does, nothing is rebuilt.
void ToastHost::rebuild() {
    const std::optional<ToastMessage>& current = controller_ ? controller_->current() : std::nullopt;
    const int shown = controller_ ? controller_->showCount() : 0;
    // Every show gives a fresh pill, even for the same text; a dismissed one goes at once.
    if (pill_ && (!current || pill_->property("showCount").toInt() != shown)) {
        // The pill may be handling the very event that dismissed it.
        pill_->hide();
        pill_->deleteLater();
        pill_ = nullptr;
        if (shadow_) {
            shadow_->hide();
            shadow_->deleteLater();
            shadow_ = nullptr;
        }
    }
    if (!current || pill_) {
        return;
    }
    auto* shadow = new PillShadow(window_);
    shadow_ = shadow;
    pill_ = new ToastPill(controller_, *current, window_);
    pill_->setProperty("showCount", shown);
    pill_->setObjectName(QStringLiteral("toastPill"));
    OverlayHost* overlays = OverlayHost::of(window_);
    // Top layers are raised in the order they were added, so the shadow has to go first to lie
    // under the pill.
    overlays->addTopLayer(shadow_);
    overlays->addTopLayer(pill_);
    connect(pill_, &ToastPill::moved, this, &ToastHost::place);
    // Placed by hand before showing, since a moved() sent from the pill's constructor had no
    // listener yet.
    place();
    shadow_->show();
    pill_->show();
    QAccessibleEvent announce(pill_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announce);
}

// The pill starts 24 px below its rest and rises as the entrance runs. Halfway in, with a 10 px
// drag, it sits 12 + 10 = 22 px low, and the shadow has half its opacity.
void ToastHost::place() {
    if (!pill_) {
        return;
    }
    const QRect rest = pill_->restingRect(window_->size());
    const double v = std::clamp(pill_->entrance(), 0.0, 1.0);
    const int dy = static_cast<int>(std::lround((1 - v) * 24 + pill_->dragOffset()));
    const QRect r = rest.translated(0, dy);
    pill_->setGeometry(r);
    if (auto* shadow = static_cast<PillShadow*>(shadow_.data())) {
        shadow->follow(r, v);
    }
}

// Climbs the parents and asks the window of each widget on the way, so a dialog without a toast
// host of its own uses the one of the window it belongs to. Null when none is found, and show()
// then displays nothing.
ToastController* Toast::of(const QObject* place) {
    for (const QObject* o = place; o != nullptr; o = o->parent()) {
        if (const auto* w = qobject_cast<const QWidget*>(o)) {
            if (auto* host = w->window()->findChild<ToastHost*>(QString(), Qt::FindDirectChildrenOnly)) {
                return host->controller();
            }
        }
    }
    return nullptr;
}

void Toast::show(const QWidget* place, const QString& text, ToastKind kind, const QString& actionLabel,
                 std::function<void()> onAction) {
    if (kind != ToastKind::info) {
        HapticsScope::play(place);
    }
    if (ToastController* controller = of(place)) {
        controller->show(ToastMessage{
            .text = text, .kind = kind, .actionLabel = actionLabel, .onAction = std::move(onAction)});
    }
}

ToastPill::ToastPill(ToastController* controller, const ToastMessage& message, QWidget* parent)
    : QWidget(parent), controller_(controller), message_(message), entrance_(this, 0) {
    static const bool installed = [] {
        QAccessible::installFactory(toastPillFactory);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(message_.text);
    setMouseTracking(true);
    if (!message_.actionLabel.isEmpty()) {
        action_ = new Clickable(this);
        action_->setObjectName(QStringLiteral("toastAction"));
        action_->setAccessibleName(message_.actionLabel);
        action_->setRingRadius(12);
        action_->onTap = [this] {
            // The callback may destroy the pill and this lambda with it, so both the function and
            // the controller pointer are held in locals while it runs.
            const std::function<void()> run = message_.onAction;
            QPointer<ToastController> controller = controller_;
            if (run) {
                run();
            }
            if (controller) {
                controller->dismiss();
            }
        };
        action_->onFocusHighlight = [this](bool on) {
            if (controller_) {
                controller_->setPaused(on);
            }
        };
        action_->refresh();
    }
    entrance_.onFrame([this] {
        update();
        Q_EMIT moved();
    });
    entrance_.animateTo(1, TobrixMotion::duration(kEntranceMs), QEasingCurve::OutCubic);
}

// A label 20 px wide would give 36 and is widened to 44; one of 50 px gives 66. Zero means there
// is no action.
int ToastPill::actionWidth() const {
    if (message_.actionLabel.isEmpty()) {
        return 0;
    }
    const QFontMetricsF fm(actionFont(this));
    return std::max(kActionMin, static_cast<int>(std::ceil(fm.horizontalAdvance(message_.actionLabel))) + 16);
}

// The text gets what the fixed parts leave. With a 66 px action and a limit of 560, that is 560 -
// 128 = 432 px; a 500 px text wraps there and the pill grows in height. A row with an action is at
// least 44 px high, which makes the pill at least 56.
QSize ToastPill::sizeFor(int maxWidth) const {
    const int action = actionWidth();
    const int fixed = kPadStart + kIcon + kIconGap + kGap + action + kPadEnd;
    const QFontMetricsF fm(textFont(this));
    const qreal textMax = std::max(0, maxWidth - fixed);
    const qreal natural = fm.horizontalAdvance(message_.text);
    const qreal textW = std::min(std::ceil(natural), textMax);
    const QRectF bound =
        fm.boundingRect(QRectF(0, 0, std::max<qreal>(textW, 1), 100000), Qt::TextWordWrap, message_.text);
    const int textH = static_cast<int>(std::ceil(bound.height()));
    const int rowH = std::max({kIcon, textH, action > 0 ? kActionMin : 0});
    return {fixed + static_cast<int>(textW), kPadV * 2 + rowH};
}

// The bottom edge stays 84 px above the window's, so a taller pill grows upwards. The width is
// capped again because in a very narrow window the fixed parts alone can exceed the limit given to
// sizeFor().
QRect ToastPill::restingRect(QSize window) const {
    const int strip = std::max(0, window.width() - 2 * kSide);
    const QSize s = sizeFor(std::min(kMaxWidth, strip));
    const int w = std::min(s.width(), std::min(kMaxWidth, strip));
    const int x = (window.width() - w) / 2;
    const int y = window.height() - kAbove - s.height();
    return {x, y, w, s.height()};
}

// Left-to-right coordinates; paintEvent() mirrors them when needed.
QRectF ToastPill::textRect(QSizeF size) const {
    const int action = actionWidth();
    const qreal x = kPadStart + kIcon + kIconGap;
    const qreal w = size.width() - x - kGap - action - kPadEnd;
    return {x, qreal(kPadV), std::max<qreal>(0, w), size.height() - 2 * kPadV};
}

void ToastPill::resizeEvent(QResizeEvent*) {
    if (action_ != nullptr) {
        const int w = actionWidth();
        int x = width() - kPadEnd - w;
        if (isRightToLeft()) {
            x = kPadEnd;
        }
        action_->setGeometry(x, (height() - kActionMin) / 2, w, kActionMin);
    }
}

void ToastPill::paintEvent(QPaintEvent*) {
    const TobrixTokens& t = TobrixTokens::of(this);
    const double v = std::clamp(entrance_.value(), 0.0, 1.0);
    const bool rtl = isRightToLeft();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(v);
    const QPointF centre = QRectF(rect()).center();
    // Only the painting is scaled, from 0.96 up to 1; the widget and its action keep their full
    // geometry.
    const qreal scale = 0.96 + 0.04 * v;
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    // The half pixel inset keeps the 1 px outline inside the widget.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(t.surface);
    p.setPen(QPen(PlatformAppearance::instance().highContrast() ? t.borderStrong : t.hairline, 1));
    p.drawRoundedRect(body, body.height() / 2, body.height() / 2);
    // In a 300 px pill the icon at 16 to 36 moves to 264 to 284. The action's rectangle is not
    // passed through here, as resizeEvent() has already put it on the correct side.
    const auto mirror = [&](QRectF r) {
        if (rtl) {
            r.moveLeft(width() - r.right());
        }
        return r;
    };
    const QRectF icon = mirror(QRectF(kPadStart, (height() - kIcon) / 2.0, kIcon, kIcon));
    paintIcon(p, kindIcon(message_.kind), icon, kindColor(message_.kind, t), layoutDirection());
    p.setFont(textFont(this));
    p.setPen(t.text);
    QTextOption option(Qt::AlignLeading | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(layoutDirection());
    p.drawText(mirror(textRect(size())), message_.text, option);
    if (action_ != nullptr) {
        p.setFont(actionFont(this));
        p.setPen(t.accentStrong);
        p.drawText(QRectF(action_->geometry()), Qt::AlignCenter | Qt::TextSingleLine, message_.actionLabel);
    }
}

// The pill follows the pointer down by at most 200 px and never rises above its rest.
void ToastPill::dragBy(qreal dy) {
    drag_ = std::clamp(drag_ + dy, qreal(0), qreal(200));
    Q_EMIT moved();
}

// More than 24 px of travel or a downward speed above 300 px/s dismisses; anything less puts the
// pill back at its rest.
void ToastPill::dragEnd(qreal velocity) {
    if (drag_ > 24 || velocity > 300) {
        if (controller_) {
            controller_->dismiss();
        }
        return;
    }
    drag_ = 0;
    Q_EMIT moved();
}

void ToastPill::mousePressEvent(QMouseEvent* event) {
    dragging_ = event->button() == Qt::LeftButton;
    // Global coordinates are needed because the pill moves under the pointer during the drag,
    // which would distort local ones.
    lastY_ = event->globalPosition().y();
    lastT_ = static_cast<qint64>(event->timestamp());
    velocity_ = 0;
    event->accept();
}

void ToastPill::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        return;
    }
    const qreal y = event->globalPosition().y();
    const qint64 now = static_cast<qint64>(event->timestamp());
    // Two events with the same timestamp keep the earlier speed instead of dividing by zero. A
    // step of 12 px in 16 ms gives 750 px/s.
    if (now > lastT_) {
        velocity_ = (y - lastY_) * 1000.0 / static_cast<qreal>(now - lastT_);
    }
    event->accept();
    const qreal dy = y - lastY_;
    lastY_ = y;
    lastT_ = now;
    dragBy(dy);
}

void ToastPill::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    event->accept();
    dragEnd(velocity_);
}

// Holds the message while the pointer is over it; leaving starts the display time anew.
void ToastPill::enterEvent(QEnterEvent*) {
    if (controller_) {
        controller_->setPaused(true);
    }
}

void ToastPill::leaveEvent(QEvent*) {
    if (controller_) {
        controller_->setPaused(false);
    }
}

}  // namespace tobrix::ui
