/*
 * Three tappable controls: a sparkle button that opens the assistant, a plus button painted over
 * glass, and an account button that opens a menu. The sparkle button takes its availability from
 * an AssistantScope looked up from its parent. Scope signals, appearance changes and reparenting
 * all lead to reconsider(), which sets its size, input and idle twinkle together. The account
 * button switches between a bare avatar and a wide row with name and chevron; applyForm() brings
 * visibility, texts, size and child positions in line after a switch.
 */
#include "ui/src/nav/shell_buttons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QtMath>

#include "core/src/util/async.h"
#include "ui/src/bidi/user_text.h"
#include "ui/src/l10n/ui_texts.h"
#include "ui/src/overlays/menu_actions.h"
#include "ui/src/theme/haptics.h"
#include "ui/src/theme/motion.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/scope.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"

namespace tobrix::ui {
namespace {

constexpr int kButtonBox = 44;
constexpr int kSparkleSize = 22;
// Added to the resting scale of 1, so the sparkle peaks at 1.22 of its size.
constexpr double kTwinkleScale = 0.22;
constexpr double kTwinkleTurn = 14.0;  // degrees at the full value
// Taken off full opacity, so the peak is drawn at 0.85.
constexpr double kTwinkleFade = 0.15;
constexpr double kPressScale = 0.9;
constexpr int kAvatarSize = 36;
constexpr int kLargeMinHeight = 52;
constexpr int kLargeGap = 12;
constexpr int kChevronSize = 18;
constexpr int kLargeRadius = 12;

// Adapts a plain callback to the menu's task-returning onSelected by running it and handing back a
// ready result. An empty `run` leaves onSelected unset, so a callable that would throw when
// invoked is never installed.
MenuAction menuAction(const QString& label, const QString& icon, bool destructive,
                      std::function<void()> run) {
    MenuAction action;
    action.label = label;
    action.icon = icon;
    action.destructive = destructive;
    if (run) {
        action.onSelected = [run] {
            run();
            return core::ready();
        };
    }
    return action;
}

}  // namespace

// The host becomes the QObject parent, so the scope is deleted with it.
AssistantScope::AssistantScope(bool available, Open onOpen, QObject* host)
    : QObject(host), available_(available), onOpen_(std::move(onOpen)) {}

// An unchanged value emits nothing, which spares listening buttons a needless reconsider().
void AssistantScope::setAvailable(bool available) {
    if (available_ == available) {
        return;
    }
    available_ = available;
    Q_EMIT changed();
}

void AssistantScope::open(const std::optional<AssistantContext>& context) const {
    if (onOpen_) {
        onOpen_(context);
    }
}

AssistantScope* AssistantScope::maybeOf(const QObject* place) {
    return findScope<AssistantScope>(place);
}

// The idle animation is a loop of three steps: rest_ times out, twinkle() runs the value to 1, and
// the frame handler sends it back to 0 and then has reconsider() start the next rest. rescope()
// comes last because it may start that loop, which needs the timer and handlers in place.
AssistantButton::AssistantButton(std::optional<AssistantContext> context, QWidget* parent)
    : Clickable(parent), context_(std::move(context)), twinkle_(this, 0), scale_(this, 1) {
    setObjectName(QStringLiteral("assistantButton"));
    rest_.setSingleShot(true);
    rest_.setInterval(kRestMs);
    connect(&rest_, &QTimer::timeout, this, [this] { twinkle(); });
    // Acts only on the frame where a leg has ended. A value of 1 or more means the outward leg is
    // done; a lower one means the sparkle is back. twinkling_ keeps frames outside a twinkle from
    // restarting the cycle.
    twinkle_.onFrame([this] {
        if (!twinkling_ || twinkle_.isRunning()) {
            return;
        }
        // Out, then back, then rest again while loops are still allowed.
        if (twinkle_.value() >= 1) {
            twinkle_.animateTo(0, kTwinkleMs);
        } else {
            twinkling_ = false;
            reconsider();
        }
    });
    onTap = [this] {
        HapticsScope::play(this);
        if (scope_) {
            scope_->open(context_);
        }
    };
    onTapDown = [this](QPoint) {
        pressed_ = true;
        scale_.animateTo(TobrixMotion::pressScale(kPressScale), TobrixMotion::duration(durations::kPress));
    };
    // Shared by tap up and tap cancel, so a press that is dragged away also returns to full scale.
    const auto release = [this] {
        pressed_ = false;
        scale_.animateTo(1, TobrixMotion::duration(durations::kPress));
    };
    onTapUp = [release](QPoint) { release(); };
    onTapCancel = release;
    connect(&PlatformAppearance::instance(), &PlatformAppearance::changed, this, [this] { reconsider(); });
    rescope();
}

bool AssistantButton::offered() const {
    return scope_ && scope_->available();
}

QSize AssistantButton::sizeHint() const {
    return offered() ? QSize(kButtonBox, kButtonBox) : QSize(0, 0);
}

// Run again after each move in the widget tree, since a new parent may lie under another scope or
// none. The old scope is disconnected first, otherwise its changes would go on driving this
// button. reconsider() runs even when the scope is the same.
void AssistantButton::rescope() {
    AssistantScope* scope = AssistantScope::maybeOf(parent());
    if (scope != scope_) {
        if (scope_) {
            disconnect(scope_, nullptr, this, nullptr);
        }
        scope_ = scope;
        if (scope_) {
            connect(scope_, &AssistantScope::changed, this, [this] { reconsider(); });
        }
    }
    reconsider();
}

// Brings everything that depends on availability up to date and may be called at any time. A
// button that isn't offered is fixed at 0×0 and takes no input, so it holds no room in the header.
void AssistantButton::reconsider() {
    const bool shown = offered();
    const QString label = uiText(this, QStringLiteral("assistant.buttonLabel"));
    setAccessibleName(label);
    setToolTip(label.toHtmlEscaped());
    setFixedSize(shown ? QSize(kButtonBox, kButtonBox) : QSize(0, 0));
    setInputEnabled(shown);
    refresh();
    if (!shown || !TobrixMotion::loopsAllowed()) {
        // twinkling_ is cleared before the jump to 0, so a frame reported by the jump can't pass
        // the frame handler's guard and call back into here.
        rest_.stop();
        twinkling_ = false;
        twinkle_.jumpTo(0);
        return;
    }
    // A rest or twinkle in progress is left alone; restarting the timer on every language or style
    // change would keep pushing the next twinkle back.
    if (!rest_.isActive() && !twinkle_.isRunning()) {
        rest_.start();
    }
}

void AssistantButton::twinkle() {
    // Checked again because conditions may have changed during the rest; reconsider() then resets
    // the animation.
    if (!offered() || !TobrixMotion::loopsAllowed()) {
        reconsider();
        return;
    }
    twinkling_ = true;
    twinkle_.animateTo(1, kTwinkleMs);
}

bool AssistantButton::event(QEvent* event) {
    switch (event->type()) {
        // The constructor's lookup holds only for the first parent, so a move needs a new one.
        case QEvent::ParentChange:
            rescope();
            break;
        case QEvent::LanguageChange:
        case QEvent::StyleChange:
            reconsider();
            break;
        default:
            break;
    }
    return Clickable::event(event);
}

void AssistantButton::paintEvent(QPaintEvent*) {
    if (!offered()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The eased value drives size, turn and fade together. Halfway, at 0.5, OutCubic gives 0.875:
    // scale 1 + 0.22 × 0.875 = 1.1925, turn 12.25 degrees, opacity about 0.87.
    const qreal t =
        QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(twinkle_.value(), 0.0, 1.0));
    // With the origin at the centre, scaling and rotation keep the icon in place; its rectangle is
    // therefore laid out around 0,0.
    p.translate(centre);
    const qreal s = scale_.value() * (1 + kTwinkleScale * t);
    p.scale(s, s);
    p.rotate(kTwinkleTurn * t);
    p.setOpacity(1 - kTwinkleFade * t);
    const qreal half = kSparkleSize / 2.0;
    paintIcon(p, QStringLiteral("auto_awesome"), QRectF(-half, -half, kSparkleSize, kSparkleSize),
              TobrixTokens::of(this).text);
}

QuickAddButton::QuickAddButton(const QString& label, std::function<void()> onPressed, int size, bool extended,
                               std::optional<int> width, QWidget* parent)
    : TGlassButton(label, std::move(onPressed),
                   Options{.size = size, .width = width, .selected = true, .blur = extended ? 12.0 : 20.0},
                   parent),
      label_(label),
      extended_(extended) {
    setObjectName(QStringLiteral("quickAddButton"));
}

void QuickAddButton::paintEvent(QPaintEvent* event) {
    const TobrixTokens& t = TobrixTokens::of(this);
    // Picked at each paint from the current tokens, before the base class paints, so the tint
    // follows a change of theme.
    if (extended_) {
        setTint(t.isDark() ? t.accentStrong : t.heroStart);
    }
    TGlassButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    const qreal s = currentScale();
    // Scales around the body's centre, so the icon and label shrink together with the pressed
    // glass.
    p.translate(body.center());
    p.scale(s, s);
    p.translate(-body.center());
    if (!extended_) {
        const QRectF icon(body.center().x() - 13, body.center().y() - 13, 26, 26);
        paintIcon(p, QStringLiteral("add"), icon, t.onAccent);
        return;
    }
    // Plus and label as one centred row, 8 px apart, the label cut with an ellipsis.
    const TextStyle& style = TobrixTypeScale::of(this).callout;
    QFont font = style.font();
    const QFontMetricsF metrics(font);
    // Takes off the 22 px icon, the 8 px gap and 12 px at either side. A 200 px body leaves 146 px
    // for the label; a label 70 px wide makes a 100 px row that starts 50 px left of the centre.
    const qreal room = body.width() - 22 - 8 - 24;
    const QString text = metrics.elidedText(label_, Qt::ElideRight, room);
    const qreal rowWidth = 22 + 8 + metrics.horizontalAdvance(text);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal start = body.center().x() - rowWidth / 2;
    // Right to left, the icon moves to the row's right end and the label starts at the left edge.
    const QRectF icon(rtl ? start + rowWidth - 22 : start, body.center().y() - 11, 22, 22);
    paintIcon(p, QStringLiteral("add"), icon, t.onAccent);
    const QRectF textRect(rtl ? start : start + 30, body.top(), rowWidth - 30, body.height());
    p.setFont(font);
    p.setPen(t.onAccent);
    p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), text);
}

