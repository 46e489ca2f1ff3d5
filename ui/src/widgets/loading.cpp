/*
 * Provides the loading and entrance visuals: a pulsing placeholder, a one-time fade-in wrapper
 * with its graphics effect, and a spinner. The placeholder and the spinner match their loops to
 * visibility and the motion setting in a reconsider method, run at construction, on show and on
 * each appearance change. MountFade instead runs once, passing eased progress to an EntranceEffect
 * set on its content.
 */
#include "ui/src/widgets/loading.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/src/theme/motion.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"

namespace tobrix::ui {

Skeleton::Skeleton(std::optional<qreal> width, qreal height, qreal radius, QWidget* parent)
    : QWidget(parent), radius_(radius), pulse_(this, 0.5) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (width) {
        setFixedSize(static_cast<int>(std::ceil(*width)), static_cast<int>(std::ceil(height)));
    } else {
        setFixedHeight(static_cast<int>(std::ceil(height)));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    connect(&PlatformAppearance::instance(), &PlatformAppearance::changed, this, &Skeleton::reconsider);
    reconsider();
}

// Starts the pulse only if it is not already running, so repeated calls do not restart it. With
// loops allowed but the widget hidden it changes nothing: hideEvent does the stopping.
void Skeleton::reconsider() {
    if (TobrixMotion::loopsAllowed() && isVisible()) {
        if (!pulse_.isRunning()) {
            pulse_.loop(0, 1, kPeriodMs, true, QEasingCurve::Linear);
        }
    } else if (!TobrixMotion::loopsAllowed()) {
        pulse_.jumpTo(0.5);
    }
}

void Skeleton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reconsider();
}

void Skeleton::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nothing ticks for a placeholder nobody sees.
    if (pulse_.isRunning()) {
        pulse_.jumpTo(0.5);
    }
}

qreal Skeleton::currentOpacity() const {
    // Easing is applied here because the pulse itself runs linearly. At the rest value 0.5 the
    // curve gives 0.5, so the opacity is 0.55 + 0.45 * 0.5 = 0.775.
    return 0.55 + 0.45 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(pulse_.value());
}

void Skeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(currentOpacity());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, TobrixTokens::of(this).surfaceStrong);
}

void EntranceEffect::set(qreal opacity, qreal offsetY, qreal scale) {
    opacity_ = opacity;
    offsetY_ = offsetY;
    scale_ = scale;
    update();
}

void EntranceEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap pixmap =
        sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    const QRectF bounds = boundingRect();
    // Read from the bottom up: the centre goes to the origin, the scale applies there, then the
    // content returns to its centre plus the vertical offset. The offset itself is therefore not
    // scaled.
    painter->translate(bounds.center() + QPointF(0, offsetY_));
    painter->scale(scale_, scale_);
    painter->translate(-bounds.center());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

MountFade::MountFade(QWidget* content, QWidget* parent, qreal startScale)
    : QWidget(parent), content_(content), startScale_(startScale), value_(this, 0) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    value_.onFrame([this] { apply(); });
}

qreal MountFade::progress() const {
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(value_.value());
}

void MountFade::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) {
        return;
    }
    started_ = true;
    if (TobrixMotion::reduced()) {
        value_.jumpTo(1);
        return;
    }
    effect_ = new EntranceEffect(content_);
    content_->setGraphicsEffect(effect_);
    value_.animateTo(1, kDurationMs, QEasingCurve::Linear);
    // A new effect starts fully opaque, so the first values are set now instead of waiting for an
    // animation frame.
    apply();
}

// Clearing the graphics effect deletes it, and the QPointer then reads null, so further calls do
// nothing. Midway, v = 0.5 gives opacity 0.5, a 6 px offset and, with a start scale of 0.97, scale
// 0.985.
void MountFade::apply() {
    const qreal v = progress();
    if (effect_) {
        if (!value_.isRunning() && v >= 1) {
            // Done: no effect left behind to cost a pixmap per paint.
            content_->setGraphicsEffect(nullptr);
            return;
        }
        effect_->set(v, (1 - v) * kLift, startScale_ + (1 - startScale_) * v);
    }
}

AppSpinner::AppSpinner(qreal size, QWidget* parent) : QWidget(parent), size_(size), turn_(this, 0) {
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    connect(&PlatformAppearance::instance(), &PlatformAppearance::changed, this, &AppSpinner::reconsider);
    reconsider();
}

void AppSpinner::setColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

void AppSpinner::setSemanticLabel(const QString& label) {
    setAccessibleName(label);
}

void AppSpinner::reconsider() {
    if (TobrixMotion::loopsAllowed() && isVisible()) {
        if (!turn_.isRunning()) {
            turn_.loop(0, 1, 1400, false, QEasingCurve::Linear);
        }
    } else {
        turn_.jumpTo(0);
    }
}

void AppSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reconsider();
}

void AppSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_.jumpTo(0);
}

void AppSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = strokeWidth();
    // A pen is centred on its path, so the box shrinks by half the stroke on each side to keep the
    // arc inside: size 28 has a 3 px stroke and a 1.5 px inset.
    const QRectF box = QRectF(0, 0, size_, size_).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(color_.value_or(TobrixTokens::of(this).accentStrong), stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    if (!TobrixMotion::loopsAllowed()) {
        // A still determinate arc at 30 %, from the top, clockwise.
        p.drawArc(box, 90 * 16, static_cast<int>(-0.3 * 360 * 16));
        return;
    }
    // The arc grows and shrinks while the whole turns.
    const qreal t = turn_.value();
    // Both ends of the cycle must look alike or the loop would jump. At t = 0 the sweep is 40 and
    // the start 90; at t = 0.5 they are 270 and -390; at t = 1 the sweep is 40 again and the start
    // -630, the same angle as 90. drawArc takes sixteenths of a degree and counts clockwise as
    // negative.
    const qreal grow = 0.5 - 0.5 * std::cos(t * 2 * M_PI);
    const qreal sweep = 40 + 230 * grow;
    const qreal start = 90 - t * 720 - grow * 120;
    p.drawArc(box, static_cast<int>(start * 16), static_cast<int>(-sweep * 16));
}

}  // namespace tobrix::ui
