#include "ui/src/glass/glass_material.h"

#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/theme/platform_appearance.h"

namespace tobrix::ui {

GlassMaterial resolveGlassMaterial(const QObject* place) {
    if (PlatformAppearance::instance().highContrast()) {
        return GlassMaterial::highContrast;
    }
    if (ReduceTransparencyScope::of(place)) {
        return GlassMaterial::reduced;
    }
    return GlassMaterial::shader;
}

QCoro::Task<void> initializeTobrixGlass() {
    // Glass is painted with QPainter from a blurred backdrop; nothing needs preparing.
    co_return;
}

}  // namespace tobrix::ui
