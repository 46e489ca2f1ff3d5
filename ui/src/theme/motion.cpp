/*
 * Evaluates springs in closed form, so a position at any time needs no stepping through earlier
 * frames, and defines the shared springs and shadows. Duration and bounce become stiffness and
 * damping, which position() and displacement() turn into motion; the settleMs() pair samples those
 * curves.
 */
#include "ui/src/theme/motion.h"

#include <cmath>
#include <numbers>

#include "ui/src/theme/platform_appearance.h"

namespace tobrix::ui {

double Spring::stiffness() const {
    const double t = durationMs / 1000.0;
    // The duration is one full period of the undamped spring, so it must not be 0: 500 ms gives w
    // of about 12.57 and a stiffness of about 158.
    const double w = 2 * std::numbers::pi / t;
    return w * w;
}

double Spring::damping() const {
    const double t = durationMs / 1000.0;
    // Chosen so that the damping ratio c / (2 * w0) comes out as 1 - bounce: a bounce of 0.15
    // gives 0.85.
    return 4 * std::numbers::pi * (1 - bounce) / t;
}

double Spring::position(double ms) const {
    if (ms <= 0) {
        return 0;
    }
    const double t = ms / 1000.0;
    const double k = stiffness();
    const double c = damping();
    const double w0 = std::sqrt(k);
    const double zeta = c / (2 * w0);
    // Displacement x from the target, starting at x(0) = -1 with zero velocity.
    double x;
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        x = -std::exp(-zeta * w0 * t) * (std::cos(wd * t) + (zeta * w0 / wd) * std::sin(wd * t));
    } else {
        // Critically damped (bounce 0).
        x = -std::exp(-w0 * t) * (1 + w0 * t);
    }
    return 1 + x;
}

// The general form of position(), which equals 1 + displacement(ms, -1, 0).
double Spring::displacement(double ms, double x0, double v0) const {
    const double t = std::max(0.0, ms) / 1000.0;
    const double w0 = std::sqrt(stiffness());
    const double zeta = damping() / (2 * w0);
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * w0 * t) *
               (x0 * std::cos(wd * t) + (v0 + zeta * w0 * x0) / wd * std::sin(wd * t));
    }
    return std::exp(-w0 * t) * (x0 + (v0 + w0 * x0) * t);
}

int Spring::settleMs(double x0, double v0, double tolerance) const {
    int ms = 0;
    int calm = 0;
    while (ms < 10000) {
        ms += 4;
        // One sample out of tolerance resets the count, so a bouncy spring merely crossing its
        // target is not taken for settled.
        calm = std::abs(displacement(ms, x0, v0)) <= tolerance ? calm + 4 : 0;
        if (calm >= 100) {
            // Steps back to just before the calm stretch: calm samples from 400 to 496 ms give
            // 396. A motion that never calms ends at the 10000 ms limit.
            return ms - calm;
        }
    }
    return ms;
}

int Spring::settleMs(double tolerance) const {
    int ms = 0;
    int calm = 0;
    while (ms < 10000) {
        ms += 4;
        calm = std::abs(1 - position(ms)) <= tolerance ? calm + 4 : 0;
        if (calm >= 100) {
            return ms - calm;
        }
    }
    return ms;
}

bool TobrixMotion::reduced() {
    const auto& a = PlatformAppearance::instance();
    return a.reducedMotion() || a.accessibleNavigation();
}

const Spring& TobrixMotion::barMorph() {
    static const Spring s{450, 0};
    return s;
}

const Spring& TobrixMotion::snappy() {
    static const Spring s{500, 0.15};
    return s;
}

QList<BoxShadow> TobrixShadows::glass(const QColor& color) {
    return {BoxShadow{color, QPointF(0, 8), 24, 0}};
}

QList<BoxShadow> TobrixShadows::hero(const QColor& color) {
    QColor c = color;
    // Replaces whatever alpha the caller's colour had.
    c.setAlphaF(0.22f);
    return {BoxShadow{c, QPointF(0, 12), 32, 0}};
}

}  // namespace tobrix::ui
