/*
 * Draws a translucent panel from a stored, blurred picture of another widget, laid over with a
 * tint and edged with a rim or line. Changes of size, position, spec or backdrop all end in
 * scheduleCapture(), which lets capture() refresh the picture from the event loop, while painting
 * just reads the last result. The material is resolved afresh for every capture and paint. Shadow
 * margins decide where the shape lies inside the widget, so they are applied again when the spec
 * or the platform appearance changes.
 */
#include "ui/src/glass/glass_surface.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

#include "ui/src/glass/blur.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/glass/surface_painters.h"
#include "ui/src/theme/platform_appearance.h"
#include "ui/src/theme/tokens.h"

namespace tobrix::ui {

GlassSurface::GlassSurface(const Spec& spec, QWidget* parent) : QWidget(parent), spec_(spec) {
    setAttribute(Qt::WA_TranslucentBackground);
    // High contrast drops the shadows, so a change of appearance can move the shape as well as
    // recolour it.
    connect(&PlatformAppearance::instance(), &PlatformAppearance::changed, this, [this] {
        applyMargins();
        update();
    });
    applyMargins();
}

void GlassSurface::setSpec(const Spec& spec) {
    // The spec is stored first because applyMargins() computes from it. Blur and shadow reach both
    // affect the captured picture, hence the new capture.
    spec_ = spec;
    applyMargins();
    scheduleCapture();
    update();
}

void GlassSurface::setBackdrop(QWidget* source) {
    if (backdrop_ == source) {
        return;
    }
    // The QPointer is null if the old source has been destroyed, so the filter is removed only
    // from a live widget.
    if (backdrop_) {
        backdrop_->removeEventFilter(this);
    }
    backdrop_ = source;
    if (source != nullptr) {
        source->installEventFilter(this);
        // Scrolling moves the content without resizing or moving the scroll area, so eventFilter()
        // would not notice it; the bars' values are watched instead.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(source)) {
            for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
                connect(bar, &QScrollBar::valueChanged, this, &GlassSurface::scheduleCapture);
            }
        }
    }
    scheduleCapture();
}

void GlassSurface::refreshBackdrop() {
    scheduleCapture();
}

QList<BoxShadow> GlassSurface::activeShadows() const {
    return material() == GlassMaterial::highContrast ? QList<BoxShadow>() : spec_.shadows;
}

// Takes the largest reach per side over all shadows; an offset adds to the side it points to and
// takes from the opposite one. Blur 20, spread 0 and offset (0, 8) reach 30, giving left 30, top
// 22, right 30, bottom 38.
QMargins GlassSurface::shadowMargins() const {
    const QList<BoxShadow> shadows = activeShadows();
    if (shadows.isEmpty()) {
        return {};
    }
    qreal left = 0, top = 0, right = 0, bottom = 0;
    for (const BoxShadow& s : shadows) {
        const qreal reach = 1.5 * s.blur + s.spread;
        left = std::max(left, reach - s.offset.x());
        right = std::max(right, reach + s.offset.x());
        top = std::max(top, reach - s.offset.y());
        bottom = std::max(bottom, reach + s.offset.y());
    }
    // Rounds up so that a fractional reach keeps a whole pixel, and turns a negative reach into no
    // margin.
    auto c = [](qreal v) { return static_cast<int>(std::ceil(std::max<qreal>(0, v))); };
    return {c(left), c(top), c(right), c(bottom)};
}

QRectF GlassSurface::shapeRect() const {
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

void GlassSurface::applyMargins() {
    setContentsMargins(shadowMargins());
}

// Merges a burst of requests into one capture: the first starts a zero timer, and later ones
// return until it has fired. With this as the timer's context, nothing runs once the surface is
// destroyed.
void GlassSurface::scheduleCapture() {
    if (capturePending_ || !backdrop_) {
        return;
    }
    capturePending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before capturing, so a request that arrives during the capture queues another
        // one.
        capturePending_ = false;
        capture();
    });
}

void GlassSurface::capture() {
    // A hidden or empty surface skips the work; showEvent() and resizeEvent() ask again later.
    if (!backdrop_ || !isVisible() || width() <= 0 || height() <= 0) {
        return;
    }
    const GlassMaterial m = material();
    // These materials draw without a picture, so the old one is released.
    if (m == GlassMaterial::reduced || m == GlassMaterial::highContrast || m == GlassMaterial::tint) {
        captured_ = QImage();
        return;
    }
    const QRect shape = shapeRect().toAlignedRect();
    // mapTo() and mapFrom() need an ancestor, and the backdrop may be a sibling, so the position
    // goes through the window. Both widgets must therefore share one window.
    const QRect area(backdrop_->mapFrom(window(), mapTo(window(), shape.topLeft())), shape.size());
    // While the backdrop renders, this surface (if it lies inside it) paints nothing.
    capturing_ = true;
    captured_ = captureBackdrop(backdrop_, area, spec_.blur, m == GlassMaterial::shader);
    capturing_ = false;
    update();
}

void GlassSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleCapture();
}

void GlassSurface::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    scheduleCapture();
}

void GlassSurface::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleCapture();
}

bool GlassSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == backdrop_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                                 event->type() == QEvent::LayoutRequest)) {
        scheduleCapture();
    }
    // The event is only observed; the backdrop still handles it.
    return QWidget::eventFilter(watched, event);
}

void GlassSurface::paintEvent(QPaintEvent*) {
    if (capturing_) {
        return;
    }
    QPainter p(this);
    paintGlassShape(p, this, shapeRect(), spec_, captured_);
}

void paintGlassShape(QPainter& p, const QWidget* context, const QRectF& shape, const GlassSurface::Spec& spec,
                     const QImage& backdrop) {
    if (shape.width() <= 0 || shape.height() <= 0) {
        return;
    }
    const TobrixTokens& t = TobrixTokens::of(context);
    const GlassMaterial m = resolveGlassMaterial(context);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = spec.radius;
    const QPainterPath path = roundedShape(shape, radius);
    // Matches activeShadows(): high contrast keeps no margins, so a shadow would have no room.
    if (m != GlassMaterial::highContrast) {
        paintOuterShadow(p, shape, radius, spec.shadows);
    }

    auto border = [&](const QColor& color, qreal width) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, width));
        if (spec.edge == GlassEdge::all) {
            // A pen is centred on its path, so moving the path in by half the width keeps the
            // stroke inside the shape. Width 1 on radius 18 gives inset 0.5 and radius 17.5.
            const qreal inset = width / 2;
            p.drawPath(roundedShape(shape.adjusted(inset, inset, -inset, -inset),
                                    std::max<qreal>(0, radius - inset)));
        } else {
            // The clip keeps the ends of the straight line from sticking out past rounded top
            // corners.
            p.save();
            p.setClipPath(path);
            p.drawLine(QPointF(shape.left(), shape.top() + width / 2),
                       QPointF(shape.right(), shape.top() + width / 2));
            p.restore();
        }
    };

    if (m == GlassMaterial::highContrast) {
        p.fillPath(path, spec.fallbackFill.value_or(t.surface));
        border(t.borderStrong, 1);
    } else if (m == GlassMaterial::reduced) {
        p.fillPath(path, spec.fallbackFill.value_or(withAlphaF(t.surface, 0.96)));
        border(t.borderStrong, 0.5);
    } else {
        // Backdrop and tint are rectangles, cut to the rounded shape by this clip; the inner
        // restore() lifts it before the edge is drawn.
        p.save();
        p.setClipPath(path);
        if (!backdrop.isNull()) {
            // The capture is a quarter of the shape's size and is stretched back here, so
            // smoothing hides the enlarged pixels.
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(shape, backdrop);
        }
        const std::optional<QColor> own = t.isDark() ? spec.darkTint : spec.lightTint;
        p.fillRect(shape, own.value_or(spec.strong ? t.glassFillStrong : t.glassFill));
        p.restore();
        if (spec.edge == GlassEdge::all) {
            paintGlassRim(p, shape, radius, context->layoutDirection(), t.isDark() ? 0.1 : 0.35,
                          t.glassHighlight, t.glassRim, t.shadow);
        } else {
            border(t.hairline, 1);
        }
    }
    p.restore();
}

// No theme can be looked up before the widget exists, so the light shadow colour stands in until
// paintEvent() compares it with the surrounding theme.
TGlassSurface::TGlassSurface(const TGlassSpec& spec, QWidget* parent)
    : GlassSurface(surfaceSpec(spec, TobrixTokens::light().shadowStrong), parent), glass_(spec) {}

GlassSurface::Spec TGlassSurface::surfaceSpec(const TGlassSpec& g, const QColor& shadowColor) {
    Spec s;
    s.radius = g.radius;
    s.edge = GlassEdge::all;
    s.lightTint = g.tint;
    s.darkTint = g.tint;
    s.shadows = g.shadow ? TobrixShadows::glass(shadowColor) : QList<BoxShadow>();
    s.blur = g.blur;
    s.strong = g.strong;
    s.fallbackFill = g.fallbackFill;
    return s;
}

void TGlassSurface::paintEvent(QPaintEvent* event) {
    // The shadow colour follows the theme the surface sits in.
    const QColor shadow = TobrixTokens::of(this).shadowStrong;
    // setSpec() asks for another paint and a capture, so it is called only when the stored colour
    // differs. Starting from spec() keeps whatever else was set since construction.
    if (glass_.shadow && (spec().shadows.isEmpty() || spec().shadows.front().color != shadow)) {
        Spec s = spec();
        s.shadows = TobrixShadows::glass(shadow);
        setSpec(s);
    }
    GlassSurface::paintEvent(event);
}

}  // namespace tobrix::ui
