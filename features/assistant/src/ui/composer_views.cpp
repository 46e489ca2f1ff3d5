/*
 * Paints the voice pieces of the message bar and turns presses on the microphone into calls on the
 * composer. Touch and mouse input are both reduced to a MicPointer and passed to the composer, so
 * nothing here decides when a held take locks, sends or cancels. State comes in through plain
 * setters for phase, holding, offset, time and level, which keep or animate a value for the next
 * paint. During a hold the microphone paints nothing and the stage, a child of a larger host,
 * draws the enlarged disc from its mapped position, so both have to be switched together.
 */
#include "features/assistant/src/ui/composer_views.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTouchEvent>

#include "core/src/util/async.h"
#include "features/assistant/src/state/composer_state.h"
#include "features/assistant/src/state/view_rules.h"
#include "features/assistant/src/ui/composer.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::assistant {

namespace {

constexpr double kBarGrow = 1.9;
constexpr int kBarGrowMs = 220;
// Equals the growth of the radius, 44 / 2 * (1.9 - 1) = 19.8, so the disc's lower edge and its
// edge away from the reading start stay where they were at rest. Changing kBarGrow or kBarBox
// means changing this too.
constexpr double kBarShift = 19.8;
constexpr double kBarHaloOpacity = 0.3;
constexpr double kBarHaloPulse = 0.12;
constexpr double kBarHaloScale = 1.2;
constexpr int kBarPulseMs = 600;
// Measured up from the microphone's bottom edge. The grown disc reaches 2 * 22 * 1.9 = 83.6 above
// that edge, which leaves 20 clear below the pill.
constexpr double kBarLockPillBottom = 103.6;
constexpr int kBarLockPillWidth = 36;
constexpr int kBarLockPillHeight = 64;
constexpr int kBarLockIcon = 18;
constexpr int kBarRing = 2;
constexpr int kBarDot = 10;
constexpr int kBarBlinkMs = 500;
constexpr double kBarBlinkDepth = 0.85;
constexpr int kBarMeterBar = 5;
constexpr int kBarMeterGap = 4;
constexpr int kBarMeterMs = 120;
constexpr double kBarMeterHeight = 38;
constexpr int kBarChevron = 18;
// One weight for each bar. The meter's fixed width and its paint loop both count five bars by
// hand, so the three have to change together.
const double kBarMeterWeights[] = {0.35, 0.7, 1.0, 0.7, 0.35};

// The recording dot, blinking unless motion is reduced.
class BlinkDot : public QWidget {
  public:
    explicit BlinkDot(QWidget* parent) : QWidget(parent), blink_(this, 0) {
        setFixedSize(kBarDot, kBarDot);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    // The loop starts at show time, so a change of the motion setting is picked up the next time
    // the dot appears. Without loops the value stays at 0 and the dot is solid.
    void showEvent(QShowEvent*) override {
        if (ui::TobrixMotion::loopsAllowed()) {
            blink_.loop(0, 1, kBarBlinkMs, true, QEasingCurve::Linear);
        }
    }
    void hideEvent(QHideEvent*) override { blink_.jumpTo(0); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Opaque at 0 and 1 - 0.85 = 0.15 at the far end, so the dot dims without vanishing.
        p.setOpacity(1 - kBarBlinkDepth * blink_.value());
        p.setBrush(ui::TobrixTokens::of(this).danger);
        p.drawEllipse(QRectF(rect()));
    }

  private:
    ui::AnimatedValue blink_;
};

// The mouse has id 0 and touch points are numbered from 1 in MicSlot::event(), so the composer can
// tell them apart. Qt gives the timestamp in milliseconds and MicPointer carries microseconds.
MicPointer mousePointer(const QMouseEvent* event) {
    MicPointer pointer;
    // A mouse press synthesised from a touch screen counts as a touch.
    pointer.mouse = event->source() == Qt::MouseEventNotSynthesized &&
                    event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
    pointer.id = 0;
    pointer.global = event->globalPosition();
    pointer.stampUs = static_cast<qint64>(event->timestamp()) * 1000;
    return pointer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Stage

MicStage::MicStage(MicSlot* mic, QWidget* host) : QWidget(host), mic_(mic), grow_(this, 0), pulse_(this, 0) {
    setObjectName(QStringLiteral("assistant-mic-stage"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    grow_.onFrame([this] { update(); });
    host->installEventFilter(this);
    hide();
}

bool MicStage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The base class returns false here, so the host still gets its own resize event.
    return QWidget::eventFilter(watched, event);
}

// Repeated calls with the same value do nothing, so a running growth is not started again.
// Starting is animated, while ending drops both values to 0 and hides at once, so the next hold
// grows from the resting size.
void MicStage::setHolding(bool holding) {
    if (holding == holding_) {
        return;
    }
    holding_ = holding;
    if (holding) {
        // The filter reports only later resizes, so the present size has to be taken here as well.
        // raise() is needed because siblings added after the stage would otherwise cover it.
        setGeometry(parentWidget()->rect());
        raise();
        show();
        grow_.animateTo(1, ui::TobrixMotion::duration(kBarGrowMs), QEasingCurve::OutCubic);
        if (ui::TobrixMotion::loopsAllowed()) {
            pulse_.loop(0, 1, kBarPulseMs, true, QEasingCurve::InOutSine);
        }
    } else {
        pulse_.jumpTo(0);
        grow_.jumpTo(0);
        hide();
    }
}

void MicStage::paintEvent(QPaintEvent*) {
    if (!mic_ || !holding_) {
        return;
    }
    const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = mic_->mapTo(parentWidget(), QPointF(mic_->width() / 2.0, mic_->height() / 2.0));
    const double g = grow_.value();
    // The disc moves toward the reading start, which is to the right in a right-to-left layout,
    // and always upward.
    const double toStart = mic_->layoutDirection() == Qt::RightToLeft ? 1 : -1;
    const QPointF moved = centre + QPointF(toStart * kBarShift * g, -kBarShift * g);
    const double scale = 1 + (kBarGrow - 1) * g;
    // Halo.
    const double halo = kBarBox / 2.0 * (1 + kBarHaloPulse * pulse_.value()) * kBarGrow * kBarHaloScale * g;
    QColor haloColor = t.accent;
    haloColor.setAlphaF(kBarHaloOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(haloColor);
    p.drawEllipse(moved, halo, halo);
    // The disc.
    const double radius = kBarBox / 2.0 * scale;
    p.setBrush(t.accent);
    p.drawEllipse(moved, radius, radius);
    const double icon = kBarMicIcon * scale;
    ui::paintIcon(p, QStringLiteral("mic"), QRectF(moved.x() - icon / 2, moved.y() - icon / 2, icon, icon),
                  t.onAccent);
    // The lock pill above.
    const QPointF bottom = mic_->mapTo(parentWidget(), QPointF(mic_->width() / 2.0, mic_->height()));
    const QRectF pill(bottom.x() - kBarLockPillWidth / 2.0,
                      bottom.y() - kBarLockPillBottom - kBarLockPillHeight, kBarLockPillWidth,
                      kBarLockPillHeight);
    p.setBrush(t.surfaceRaised);
    p.setPen(QPen(t.hairline, 1));
    p.drawRoundedRect(pill, kBarLockPillWidth / 2.0, kBarLockPillWidth / 2.0);
    ui::paintIcon(p, QStringLiteral("lock"),
                  QRectF(pill.center().x() - kBarLockIcon / 2.0, pill.top() + 10, kBarLockIcon, kBarLockIcon),
                  t.text);
    ui::paintIcon(p, QStringLiteral("expand_less"),
                  QRectF(pill.center().x() - kBarLockIcon / 2.0, pill.bottom() - 10 - kBarLockIcon,
                         kBarLockIcon, kBarLockIcon),
                  t.textSecondary);
}

// ---------------------------------------------------------------------------------------------
// Slide hint

SlideHint::SlideHint(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("assistant-slide-hint"));
    setMinimumHeight(kBarBox);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SlideHint::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    update();
}

void SlideHint::setOffset(double offset) {
    offset_ = offset;
    update();
}

double SlideHint::shownOpacity() const {
    return slideHintOpacity(offset_);
}

double SlideHint::shownShift() const {
    return slideHintShift(offset_);
}

void SlideHint::paintEvent(QPaintEvent*) {
    const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
    const ui::TextStyle& style = ui::TobrixTypeScale::of(this).subhead;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(shownOpacity());
    const Qt::LayoutDirection dir = layoutDirection();
    const QFontMetrics metrics(style.font());
    // The 4 is the gap between chevron and words, and it returns in the sums below. The floor of 0
    // keeps a very narrow widget from asking for a negative width.
    const int available = std::max(0, width() - kBarChevron - 4);
    const QString shown = metrics.elidedText(text_, Qt::ElideRight, available);
    // Measured after shortening, so the chevron and the words that are really shown are centred as
    // one block. In a width of 200, words 100 wide give a total of 122 and a left edge of 39
    // before the shift.
    const int total = kBarChevron + 4 + metrics.horizontalAdvance(shown);
    // A positive shift moves the block toward the reading start, which is left unless the layout
    // is right to left.
    const double shift = shownShift() * (dir == Qt::RightToLeft ? 1 : -1);
    const double left = (width() - total) / 2.0 + shift;
    // Logical order: chevron first (toward the start), then the words.
    const QRectF chevron =
        dir == Qt::RightToLeft
            ? QRectF(left + total - kBarChevron, (height() - kBarChevron) / 2.0, kBarChevron, kBarChevron)
            : QRectF(left, (height() - kBarChevron) / 2.0, kBarChevron, kBarChevron);
    ui::paintIcon(p, QStringLiteral("chevron_left"), chevron, t.textSecondary, dir);
    p.setFont(style.font());
    p.setPen(t.textSecondary);
    const QRectF words = dir == Qt::RightToLeft
                             ? QRectF(left, 0, total - kBarChevron - 4, height())
                             : QRectF(left + kBarChevron + 4, 0, total - kBarChevron - 4, height());
    p.drawText(words, Qt::AlignVCenter | Qt::AlignHCenter, shown);
}

// ---------------------------------------------------------------------------------------------
// Clock and meter

TakeClock::TakeClock(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("assistant-take-clock"));
    setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kBarGap);
    row->addWidget(new BlinkDot(this), 0, Qt::AlignVCenter);
    ui::TextStyle style = ui::TobrixTypeScale::of(parent).subhead;
    // Digits of equal width keep the clock from jittering as the time runs.
    style.tabularFigures = true;
    timer_ = new ui::TextLabel(QString(), style, this);
    timer_->setObjectName(QStringLiteral("assistant-timer"));
    timer_->setTextDirection(Qt::LeftToRight);
    row->addWidget(timer_, 0, Qt::AlignVCenter);
}

// The label and the spoken description are worded by different functions, so a change to the
// visible format does not reach assistive technology by itself.
void TakeClock::setElapsed(qint64 elapsedMs, const QString& listening) {
    timer_->setText(takeTimerText(elapsedMs));
    timer_->setColorRole(takeTimerWarns(elapsedMs) ? &ui::TokenColors::warning : &ui::TokenColors::text);
    setAccessibleName(listening);
    setAccessibleDescription(voiceClock(elapsedMs));
}

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent), level_(this, 0) {
    setObjectName(QStringLiteral("assistant-meter"));
    // Five bars of 5 and four gaps of 4 make a width of 41.
    setFixedSize(5 * kBarMeterBar + 4 * kBarMeterGap, static_cast<int>(kBarMeterHeight));
    setAccessibleName(QString());
}

void LevelMeter::setLevel(double level) {
    level_.animateTo(level, ui::TobrixMotion::duration(kBarMeterMs));
}

// Follows the animated level, not the last one set, so the result changes during the transition.
// The index must be 0 to 4; it is not checked.
double LevelMeter::barHeight(int index) const {
    return meterBarHeight(level_.value(), kBarMeterWeights[index]);
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::TobrixTokens::of(this).accent);
    for (int i = 0; i < 5; ++i) {
        const double h = std::min<double>(barHeight(i), height());
        // Bars start every 9 pixels, at 0, 9, 18, 27 and 36, and are centred vertically, so they
        // grow both up and down.
        p.drawRoundedRect(QRectF(i * (kBarMeterBar + kBarMeterGap), (height() - h) / 2.0, kBarMeterBar, h),
                          kBarMeterBar / 2.0, kBarMeterBar / 2.0);
    }
}

