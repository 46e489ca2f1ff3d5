#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>
#include <vector>

#include "ui/src/theme/motion.h"
#include "ui/src/theme/tokens.h"

class QPainter;

namespace tobrix::ui {

// One soft elliptical glow of the ambient background.
struct AmbientGlow {
    QColor color;
    QPointF center;
    QSizeF radii;
};

// The glows the ambient background draws on a w×h page (transparent ones left out), mirrored in
// right-to-left layouts.
std::vector<AmbientGlow> ambientGlows(QSizeF size, const TobrixTokens& tokens, bool rtl);
// Height of the top wash: the top 260 px, or the whole page when it is lower.
qreal ambientWashHeight(qreal pageHeight);
// The page background with its glows and top wash.
void paintAmbient(QPainter& painter, QSizeF size, const TobrixTokens& tokens, bool rtl);

// The rounded rectangle of `rect` with corner `radius`, scaled down where corners would overlap.
QPainterPath roundedShape(const QRectF& rect, qreal radius);

// How far shadows reach beyond their shape, and the Gaussian sigma of a blur radius.
qreal shadowExtent(const QList<BoxShadow>& shadows);
qreal shadowSigma(qreal blurRadius);
// Shadows drawn only outside the shape, so a translucent body never shows its own shadow.
void paintOuterShadow(QPainter& painter, const QRectF& shape, qreal radius, const QList<BoxShadow>& shadows);

// The lit rim of glass: a white sheen from the start corner, a gradient rim line and an inner line.
void paintGlassRim(QPainter& painter, const QRectF& rect, qreal radius, Qt::LayoutDirection direction,
                   qreal sheenAlpha, const QColor& highlight, const QColor& rim, const QColor& inner);
// The rim of the hero card: a 1 px white gradient line from its top-start to its bottom-end.
void paintHeroRim(QPainter& painter, const QRectF& rect, Qt::LayoutDirection direction);

// The page background: the `background` token with soft glows and a top wash (flat in high
// contrast). Pages put their content on it; the glows are cached and repainted only when the size,
// the token set or the direction changes.
class AmbientBackground : public QWidget {
    Q_OBJECT

  public:
    explicit AmbientBackground(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage cache_;
    const TobrixTokens* cachedTokens_ = nullptr;
    bool cachedRtl_ = false;
};

}  // namespace tobrix::ui
