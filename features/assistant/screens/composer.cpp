/*
 * Lets the user type a message or record a voice take, and hands either to the chat. Pointer,
 * touch and key input on the microphone goes through the composer to the voice controller, whose
 * change notices lead to render(), which picks the status line, the button and the row for the
 * current phase. While a take is held, a stage over the window draws the enlarged microphone; a
 * locked take gets a row with a discard button, clock and meter. The voice controller has to exist
 * before the input is built, because the input's callback uses it.
 */
#include "features/assistant/screens/composer.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QVBoxLayout>

#include "core/src/util/async.h"
#include "features/assistant/screens/assistant_parts.h"
#include "features/assistant/src/chat/assistant_chat.h"
#include "features/assistant/src/view/view_rules.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/generated/strings.h"
#include "platform/preferences/preferences_store.h"
#include "ui/src/bidi/rtl.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/dialogs.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::assistant {

namespace {

constexpr int kBarBox = 44;
constexpr int kBarMicIcon = 22;
constexpr int kBarRowGap = 12;
constexpr int kBarGap = 8;
constexpr int kBarStatusGap = 6;
// Growth and shift belong together: the radius grows by 22 * 0.9 = 19.8, which is kBarShift. The
// disc's bottom edge and its edge on the end side therefore stay where the resting button has
// them, and a change to one value needs the other.
constexpr double kBarGrow = 1.9;
constexpr int kBarGrowMs = 220;
constexpr double kBarShift = 19.8;
constexpr double kBarHaloOpacity = 0.3;
constexpr double kBarHaloPulse = 0.12;
constexpr double kBarHaloScale = 1.2;
constexpr int kBarPulseMs = 600;
// Measured from the microphone's bottom edge up to the pill's. The full disc reaches 2 * 41.8 =
// 83.6 above that edge, which leaves 20 between them.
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
constexpr double kBarMaxHintShift = 40;
const double kBarMeterWeights[] = {0.35, 0.7, 1.0, 0.7, 0.35};

bool isReturn(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// Control or Meta with Return or Enter. MicSlot leaves this chord alone and the composer's event
// filter acts on it.
bool sendChord(const QKeyEvent* key) {
    return isReturn(key) && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

}  // namespace

// The enlarged microphone of a held take, its halo and the lock pill; drawn over the window
// around the microphone, deaf to pointers and hidden from assistive technology.
class MicStage : public QWidget {
  public:
    // A child of the window, not of the microphone, so it can paint outside the bar; the filter on
    // the host tells it about resizes.
    MicStage(MicSlot* mic, QWidget* host) : QWidget(host), mic_(mic), grow_(this, 0), pulse_(this, 0) {
        setObjectName(QStringLiteral("assistant-mic-stage"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        grow_.onFrame([this] { update(); });
        host->installEventFilter(this);
        hide();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return QWidget::eventFilter(watched, event);
    }

    // render() calls this on each pass; the early return keeps a running animation from starting
    // over.
    void setHolding(bool holding) {
        if (holding == holding_) {
            return;
        }
        holding_ = holding;
        if (holding) {
            // The filter sees later resizes only, so a freshly made stage gets its size here.
            // raise() puts it above siblings added since the last hold.
            setGeometry(parentWidget()->rect());
            raise();
            show();
            grow_.animateTo(1, ui::TobrixMotion::duration(kBarGrowMs), QEasingCurve::OutCubic);
            if (ui::TobrixMotion::loopsAllowed()) {
                pulse_.loop(0, 1, kBarPulseMs, true, QEasingCurve::InOutSine);
            }
        } else {
            // Both values drop to zero at once, without an animation, so the next hold starts from
            // the resting size.
            pulse_.jumpTo(0);
            grow_.jumpTo(0);
            hide();
        }
    }
    bool holding() const { return holding_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!mic_ || !holding_) {
            return;
        }
        const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Mapped at each paint, so the drawing uses the place where the layout has the microphone
        // now.
        const QPointF centre =
            mic_->mapTo(parentWidget(), QPointF(mic_->width() / 2.0, mic_->height() / 2.0));
        const double g = grow_.value();
        const double toStart = mic_->layoutDirection() == Qt::RightToLeft ? 1 : -1;
        const QPointF moved = centre + QPointF(toStart * kBarShift * g, -kBarShift * g);
        // At g = 0 the disc has the resting radius 22 and at g = 1 it has 41.8. The halo is
        // multiplied by g itself, so it grows from nothing to 50.16, and to about 56.2 at the top
        // of a pulse.
        const double scale = 1 + (kBarGrow - 1) * g;
        // Halo.
        const double halo =
            kBarBox / 2.0 * (1 + kBarHaloPulse * pulse_.value()) * kBarGrow * kBarHaloScale * g;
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
        ui::paintIcon(p, QStringLiteral("mic"),
                      QRectF(moved.x() - icon / 2, moved.y() - icon / 2, icon, icon), t.onAccent);
        // The lock pill above.
        const QPointF bottom = mic_->mapTo(parentWidget(), QPointF(mic_->width() / 2.0, mic_->height()));
        const QRectF pill(bottom.x() - kBarLockPillWidth / 2.0,
                          bottom.y() - kBarLockPillBottom - kBarLockPillHeight, kBarLockPillWidth,
                          kBarLockPillHeight);
        p.setBrush(t.surfaceRaised);
        p.setPen(QPen(t.hairline, 1));
        p.drawRoundedRect(pill, kBarLockPillWidth / 2.0, kBarLockPillWidth / 2.0);
        ui::paintIcon(
            p, QStringLiteral("lock"),
            QRectF(pill.center().x() - kBarLockIcon / 2.0, pill.top() + 10, kBarLockIcon, kBarLockIcon),
            t.text);
        ui::paintIcon(p, QStringLiteral("expand_less"),
                      QRectF(pill.center().x() - kBarLockIcon / 2.0, pill.bottom() - 10 - kBarLockIcon,
                             kBarLockIcon, kBarLockIcon),
                      t.textSecondary);
    }

  private:
    // The stage belongs to the window and may outlive the microphone; the pointer then turns null
    // and painting stops.
    QPointer<MicSlot> mic_;
    bool holding_ = false;
    ui::AnimatedValue grow_;
    ui::AnimatedValue pulse_;
};

// The chevron toward the reading start and "slide to cancel", fading and moving with the drag.
class SlideHint : public QWidget {
  public:
    explicit SlideHint(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("assistant-slide-hint"));
        setMinimumHeight(kBarBox);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        text_ = text;
        setAccessibleName(text);
        update();
    }
    void setOffset(double offset) {
        offset_ = offset;
        update();
    }
    double shownOpacity() const { return slideHintOpacity(offset_); }
    double shownShift() const { return slideHintShift(offset_); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const ui::TobrixTokens& t = ui::TobrixTokens::of(this);
        const ui::TextStyle& style = ui::TobrixTypeScale::of(this).subhead;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(shownOpacity());
        const Qt::LayoutDirection dir = layoutDirection();
        const QFontMetrics metrics(style.font());
        // Leaves room for the chevron and a gap of 4; a very narrow widget gives 0 instead of a
        // negative width.
        const int available = std::max(0, width() - kBarChevron - 4);
        const QString shown = metrics.elidedText(text_, Qt::ElideRight, available);
        const int total = kBarChevron + 4 + metrics.horizontalAdvance(shown);
        // A positive shift moves the hint toward the reading start: left in a left-to-right
        // layout, right otherwise.
        const double shift = shownShift() * (dir == Qt::RightToLeft ? 1 : -1);
        // Chevron, gap and words are centred as one block: with a width of 200 and words of 80,
        // total is 102 and left is 49 before the shift.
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

  private:
    QString text_;
    double offset_ = 0;
};

// The recording dot, blinking unless motion is reduced.
class BlinkDot : public QWidget {
  public:
    explicit BlinkDot(QWidget* parent) : QWidget(parent), blink_(this, 0) {
        setFixedSize(kBarDot, kBarDot);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    // The loop runs while the dot is shown and hideEvent() ends it at 0. That is the fully opaque
    // state, so the dot stays solid when loops are not allowed; at 1 the opacity is 0.15.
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
        p.setOpacity(1 - kBarBlinkDepth * blink_.value());
        p.setBrush(ui::TobrixTokens::of(this).danger);
        p.drawEllipse(QRectF(rect()));
    }

  private:
    ui::AnimatedValue blink_;
};

// The blinking dot and the running time of a take, always left to right.
class TakeClock : public QWidget {
  public:
    // The direction is fixed so that dot and digits keep their order in a right-to-left layout.
    explicit TakeClock(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("assistant-take-clock"));
        setLayoutDirection(Qt::LeftToRight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kBarGap);
        row->addWidget(new BlinkDot(this), 0, Qt::AlignVCenter);
        ui::TextStyle style = ui::TobrixTypeScale::of(parent).subhead;
        // Digits of equal width keep the row from shifting as the time counts up.
        style.tabularFigures = true;
        timer_ = new ui::TextLabel(QString(), style, this);
        timer_->setObjectName(QStringLiteral("assistant-timer"));
        timer_->setTextDirection(Qt::LeftToRight);
        row->addWidget(timer_, 0, Qt::AlignVCenter);
    }
    void setElapsed(qint64 elapsedMs, const QString& listening) {
        timer_->setText(takeTimerText(elapsedMs));
        timer_->setColorRole(takeTimerWarns(elapsedMs) ? &ui::TokenColors::warning : &ui::TokenColors::text);
        setAccessibleName(listening);
        setAccessibleDescription(voiceClock(elapsedMs));
    }
    ui::TextLabel* timer() const { return timer_; }

  private:
    ui::TextLabel* timer_;
};

// Five rounded bars that follow the input level.
class LevelMeter : public QWidget {
  public:
    explicit LevelMeter(QWidget* parent) : QWidget(parent), level_(this, 0) {
        setObjectName(QStringLiteral("assistant-meter"));
        setFixedSize(5 * kBarMeterBar + 4 * kBarMeterGap, static_cast<int>(kBarMeterHeight));
        setAccessibleName(QString());
    }
    // The bars glide between two readings, because barHeight() uses the animated value on its way
    // and not the target.
    void setLevel(double level) { level_.animateTo(level, ui::TobrixMotion::duration(kBarMeterMs)); }
    double barHeight(int index) const { return meterBarHeight(level_.value(), kBarMeterWeights[index]); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::TobrixTokens::of(this).accent);
        for (int i = 0; i < 5; ++i) {
            const double h = std::min<double>(barHeight(i), height());
            p.drawRoundedRect(
                QRectF(i * (kBarMeterBar + kBarMeterGap), (height() - h) / 2.0, kBarMeterBar, h),
                kBarMeterBar / 2.0, kBarMeterBar / 2.0);
        }
    }

  private:
    ui::AnimatedValue level_;
};

// Strong focus lets Tab and a click reach the slot. Accepting touch events makes event() receive
// them; otherwise Qt would deliver touches as mouse events.
MicSlot::MicSlot(AssistantComposer* composer, QWidget* parent) : QWidget(parent), composer_(composer) {
    setObjectName(QStringLiteral("assistant-mic"));
    setFixedSize(kBarBox, kBarBox);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::PointingHandCursor);
}

