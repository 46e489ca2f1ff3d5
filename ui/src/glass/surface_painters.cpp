/*
 * Paints the soft layers around and behind content: page glows, drop shadows and gradient rims.
 * Shadows take the costly path, where a small rounded shape is drawn, blurred and cached, then
 * placed whole or cut into pieces and stretched around the real shape. The rims run a gradient
 * from one corner to the opposite one and swap sides for right-to-left layouts. The background
 * widget renders its glows into an image and reuses it until size, pixel ratio, theme tokens or
 * direction change.
 */
#include "ui/src/glass/surface_painters.h"

#include <QCache>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "ui/src/glass/blur.h"
#include "ui/src/theme/platform_appearance.h"

namespace tobrix::ui {

// Centres and radii are fractions of the page. On a 400 by 800 page the first glow has its centre
// at (60, 0) and radii 248 and 320; right-to-left moves that centre to x = 340.
std::vector<AmbientGlow> ambientGlows(QSizeF size, const TobrixTokens& t, bool rtl) {
    const qreal w = size.width();
    const qreal h = size.height();
    std::vector<AmbientGlow> all{
        {t.glowAccent, {0.15 * w, 0}, {0.62 * w, 0.40 * h}},
        {t.glowCyan, {w, 0.06 * h}, {0.52 * w, 0.36 * h}},
        {t.glowIndigo, {0.05 * w, 0.78 * h}, {0.55 * w, 0.30 * h}},
    };
    if (t.isDark()) {
        all.push_back({t.ambientTint, {0.92 * w, h}, {0.46 * w, 0.40 * h}});
    }
    std::vector<AmbientGlow> shown;
    for (AmbientGlow g : all) {
        // A fully transparent colour would add nothing, so its gradient is never painted.
        if (g.color.alpha() == 0) {
            continue;
        }
        if (rtl) {
            g.center.setX(w - g.center.x());
        }
        shown.push_back(g);
    }
    return shown;
}

// Covers the whole of a short page but stops at 260: a height of 200 gives 200, a height of 900
// gives 260.
qreal ambientWashHeight(qreal pageHeight) {
    return std::min<qreal>(pageHeight, 260);
}

void paintAmbient(QPainter& p, QSizeF size, const TobrixTokens& t, bool rtl) {
    if (size.width() <= 0 || size.height() <= 0) {
        return;
    }
    p.save();
    // Several glows are centred on or near an edge and reach past the page, so they are cut here.
    p.setClipRect(QRectF(QPointF(), size));
    p.fillRect(QRectF(QPointF(), size), t.background);
    for (const AmbientGlow& g : ambientGlows(size, t, rtl)) {
        p.save();
        // A radial gradient is circular. Moving the origin to the centre and scaling by the two
        // radii turns the unit circle into the wanted ellipse, and the 2 by 2 square around the
        // origin covers it. Past radius 1 the last, transparent stop continues, so the square's
        // corners stay clear.
        p.translate(g.center);
        p.scale(g.radii.width(), g.radii.height());
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setColorAt(0, g.color);
        gradient.setColorAt(0.72, fade(g.color, 0.4));
        gradient.setColorAt(1, withAlphaF(g.color, 0));
        p.fillRect(QRectF(-1, -1, 2, 2), gradient);
        p.restore();
    }
    const qreal washHeight = ambientWashHeight(size.height());
    const QColor wash = t.isDark() ? withAlphaF(Qt::black, 0.45) : withAlphaF(Qt::white, 0.7);
    QLinearGradient gradient(0, 0, 0, washHeight);
    gradient.setColorAt(0, wash);
    gradient.setColorAt(1, withAlphaF(wash, 0));
    p.fillRect(QRectF(0, 0, size.width(), washHeight), gradient);
    p.restore();
}

QPainterPath roundedShape(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // Limits the radius to half the shorter side, which is how 9999 becomes a capsule: a 120 by 40
    // rect gets radius 20. Negative radii, as insets can produce, become 0.
    const qreal r = std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    path.addRoundedRect(rect, r, r);
    return path;
}

// One distance that holds in all directions, using the length of the offset. Offset (3, 4), blur
// 20 and spread 2 give 5 + 30 + 2 = 37. It starts at 0, so it is never negative.
qreal shadowExtent(const QList<BoxShadow>& shadows) {
    qreal e = 0;
    for (const BoxShadow& s : shadows) {
        e = std::max(e, std::hypot(s.offset.x(), s.offset.y()) + 1.5 * s.blur + s.spread);
    }
    return e;
}

// Blur 20 gives a sigma of about 12.05. The test keeps the added 0.5 from softening a shadow that
// has no blur.
qreal shadowSigma(qreal blurRadius) {
    return blurRadius > 0 ? 0.57735 * blurRadius + 0.5 : 0;
}

namespace {

// The blurred image of one shadow of a rounded shape of `drawn` size, with the shape at (pad,
// pad). It depends on nothing else, so cards of one size share it: a repaint (a scroll, every
// frame of an animation over the cards) draws it again without blurring again. One cache per
// thread, since statements are painted off the UI thread too.
QImage blurredShadow(const QSizeF& drawn, qreal pad, qreal radius, const BoxShadow& s, qreal sigma,
                     qreal dpr) {
    // Entries are charged by their size in bytes, so this limits each thread's cache to 8 MiB.
    constexpr int kCacheBytes = 8 << 20;
    thread_local QCache<QString, QImage> cache(kCacheBytes);
    // %a writes the numbers exactly, so two close sizes cannot share a key through rounding. The
    // offset is left out because it only moves the finished image, and sigma stands for the blur.
    const QString key =
        QString::asprintf("%a %a %a %a %a %a %a %llx", drawn.width(), drawn.height(), pad, radius, s.spread,
                          sigma, dpr, static_cast<unsigned long long>(s.color.rgba64()));
    if (const QImage* found = cache.object(key)) {
        // The copy shares its pixels until someone changes it, so the caller may set a pixel ratio
        // without altering the cached image.
        return *found;
    }
    const QRectF drawnArea(0, 0, drawn.width() + 2 * pad, drawn.height() + 2 * pad);
    QImage image((drawnArea.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends this painter before the blur works on the same pixels.
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(dpr, dpr);
        // Spread widens the corners along with the shape; a negative spread larger than the radius
        // leaves square corners.
        ip.fillPath(roundedShape(QRectF(QPointF(pad, pad), drawn), std::max<qreal>(0, radius + s.spread)),
                    s.color);
    }
    // The image is in device pixels, so sigma is scaled as well: 12 becomes 24 at a ratio of 2.
    gaussianBlur(image, sigma * dpr);
    const auto cost = static_cast<qsizetype>(image.sizeInBytes());
    // An image above a quarter of the limit, 2 MiB, is not kept, so one big shadow cannot push out
    // many small ones. At 4 bytes a pixel, 700 by 700 is cached and 800 by 800 is not. The cache
    // owns the copy made here, so eviction does not touch the returned image.
    if (cost <= kCacheBytes / 4) {
        cache.insert(key, new QImage(image), cost);
    }
    return image;
}

}  // namespace

void paintOuterShadow(QPainter& p, const QRectF& shape, qreal radius, const QList<BoxShadow>& shadows) {
    if (shadows.isEmpty() || shape.width() <= 0 || shape.height() <= 0) {
        return;
    }
    const qreal e = shadowExtent(shadows);
    // The clip is a larger rect with the shape cut out. Without the hole the shadow would show
    // through translucent glass.
    QPainterPath clip;
    clip.addRect(shape.adjusted(-(e + 8), -(e + 8), e + 8, e + 8));
    clip = clip.subtracted(roundedShape(shape, radius));
    p.save();
    p.setClipPath(clip);
    for (const BoxShadow& s : shadows) {
        const qreal sigma = shadowSigma(s.blur);
        // Three sigmas leave room for the blur to fade out inside the image. Blur 20 without
        // spread gives 36.14 + 2, rounded up to 39.
        const qreal pad = std::ceil(3 * sigma + s.spread + 2);
        const QRectF grown = shape.translated(s.offset).adjusted(-s.spread, -s.spread, s.spread, s.spread);
        const QRectF area = grown.adjusted(-pad, -pad, pad, pad);
        const qreal dpr = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
        // Along a long straight side every row (or column) of the shadow is the same: a large
        // shape is blurred as a small one whose middle row and column are then stretched, so the
        // cost does not grow with the shape's size.
        const qreal cap = std::ceil(radius + s.spread + 2 * pad) + 2;
        const bool tall = grown.height() > 2 * cap + 16;
        const bool wide = grown.width() > 2 * cap + 16;
        const QRectF drawn(grown.topLeft(),
                           QSizeF(wide ? 2 * cap : grown.width(), tall ? 2 * cap : grown.height()));
        QImage image = blurredShadow(drawn.size(), pad, radius, s, sigma, dpr);
        if (!tall && !wide) {
            // With the ratio set, the image is drawn at its logical size, and its padding lines up
            // with the corner of area.
            image.setDevicePixelRatio(dpr);
            p.drawImage(area.topLeft(), image);
            continue;
        }
        // Source cuts (image pixels) and target cuts (logical) of the three columns and rows.
        const int w = image.width();
        const int h = image.height();
        // A shortened axis is cut into two end pieces around a single pixel from the middle, and
        // that pixel is the part to be stretched.
        const int cx = wide ? w / 2 : w;
        const int cy = tall ? h / 2 : h;
        const QList<std::pair<int, int>> cols =
            wide ? QList<std::pair<int, int>>{{0, cx}, {cx, 1}, {cx, w - cx}}
                 : QList<std::pair<int, int>>{{0, w}};
        const QList<std::pair<int, int>> rows =
            tall ? QList<std::pair<int, int>>{{0, cy}, {cy, 1}, {cy, h - cy}}
                 : QList<std::pair<int, int>>{{0, h}};
        const auto targets = [dpr](const QList<std::pair<int, int>>& cuts, qreal start, qreal length) {
            QList<std::pair<qreal, qreal>> out;
            if (cuts.size() == 1) {
                out.append({start, length});
                return out;
            }
            // End pieces keep their natural size, converted from image pixels to logical units,
            // and the middle takes the rest. A shape 300 wide with pad 39 covers 378; its 274
            // pixel image at ratio 1 gives 137, 104 and 137.
            const qreal first = cuts[0].second / dpr;
            const qreal last = cuts[2].second / dpr;
            out.append({start, first});
            out.append({start + first, length - first - last});
            out.append({start + length - last, last});
            return out;
        };
        const QList<std::pair<qreal, qreal>> xs = targets(cols, area.left(), area.width());
        const QList<std::pair<qreal, qreal>> ys = targets(rows, area.top(), area.height());
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < cols.size(); ++c) {
                if (rows.size() == 3 && cols.size() == 3 && r == 1 && c == 1) {
                    continue;  // under the shape, clipped away
                }
                p.drawImage(QRectF(xs[c].first, ys[r].first, xs[c].second, ys[r].second), image,
                            QRect(cols[c].first, rows[r].first, cols[c].second, rows[r].second));
            }
        }
    }
    p.restore();
}

