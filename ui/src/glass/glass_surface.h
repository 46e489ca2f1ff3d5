#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "ui/src/glass/glass_material.h"
#include "ui/src/theme/motion.h"

namespace tobrix::ui {

// Translucent chrome over the content behind it: the backdrop blurred (and saturated), a tint, and
// a lit rim — or a single top line for bars. With reduced transparency or high contrast it is an
// opaque surface with a border instead. Children go inside the shape; drop shadows fall outside it,
// in the margins the surface keeps for them (shadowMargins()).
class GlassSurface : public QWidget {
    Q_OBJECT

  public:
    struct Spec {
        qreal radius = 18;  // 9999 or more: fully rounded
        GlassEdge edge = GlassEdge::all;
        std::optional<QColor> lightTint;
        std::optional<QColor> darkTint;
        QList<BoxShadow> shadows;
        qreal blur = 20;
        bool strong = false;
        std::optional<QColor> fallbackFill;
    };

    explicit GlassSurface(const Spec& spec, QWidget* parent = nullptr);

    const Spec& spec() const { return spec_; }
    void setSpec(const Spec& spec);

    // The widget whose pixels lie behind this surface (usually the page body or its scroll area).
    // Without one the surface shows its tint alone.
    void setBackdrop(QWidget* source);
    // Captures the backdrop again (after the content behind scrolled or changed).
    void refreshBackdrop();

    GlassMaterial material() const { return resolveGlassMaterial(this); }
    // The shape, inside the shadow margins.
    QRectF shapeRect() const;
    QMargins shadowMargins() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void scheduleCapture();
    void capture();
    void applyMargins();
    QList<BoxShadow> activeShadows() const;

    Spec spec_;
    QPointer<QWidget> backdrop_;
    QImage captured_;
    bool capturePending_ = false;
    bool capturing_ = false;
};

// Paints one glass shape as a GlassSurface would, for controls that draw their own glass.
void paintGlassShape(QPainter& painter, const QWidget* context, const QRectF& shape,
                     const GlassSurface::Spec& spec, const QImage& backdrop = QImage());

// The glass most chrome uses: a radius (9999 or more for capsules and circles), a blur, the strong
// or a custom tint, an opaque fill for the solid materials, and the glass drop shadow.
struct TGlassSpec {
    qreal radius = 9999;
    qreal blur = 20;
    bool strong = false;
    std::optional<QColor> tint;
    std::optional<QColor> fallbackFill;
    bool shadow = false;
};

// A GlassSurface configured from a TGlassSpec; the glass shadow takes the current `shadowStrong`.
class TGlassSurface : public GlassSurface {
    Q_OBJECT

  public:
    explicit TGlassSurface(const TGlassSpec& spec, QWidget* parent = nullptr);
    static Spec surfaceSpec(const TGlassSpec& spec, const QColor& shadowColor);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TGlassSpec glass_;
};

}  // namespace tobrix::ui