// Called by render() with the controller's phase. The object name changes too, because the same
// widget serves as the stop button of a locked take.
void MicSlot::setPhase(VoicePhase phase) {
    if (phase == phase_) {
        return;
    }
    phase_ = phase;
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
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    // With the ring on, its stroke covers the outer 2 units and the disc starts at 3, which leaves
    // a gap of 1.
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
            // There is nothing to track without a point; a cancel is still passed on.
            if (touch->points().isEmpty() && event->type() != QEvent::TouchCancel) {
                return true;
            }
            MicPointer pointer;
            if (!touch->points().isEmpty()) {
                const QEventPoint& point = touch->points().first();
                // Mouse events use id 0, so touch ids are moved up by one: point 0 becomes 1 and
                // cannot be mistaken for the mouse.
                pointer.id = point.id() + 1;
                pointer.global = point.globalPosition();
            }
            // Qt's stamps are in milliseconds and stampUs counts microseconds: 1500 becomes
            // 1500000.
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
            // Qt does not repeat an accepted touch as a synthesised mouse event, so a press is not
            // handled twice.
            event->accept();
            return true;
        }
        default:
            return QWidget::event(event);
    }
}

namespace {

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

void MicSlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        composer_->pointerDown(mousePointer(event));
    }
}

void MicSlot::mouseMoveEvent(QMouseEvent* event) {
    composer_->pointerMove(mousePointer(event));
}

void MicSlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        composer_->pointerUp(mousePointer(event));
    }
}

// Space, Return and Enter act like a click, through toggle(). Key repeats are left out, since a
// key held down would otherwise toggle again and again, and the send chord is left to the
// composer's filter.
void MicSlot::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || isReturn(event)) && !sendChord(event) && !event->isAutoRepeat()) {
        core::spawn(composer_->voice()->toggle(), QStringLiteral("microphone key"));
        return;
    }
    QWidget::keyPressEvent(event);
}

// The ring shows for keyboard focus and for focus set by code with OtherFocusReason, which
// render() uses when a take locks; a click gives no ring.
void MicSlot::focusInEvent(QFocusEvent* event) {
    ring_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
            event->reason() == Qt::OtherFocusReason;
    update();
}

void MicSlot::focusOutEvent(QFocusEvent*) {
    ring_ = false;
    update();
}

// Builds in a fixed order: voice controller, widgets, input, then subscriptions. render() touches
// the status line, the microphone and the send button, so these must exist before a subscription
// or the strings binding can call it.
AssistantComposer::AssistantComposer(ComposerInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), maxChars_(kDefaultMaxTextChars) {
    setObjectName(QStringLiteral("assistant-composer"));
    setMaximumWidth(kMaxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    VoiceTakeInputs voice;
    voice.recorder = inputs_.recorder;
    voice.mayRecord = [this] { return online(); };
    platform::PreferencesStore* prefs = inputs_.preferences;
    // Without a preferences store, or with no stored value, the answer is true and the user is
    // asked.
    voice.needsExplainer = [prefs] {
        return !(prefs && prefs->getBool(QString::fromLatin1(kMicExplainedKey)).value_or(false));
    };
    voice.explain = [this] { return explain(); };
    AssistantChat* chat = inputs_.chat;
    voice.onBlocked = [chat] {
        if (chat) {
            chat->noteMicBlocked();
        }
    };
    voice.onEvent = [this](VoiceEvent event) { onVoiceEvent(event); };
    voice.onTake = [chat](const platform::VoiceTake& take) {
        if (chat) {
            chat->sendVoice(take.path, take.durationMs);
        }
    };
    voice.timers = inputs_.timers;
    voice_ = std::make_unique<VoiceTakeController>(std::move(voice));

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kBarStatusGap);
    status_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).footnote, this);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setMaxLines(2);
    status_->setColorRole(&ui::TokenColors::warning);
    column_->addWidget(status_);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(kBarGap);
    mainArea_ = new QWidget(this);
    mainLayout_ = new QHBoxLayout(mainArea_);
    mainLayout_->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(mainArea_, 1, Qt::AlignBottom);
    mic_ = new MicSlot(this, this);
    // The filter sits on the microphone too, so the send chord works while it has the focus during
    // a locked take.
    mic_->installEventFilter(this);
    bar->addWidget(mic_, 0, Qt::AlignBottom);
    sendFace_ = new IconDisc(kBarBox, kBarMicIcon, QStringLiteral("arrow_upward"), DiscLook::accent, this);
    sendDisc_ = new ui::TapTarget(
        QString(), sendFace_, [this] { send(); }, this);
    sendDisc_->setObjectName(QStringLiteral("assistant-send"));
    bar->addWidget(sendDisc_, 0, Qt::AlignBottom);
    column_->addLayout(bar);
    announcer_ = new LiveAnnouncer(this);
    buildInput(QString());

    if (inputs_.online) {
        onlineSub_ = inputs_.online->changes(this, [this](bool) { render(); });
    }
    if (chat) {
        chatSub_ = chat->state().selectChanges(
            this, [](const AssistantChatState& s) { return s.prefill; },
            std::function<void(const std::optional<ComposerPrefill>&)>(
                [this](const std::optional<ComposerPrefill>& prefill) {
                    if (prefill) {
                        applyPrefill(prefill->text);
                    }
                }));
    }
    voiceSub_ = voice_->changes(this, [this] { render(); });
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        input_->setHint(s.assistantPlaceholder());
        input_->setAccessibleName(s.assistantPlaceholder());
        if (QWidget* editor = input_->focusTarget()) {
            editor->setAccessibleName(s.assistantPlaceholder());
        }
        sendDisc_->setAccessibleName(s.assistantSendLabel());
        sendDisc_->setTooltip(s.assistantSendLabel());
        // Forgetting the last line makes render() announce the status again in the new language.
        shownStatus_.clear();
        render();
    });
    core::spawn(voice_->probe(), QStringLiteral("microphone probe"));
}