// watcher_ must be declared before windowClass_, since members are initialized in declaration
// order and the second reads the first. The avatar and label must exist before applyForm(), which
// shows and places them.
UserMenuButton::UserMenuButton(const QString& name, std::function<void()> onSettings,
                               std::function<void()> onProfile, std::function<void()> onLogout,
                               QWidget* parent)
    : Clickable(parent),
      name_(name),
      onSettings_(std::move(onSettings)),
      onProfile_(std::move(onProfile)),
      onLogout_(std::move(onLogout)),
      watcher_(new WindowClassWatcher(this)),
      windowClass_(watcher_->current()) {
    setObjectName(QStringLiteral("userMenuButton"));
    setRingRadius(kLargeRadius);
    avatar_ = new Avatar(displayText(name_), kAvatarSize, this);
    // The children let mouse events through, so hover and taps over them reach the button.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameLabel_ = new UserText(displayText(name_), TobrixTypeScale::of(this).subhead, this);
    TextStyle nameStyle = TobrixTypeScale::of(this).subhead;
    nameStyle.size = 14;
    nameStyle.weight = 600;
    nameLabel_->setTextStyle(nameStyle);
    nameLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    onTap = [this] { openMenu(); };
    onHover = [this](bool h) {
        hovered_ = h;
        update();
    };
    connect(watcher_, &WindowClassWatcher::changed, this, [this](WindowClass c) {
        windowClass_ = c;
        applyForm();
    });
    applyForm();
    applyTexts();
    refresh();
}

