#pragma once

#include <QColor>
#include <QList>
#include <QPointF>

class QObject;

namespace tobrix::ui {

// A spring given as a perceived duration and a bounce (0: no overshoot). Springs animate from 0 to
// 1 starting at rest; position() is the closed form of that motion.
struct Spring {
    int durationMs = 500;
    double bounce = 0;

    double stiffness() const;  // unit mass
    double damping() const;
    // Progress from 0 towards 1 after `ms` milliseconds; may overshoot 1 when bouncy.
    double position(double ms) const;
    // Milliseconds until the motion stays within `tolerance` of 1.
    int settleMs(double tolerance = 0.001) const;
    // Distance from the target after `ms` milliseconds of a motion that starts `x0` from it moving
    // at `v0` per second: a retargeted spring keeps the velocity it had.
    double displacement(double ms, double x0, double v0) const;
    // Milliseconds until that motion stays within `tolerance` of its target.
    int settleMs(double x0, double v0, double tolerance) const;
};

// How much motion the interface may use. Everything that animates asks here; under reduced motion
// every duration is zero and every change happens at once.
struct TobrixMotion {
    static bool reduced();
    static int duration(int ms) { return reduced() ? 0 : ms; }
    static double pressScale(double scale) { return reduced() ? 1.0 : scale; }
    static bool loopsAllowed() { return !reduced(); }

    static const Spring& barMorph();  // 450 ms, no bounce
    static const Spring& snappy();    // 500 ms, bounce 0.15
};

// Durations shared by many components, in milliseconds.
namespace durations {
inline constexpr int kEntrance = 300;
inline constexpr int kSheetIn = 300;
inline constexpr int kSheetOut = 220;
inline constexpr int kPressIn = 120;
inline constexpr int kPress = 150;
inline constexpr int kHover = 150;
}  // namespace durations

struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;
    bool operator==(const BoxShadow&) const = default;
};

struct TobrixShadows {
    static QList<BoxShadow> glass(const QColor& color);  // (0, 8), blur 24
    static QList<BoxShadow> hero(const QColor& color);   // colour at 0.22, (0, 12), blur 32
};

}  // namespace tobrix::ui