// The subscription goes first, so that dispose() cannot call render() on a composer that is being
// destroyed. The stage is a child of the window and would stay behind if it were not deleted here.
AssistantComposer::~AssistantComposer() {
    voiceSub_.reset();
    voice_->dispose();
    if (stage_) {
        stage_->deleteLater();
    }
}

// Makes the text field, and on a later call replaces it, since the length limit is passed with its
// options. The caller hands in the text; focus is carried over here.
void AssistantComposer::buildInput(const QString& text) {
    // Read before the old field is hidden, because hiding takes the focus away.
    const bool focused = input_ && input_->editor()->hasFocus();
    if (input_) {
        input_->hide();
        input_->deleteLater();
    }
    ui::AppTextField::Options options;
    options.kind = ui::FieldKind::text;
    options.minLines = 1;
    options.maxLines = 4;
    options.maxLength = maxChars_;
    options.textCapitalization = ui::TextCapitalization::sentences;
    options.compact = true;
    options.onChanged = [this](const QString&) {
        voice_->clearHint();
        render();
    };
    input_ = new ui::AppTextField(options, mainArea_);
    input_->setObjectName(QStringLiteral("assistant-input"));
    // A replaced field needs its texts here, as the strings binding does not run again for it.
    if (l10n::StringsScope::find(this)) {
        const l10n::Strings s = l10n::StringsScope::of(this);
        input_->setHint(s.assistantPlaceholder());
        input_->setAccessibleName(s.assistantPlaceholder());
        if (QWidget* editor = input_->focusTarget()) {
            editor->setAccessibleName(s.assistantPlaceholder());
        }
    }
    // Text beyond the limit is cut from the end: 620 characters with a limit of 500 keep the first
    // 500.
    input_->setText(text.left(maxChars_));
    input_->editor()->installEventFilter(this);
    mainLayout_->insertWidget(0, input_, 1);
    if (focused) {
        input_->editor()->setFocus();
    }
}