// Trims the name and stands in "?" for a blank one, so the avatar, label and accessible name are
// never empty.
QString UserMenuButton::displayText(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed;
}

// Each entry gets its own copy of its callback, so a selection doesn't go through this button's
// members. The tap handler can't await the menu, so its task is spawned.
void UserMenuButton::openMenu() {
    HapticsScope::play(this);
    std::vector<MenuAction> actions;
    actions.push_back(menuAction(uiText(this, QStringLiteral("nav.settings")), QStringLiteral("settings"),
                                 false, onSettings_));
    actions.push_back(menuAction(uiText(this, QStringLiteral("profile.title")), QStringLiteral("person"),
                                 false, onProfile_));
    actions.push_back(
        menuAction(uiText(this, QStringLiteral("auth.logout")), QStringLiteral("logout"), true, onLogout_));
    core::spawn(showAnchoredMenu(this, std::move(actions)), QStringLiteral("account menu"));
}

void UserMenuButton::applyTexts() {
    const QString shown = displayText(name_);
    setAccessibleName(uiText(this, QStringLiteral("nav.accountMenu")) + QStringLiteral(": ") + shown);
    // The avatar form names the user in its tooltip; the large form shows the name itself.
    setToolTip(showsName() ? QString() : shown.toHtmlEscaped());
}