void paintGlassRim(QPainter& p, const QRectF& rect, qreal radius, Qt::LayoutDirection direction,
                   qreal sheenAlpha, const QColor& highlight, const QColor& rim, const QColor& inner) {
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    // The light comes from the leading top corner, so the start and end points are mirrored for
    // right-to-left.
    const QPointF start = direction == Qt::LeftToRight ? rect.topLeft() : rect.topRight();
    const QPointF end = direction == Qt::LeftToRight ? rect.bottomRight() : rect.bottomLeft();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedShape(rect, radius);
    p.setClipPath(shape);
    // The sheen is measured by the width alone: on a rect 200 wide it has faded out 180 from the
    // corner.
    QRadialGradient sheen(start, 0.9 * rect.width());
    sheen.setColorAt(0, withAlphaF(Qt::white, sheenAlpha));
    sheen.setColorAt(1, withAlphaF(Qt::white, 0));
    p.fillRect(rect, sheen);
    p.setClipping(false);

    QLinearGradient line(start, end);
    line.setColorAt(0, highlight);
    line.setColorAt(0.45, rim);
    line.setColorAt(0.7, rim);
    line.setColorAt(1, fade(highlight, 0.6));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(line), 1));
    p.drawPath(roundedShape(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max<qreal>(0, radius - 0.5)));
    // Drawn over the outer half of the 1 wide rim: this stroke covers 0 to 0.5 from the edge,
    // leaving the rim visible from 0.5 to 1.
    p.setPen(QPen(inner, 0.5));
    p.drawPath(roundedShape(rect.adjusted(0.25, 0.25, -0.25, -0.25), std::max<qreal>(0, radius - 0.25)));
    p.restore();
}