void AssistantComposer::setMaxChars(int maxChars) {
    // An equal limit would rebuild the field for nothing, and one of zero or less is ignored, so
    // the last limit stays.
    if (maxChars == maxChars_ || maxChars <= 0) {
        return;
    }
    maxChars_ = maxChars;
    buildInput(input_->text());
    render();
}

// Without a connection source the composer counts as online.
bool AssistantComposer::online() const {
    return inputs_.online ? inputs_.online->value() : true;
}

bool AssistantComposer::hasText() const {
    return !input_->text().trimmed().isEmpty();
}

bool AssistantComposer::canSend() const {
    return hasText() && online();
}

// Does nothing for blank text or while offline, and the text then stays in the field.
void AssistantComposer::send() {
    if (!canSend()) {
        return;
    }
    ui::HapticsScope::play(this);
    // Copied before the field is emptied and passed on untrimmed. The chat comes after the
    // emptying, so a prefill it sets in response is not wiped.
    const QString text = input_->text();
    input_->setText(QString());
    if (inputs_.chat) {
        inputs_.chat->sendText(text);
    }
    render();
}

// During a locked take the chord ends and sends the recording, whatever the hidden field holds; in
// other phases it sends the typed text.
void AssistantComposer::sendShortcut() {
    if (voice_->phase() == VoicePhase::locked) {
        core::spawn(voice_->finish(true), QStringLiteral("send the take"));
        return;
    }
    send();
}