// Needed after each change of form, because the size hint, tooltip and child positions all depend
// on it. The parent's layout is invalidated so that it asks for the new hint.
void UserMenuButton::applyForm() {
    nameLabel_->setVisible(showsName());
    applyTexts();
    updateGeometry();
    if (QWidget* p = parentWidget(); p && p->layout()) {
        p->layout()->invalidate();
    }
    // Places the children even if the size stays the same and Qt sends no resize; the handler
    // ignores its argument, so null is fine.
    resizeEvent(nullptr);
    update();
}

QSize UserMenuButton::sizeHint() const {
    if (showsName()) {
        return QSize(248, kLargeMinHeight);
    }
    return QSize(kButtonBox, kButtonBox);
}

// The wide form can shrink to 36 + 12 + 18 = 66 px, where the name gets no width at all.
QSize UserMenuButton::minimumSizeHint() const {
    return showsName() ? QSize(kAvatarSize + kLargeGap + kChevronSize, kLargeMinHeight)
                       : QSize(kButtonBox, kButtonBox);
}

void UserMenuButton::resizeEvent(QResizeEvent*) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (!showsName()) {
        avatar_->setGeometry((width() - kAvatarSize) / 2, (height() - kAvatarSize) / 2, kAvatarSize,
                             kAvatarSize);
        return;
    }
    const int pad = 8;
    const int y = (height() - kAvatarSize) / 2;
    const int avatarX = rtl ? width() - pad - kAvatarSize : pad;
    avatar_->setGeometry(avatarX, y, kAvatarSize, kAvatarSize);
    const int textStart = pad + kAvatarSize + kLargeGap;
    // At 248 px the text starts at 56 and gets 248 − 56 − 8 − 18 − 4 = 162 px, ending 4 px before
    // the chevron at 222. At the 66 px minimum the sum is −20, hence the floor of 0.
    const int textWidth = std::max(0, width() - textStart - pad - kChevronSize - 4);
    // Mirrors the text box: at 248 px it begins at 30, just past the chevron that paintEvent puts
    // at 8 to 26.
    const int textX = rtl ? width() - textStart - textWidth : textStart;
    nameLabel_->setGeometry(textX, 0, textWidth, height());
}

void UserMenuButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
    }
    // A flip of direction leaves the size alone, so the children have to be mirrored here.
    if (event->type() == QEvent::LayoutDirectionChange) {
        resizeEvent(nullptr);
    }
    Clickable::changeEvent(event);
}

// Paints only the hover fill and chevron of the wide form; the avatar and name are child widgets
// that draw themselves on top.
void UserMenuButton::paintEvent(QPaintEvent*) {
    if (!showsName()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TobrixTokens& t = TobrixTokens::of(this);
    if (hovered_) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlphaF(t.text, 0.06));
        p.drawRoundedRect(QRectF(rect()), kLargeRadius, kLargeRadius);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int pad = 8;
    // Uses the same 8 px padding and chevron size as resizeEvent(); change them together or the
    // name will run into the chevron.
    const QRectF chevron(rtl ? pad : width() - pad - kChevronSize, (height() - kChevronSize) / 2.0,
                         kChevronSize, kChevronSize);
    paintIcon(p, QStringLiteral("unfold_more"), chevron, t.textSecondary);
}

}  // namespace tobrix::ui