void paintHeroRim(QPainter& p, const QRectF& rect, Qt::LayoutDirection direction) {
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    const QPointF start = direction == Qt::LeftToRight ? rect.topLeft() : rect.topRight();
    const QPointF end = direction == Qt::LeftToRight ? rect.bottomRight() : rect.bottomLeft();
    QLinearGradient line(start, end);
    line.setColorAt(0, QColor(255, 255, 255, 115));
    line.setColorAt(0.5, QColor(255, 255, 255, 13));
    line.setColorAt(1, withAlphaF(Qt::white, 0.2));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(line), 1));
    // The radius is fixed: 27.5 after the half pixel inset fits a surface with 28 corners,
    // whatever the size of rect.
    p.drawPath(roundedShape(rect.adjusted(0.5, 0.5, -0.5, -0.5), 27.5));
    p.restore();
}

AmbientBackground::AmbientBackground(QWidget* parent) : QWidget(parent) {
    // Tells Qt not to clear the background first, so each path through paintEvent() has to fill
    // the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&PlatformAppearance::instance(), &PlatformAppearance::changed, this, [this] {
        cache_ = QImage();
        update();
    });
}

void AmbientBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TobrixTokens& tokens = TobrixTokens::of(this);
    if (PlatformAppearance::instance().highContrast()) {
        p.fillRect(rect(), tokens.background);
        return;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal dpr = devicePixelRatioF();
    // Tokens are compared by address, so the image is redrawn when the lookup returns another
    // object. The size is compared in device pixels, which also catches a move to a screen with
    // another ratio.
    if (cache_.isNull() || cache_.size() != size() * dpr || cachedTokens_ != &tokens || cachedRtl_ != rtl) {
        cache_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so paintAmbient() can work in logical units and still fill
        // every device pixel.
        cache_.setDevicePixelRatio(dpr);
        QPainter cp(&cache_);
        cp.setRenderHint(QPainter::Antialiasing);
        paintAmbient(cp, size(), tokens, rtl);
        cachedTokens_ = &tokens;
        cachedRtl_ = rtl;
    }
    p.drawImage(QPoint(), cache_);
}

}  // namespace tobrix::ui