// Replaces what is typed, cut to the limit, and tells the chat that the prefill has been used.
void AssistantComposer::applyPrefill(const QString& text) {
    input_->setText(text.left(maxChars_));
    if (inputs_.chat) {
        inputs_.chat->consumePrefill();
    }
    input_->editor()->setFocus(Qt::OtherFocusReason);
    render();
}

bool AssistantComposer::eventFilter(QObject* watched, QEvent* event) {
    // Accepting the ShortcutOverride makes Qt deliver the chord as a key press and not as a
    // shortcut. The key press does the sending, so the chord acts once, and returning true keeps a
    // line break out of the field.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (sendChord(key)) {
            if (event->type() == QEvent::KeyPress) {
                sendShortcut();
            }
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The offset is kept even when no hint exists, because renderMain() gives it to the next hint it
// makes.
void AssistantComposer::setDragOffset(double offset) {
    dragOffset_ = offset;
    if (slideHint_) {
        slideHint_->setOffset(offset);
    }
}

// Reacts to the controller's single events; the lasting look comes from render(). Each event but
// the start resets the drag, so the slide hint of the next take begins unmoved.
void AssistantComposer::onVoiceEvent(VoiceEvent event) {
    switch (event) {
        case VoiceEvent::started:
            ui::HapticsScope::play(this);
            if (l10n::StringsScope::find(this)) {
                announcer_->announce(l10n::StringsScope::of(this).assistantListening());
            }
            break;
        case VoiceEvent::locked:
        case VoiceEvent::cancelled:
            ui::HapticsScope::play(this);
            setDragOffset(0);
            break;
        case VoiceEvent::tooShort:
        case VoiceEvent::sent:
            setDragOffset(0);
            break;
    }
}

namespace {

// Outside the coroutine: g++ 12 mishandles braced lists there.
ui::ConfirmOptions micExplainerOptions(const l10n::Strings& s) {
    ui::ConfirmOptions options;
    options.title = s.assistantMicExplainer();
    options.confirmLabel = s.assistantMicAllow();
    options.destructive = false;
    return options;
}

}  // namespace

QCoro::Task<bool> AssistantComposer::explain() {
    // The dialog and the write both suspend this coroutine, and the composer may be destroyed
    // meanwhile; self is checked after each of them.
    QPointer<AssistantComposer> self(this);
    if (!l10n::StringsScope::find(this)) {
        co_return false;
    }
    auto asking = ui::showConfirmDialog(this, micExplainerOptions(l10n::StringsScope::of(this)));
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed) {
        co_return false;
    }
    // Stored after a yes only, so someone who declines is asked again at a later attempt.
    if (platform::PreferencesStore* prefs = self->inputs_.preferences) {
        auto writing = prefs->setBool(QString::fromLatin1(kMicExplainedKey), true);
        co_await std::move(writing);
    }
    co_return static_cast<bool>(self);
}

// Starts tracking one pointer. A second finger is ignored until the first is released or
// cancelled, and a press does nothing while there is text in the field.
void AssistantComposer::pointerDown(const MicPointer& pointer) {
    if (pointerId_ || hasText()) {
        return;
    }
    pointerId_ = pointer.id;
    // Remembered for the whole press: a hold that locks halfway still ends as a hold, and a press
    // on a locked take ends as a click.
    clickMode_ = voice_->phase() == VoicePhase::locked;
    if (clickMode_ || pointer.mouse) {
        return;
    }
    pressOrigin_ = pointer.global;
    setDragOffset(0);
    if (input_->editor()->hasFocus()) {
        input_->editor()->clearFocus();
    }
    core::spawn(voice_->pressDown(pointer.stampUs), QStringLiteral("microphone press"));
}

