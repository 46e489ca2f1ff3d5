#include "ui/src/glass/glass_material.h"

#include <QImage>

#include "ui/src/glass/blur.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/theme/platform_appearance.h"

namespace tobrix::ui {
namespace {

// Runs the blur and saturation passes once on a small image, so the first frame's glass does not
// pay for their first use.
QCoro::Task<void> warmGlassRenderer() {
    QImage probe(16, 16, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::gray);
    gaussianBlur(probe, 2.0);
    applyColorMatrix(probe, saturationMatrix());
    co_return;
}

GlassRendererInit& rendererInit() {
    static GlassRendererInit init;
    return init;
}

}  // namespace

GlassMaterial resolveGlassMaterial(const QObject* place) {
    if (PlatformAppearance::instance().highContrast()) {
        return GlassMaterial::highContrast;
    }
    if (ReduceTransparencyScope::of(place)) {
        return GlassMaterial::reduced;
    }
    return GlassMaterial::shader;
}

void setGlassRendererInit(GlassRendererInit init) {
    rendererInit() = std::move(init);
}

QCoro::Task<void> initializeTobrixGlass() {
    try {
        const GlassRendererInit init = rendererInit();
        if (init) {
            co_await init();
        } else {
            co_await warmGlassRenderer();
        }
    } catch (...) {
        // A failing effect never blocks start-up.
    }
}

}  // namespace tobrix::ui
