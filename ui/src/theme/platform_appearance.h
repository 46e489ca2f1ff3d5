#pragma once

#include <QObject>
#include <optional>

namespace tobrix::ui {

// What the desktop says about appearance and accessibility: dark mode, high contrast, reduced motion
// and whether assistive navigation is on. Read once at start, then followed as the desktop changes
// it (on Linux through the desktop portal's settings over D-Bus). Components do not read this
// directly: tokens, motion and glass resolution do.
//
// Environment overrides, for tests and for trying a look by hand:
//   TOBRIX_COLOR_SCHEME=dark|light, TOBRIX_HIGH_CONTRAST=1|0, TOBRIX_REDUCED_MOTION=1|0.
class PlatformAppearance : public QObject {
    Q_OBJECT

  public:
    struct Values {
        bool dark = false;
        bool highContrast = false;
        bool reducedMotion = false;
        bool accessibleNavigation = false;
        // How much larger than usual the desktop draws text (its text-scaling factor or font DPI).
        qreal textScale = 1.0;
        bool operator==(const Values&) const = default;
    };

    static PlatformAppearance& instance();

    bool dark() const { return effective().dark; }
    bool highContrast() const { return effective().highContrast; }
    bool reducedMotion() const { return effective().reducedMotion; }
    bool accessibleNavigation() const { return effective().accessibleNavigation; }
    qreal textScale() const { return effective().textScale; }
    Values values() const { return effective(); }

    // Replaces what the desktop reports, until cleared; tests use it through ScopedAppearance.
    void setOverride(std::optional<Values> values);
    std::optional<Values> currentOverride() const { return override_; }
    // What the desktop backend reports; notifies when it differs.
    void setReported(const Values& values);

  Q_SIGNALS:
    void changed();

  private:
    PlatformAppearance();
    Values effective() const;
    void startDesktopWatch();
    // Sets the factor every text style is drawn at from the effective text scale.
    void applyTextScale();

    Values reported_;
    Values fromEnvironment_;
    std::optional<Values> override_;
};

// Sets an appearance for the lifetime of the object and restores the previous one after.
class ScopedAppearance {
  public:
    explicit ScopedAppearance(const PlatformAppearance::Values& values);
    ~ScopedAppearance();
    ScopedAppearance(const ScopedAppearance&) = delete;
    ScopedAppearance& operator=(const ScopedAppearance&) = delete;

  private:
    std::optional<PlatformAppearance::Values> previous_;
};

}  // namespace tobrix::ui