// ---------------------------------------------------------------------------------------------
// Microphone

MicSlot::MicSlot(AssistantComposer* composer, QWidget* parent) : QWidget(parent), composer_(composer) {
    setObjectName(QStringLiteral("assistant-mic"));
    setFixedSize(kBarBox, kBarBox);
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt would send touches as synthesised mouse events, and the touch
    // branch of event() would not run.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::PointingHandCursor);
}

void MicSlot::setPhase(VoicePhase phase) {
    if (phase == phase_) {
        return;
    }
    phase_ = phase;
    // The object name follows the phase, so a lookup by name finds the button as the stop button
    // only while the take is locked.
    setObjectName(phase == VoicePhase::locked ? QStringLiteral("assistant-stop")
                                              : QStringLiteral("assistant-mic"));
    update();
}

void MicSlot::paintEvent(QPaintEvent*) {
    if (phase_ == VoicePhase::holding) {
        return;  // the stage draws the enlarged disc
    }
    const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (ring_) {
        p.setPen(QPen(t.accent, kBarRing));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1 keeps the whole stroke
        // inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    // With the ring, the disc is inset by 3: 2 for the stroke and 1 of empty space, which leaves a
    // disc 38 wide.
    const double inset = ring_ ? kBarRing + 1 : 0;
    p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    const double o = (kBarBox - kBarMicIcon) / 2.0;
    ui::paintIcon(p, phase_ == VoicePhase::locked ? QStringLiteral("arrow_upward") : QStringLiteral("mic"),
                  QRectF(o, o, kBarMicIcon, kBarMicIcon), t.onAccent);
}

bool MicSlot::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            auto* touch = static_cast<QTouchEvent*>(event);
            // A cancel may come without points and still has to reach the composer, or the take
            // would hang on a lost finger. It then carries the default id and position.
            if (touch->points().isEmpty() && event->type() != QEvent::TouchCancel) {
                return true;
            }
            MicPointer pointer;
            if (!touch->points().isEmpty()) {
                // Only the first point is passed on; further fingers are not reported.
                const QEventPoint& point = touch->points().first();
                pointer.id = point.id() + 1;
                pointer.global = point.globalPosition();
            }
            pointer.stampUs = static_cast<qint64>(touch->timestamp()) * 1000;
            if (event->type() == QEvent::TouchBegin) {
                composer_->pointerDown(pointer);
            } else if (event->type() == QEvent::TouchUpdate) {
                composer_->pointerMove(pointer);
            } else if (event->type() == QEvent::TouchEnd) {
                composer_->pointerUp(pointer);
            } else {
                composer_->pointerCancel(pointer);
            }
            // Accepting the begin event is what makes Qt deliver the updates and the end of the
            // same touch here.
            event->accept();
            return true;
        }
        default:
            return QWidget::event(event);
    }
}

void MicSlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        composer_->pointerDown(mousePointer(event));
    }
}

void MicSlot::mouseMoveEvent(QMouseEvent* event) {
    // A move names no single button, so none is checked. With mouse tracking off, Qt's default,
    // moves arrive only while a button is down.
    composer_->pointerMove(mousePointer(event));
}

void MicSlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        composer_->pointerUp(mousePointer(event));
    }
}

void MicSlot::keyPressEvent(QKeyEvent* event) {
    // The send chord is left to the base class, which ignores it so that a parent can handle it.
    // Auto-repeat is excluded because a held key would switch the take on and off over and over.
    if ((event->key() == Qt::Key_Space || isReturnKey(event->key())) &&
        !isSendChord(event->key(), event->modifiers()) && !event->isAutoRepeat()) {
        core::spawn(composer_->voice()->toggle(), QStringLiteral("microphone key"));
        return;
    }
    QWidget::keyPressEvent(event);
}

void MicSlot::focusInEvent(QFocusEvent* event) {
    // The ring is for focus from the keyboard or from a plain setFocus() call, whose default
    // reason is OtherFocusReason. A click gives no ring.
    ring_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
            event->reason() == Qt::OtherFocusReason;
    update();
}

void MicSlot::focusOutEvent(QFocusEvent*) {
    ring_ = false;
    update();
}
}  // namespace tobrix::assistant