void AssistantComposer::pointerMove(const MicPointer& pointer) {
    if (!pointerId_ || *pointerId_ != pointer.id || clickMode_ || pointer.mouse) {
        return;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Positive toward the reading start. Pressed at x = 300 and now at 240, this gives 60 in a
    // left-to-right layout and -60 in a right-to-left one.
    const double sideways =
        rtl ? pointer.global.x() - pressOrigin_.x() : pressOrigin_.x() - pointer.global.x();
    const double up = pressOrigin_.y() - pointer.global.y();
    // The hint gets the distance held between 0 and kSlideRange, while the controller gets the raw
    // values, which may be negative.
    setDragOffset(std::clamp(sideways, 0.0, kSlideRange));
    voice_->dragged(sideways, up);
}

void AssistantComposer::pointerUp(const MicPointer& pointer) {
    if (!pointerId_ || *pointerId_ != pointer.id) {
        return;
    }
    // Freed first, so the next press is accepted whichever way this one ends.
    pointerId_.reset();
    if (clickMode_ || pointer.mouse) {
        const QPoint local = mic_->mapFromGlobal(pointer.global.toPoint());
        // A release outside the button does nothing, which lets the user slide off to abandon a
        // click.
        if (mic_->rect().contains(local)) {
            core::spawn(voice_->toggle(), QStringLiteral("microphone click"));
        }
        return;
    }
    voice_->pressUp(pointer.stampUs);
    voice_->touchEnded();
    setDragOffset(0);
}

void AssistantComposer::pointerCancel(const MicPointer& pointer) {
    if (!pointerId_ || *pointerId_ != pointer.id) {
        return;
    }
    pointerId_.reset();
    // A cancelled click needs no undoing, since it would have acted on release.
    if (!clickMode_ && !pointer.mouse) {
        voice_->touchCancelled();
        setDragOffset(0);
    }
}

// Brings the whole bar in line with the current state and can be called repeatedly. It runs on
// text, connection, voice and language changes, and stops without a strings scope because the
// labels come from it.
void AssistantComposer::render() {
    if (!l10n::StringsScope::find(this)) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    const VoicePhase phase = voice_->phase();
    const bool running = phase != VoicePhase::idle;
    const bool text = hasText();
    // Status line.
    QString line;
    QString key;
    switch (composerStatus(online(), voice_->tooShort(), running, voice_->micUsable(), text)) {
        case ComposerStatus::offline:
            line = s.assistantOffline();
            key = QStringLiteral("assistant-offline");
            break;
        case ComposerStatus::tooShort:
            line = s.assistantTooShort();
            key = QStringLiteral("assistant-too-short");
            break;
        case ComposerStatus::noRecorder:
            line = s.assistantMicNoRecorder();
            key = QStringLiteral("assistant-no-recorder");
            break;
        case ComposerStatus::none:
            break;
    }
    status_->setObjectName(key);
    status_->setText(line);
    status_->setVisible(!line.isEmpty());
    // Announced on a change only, since render() also runs for updates that leave the line as it
    // was.
    if (line != shownStatus_) {
        shownStatus_ = line;
        announcer_->announce(line);
    }
    renderMain();
    // The button.
    const bool micShown = composerButton(running, text, voice_->micUsable()) == ComposerButton::mic;
    mic_->setVisible(micShown);
    mic_->setPhase(phase);
    const QString micLabel = phase == VoicePhase::locked ? s.assistantStopLabel() : s.assistantMicLabel();
    mic_->setAccessibleName(micLabel);
    mic_->setAccessibleDescription(phase == VoicePhase::locked ? QString() : s.assistantMicHintClick());
    mic_->setToolTip(micLabel.toHtmlEscaped());
    sendDisc_->setVisible(!micShown);
    // A send button that shows while offline is disabled, so the text is kept until the connection
    // returns.
    const bool sendable = text && online();
    sendDisc_->setEnabledState(sendable);
    sendFace_->setLook(sendable ? DiscLook::accent : DiscLook::disabled);
    if (!stage_ && phase == VoicePhase::holding) {
        // Over the window: the enlarged microphone reaches beyond the bar.
        stage_ = new MicStage(mic_, window());
    }
    if (stage_) {
        stage_->setHolding(phase == VoicePhase::holding);
        stage_->update();
    }
    // wasLocked_ limits this to the step into the locked phase; without it each update would pull
    // the focus back to the microphone.
    if (phase == VoicePhase::locked && !wasLocked_) {
        // Enter or Space now sends the take.
        QPointer<MicSlot> mic(mic_);
        // Queued, so the focus moves after the current event has been handled. The pointer guards
        // against a microphone deleted by then.
        QMetaObject::invokeMethod(
            this,
            [mic] {
                if (mic) {
                    mic->setFocus(Qt::OtherFocusReason);
                }
            },
            Qt::QueuedConnection);
    }
    wasLocked_ = phase == VoicePhase::locked;
}

// Rebuilds the row in the main area when the phase changes and otherwise just refreshes clock and
// meter, so their animations survive the updates during a take.
void AssistantComposer::renderMain() {
    const l10n::Strings s = l10n::StringsScope::of(this);
    const VoicePhase phase = voice_->phase();
    if (phase != shownPhase_ || (phase != VoicePhase::idle && !holdingRow_ && !lockedRow_)) {
        shownPhase_ = phase;
        // Deleted later and not at once, because this can run from a click on the discard button,
        // which is a child of the locked row.
        for (QWidget** row : {&holdingRow_, &lockedRow_}) {
            if (*row) {
                (*row)->hide();
                (*row)->deleteLater();
                *row = nullptr;
            }
        }
        // These pointed into the removed row; null tells the code below and setDragOffset() that
        // there is nothing to update.
        slideHint_ = nullptr;
        clock_ = nullptr;
        meter_ = nullptr;
        // The field is hidden and not removed, so its text is there again when the take ends.
        input_->setVisible(phase == VoicePhase::idle);
        if (phase == VoicePhase::holding) {
            holdingRow_ = new QWidget(mainArea_);
            holdingRow_->setObjectName(QStringLiteral("assistant-holding-row"));
            holdingRow_->setMinimumHeight(kBarBox);
            auto* row = new QHBoxLayout(holdingRow_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kBarRowGap);
            clock_ = new TakeClock(holdingRow_);
            row->addWidget(clock_);
            slideHint_ = new SlideHint(holdingRow_);
            slideHint_->setText(s.assistantSlideToCancel());
            // The drag may have moved before this row existed, so the stored offset is applied
            // now.
            slideHint_->setOffset(dragOffset_);
            row->addWidget(slideHint_, 1);
            mainLayout_->addWidget(holdingRow_, 1);
        } else if (phase == VoicePhase::locked) {
            lockedRow_ = new QWidget(mainArea_);
            lockedRow_->setObjectName(QStringLiteral("assistant-locked-row"));
            lockedRow_->setMinimumHeight(kBarBox);
            auto* row = new QHBoxLayout(lockedRow_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kBarRowGap);
            auto* trash = new ui::TapTarget(
                s.assistantDiscardRecording(),
                new IconDisc(kBarBox, kBarMicIcon, QStringLiteral("delete"), DiscLook::raised, lockedRow_),
                [this] { core::spawn(voice_->discard(), QStringLiteral("discard the take")); }, lockedRow_);
            trash->setObjectName(QStringLiteral("assistant-trash"));
            row->addWidget(trash);
            clock_ = new TakeClock(lockedRow_);
            row->addWidget(clock_);
            row->addStretch(1);
            meter_ = new LevelMeter(lockedRow_);
            row->addWidget(meter_);
            row->addStretch(1);
            mainLayout_->addWidget(lockedRow_, 1);
        }
    }
    // The holding row has a clock and no meter, the locked row has both, and an idle bar has
    // neither.
    if (clock_) {
        clock_->setElapsed(voice_->elapsedMs(), s.assistantListening());
    }
    if (meter_) {
        meter_->setLevel(voice_->level());
    }
}

}  // namespace tobrix::assistant
