#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tobrix::core {
class Timer;
class TimerFactory;
}  // namespace tobrix::core
namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::app {

// Where the main window's bounds are kept: {"x","y","w","h"} in logical desktop pixels.
inline constexpr const char* kWindowBoundsKey = "desktop.windowBounds";

struct WindowPlan {
    std::optional<QPointF> position;  // none: centred
    QSizeF size;
    friend bool operator==(const WindowPlan&, const WindowPlan&) = default;
};

inline constexpr QSizeF kDefaultWindowSize{1100, 760};
inline constexpr QSizeF kMinimumWindowSize{480, 640};
inline constexpr qreal kMinOverlapWidth = 120;
inline constexpr qreal kMinOverlapHeight = 80;
inline constexpr int kSaveBoundsDelayMs = 500;

// Where and how large the window opens: the saved size (or the default) limited to the largest
// display and raised to the minimum; the saved position only while some display still shows at
// least 120 × 80 of the window, else centred.
WindowPlan planWindow(const QVector<QRectF>& displays, const std::optional<QRectF>& saved);

std::optional<QRectF> decodeWindowBounds(const std::optional<QString>& text);
QString encodeWindowBounds(const QRectF& bounds);

// The main window's place: restored before it shows, saved 500 ms after the last move or resize
// of a normal (not maximized, minimized or full-screen) window. Where the system does not let
// programs place their windows (Wayland) the position is neither restored nor saved.
class DesktopWindow : public QObject {
    Q_OBJECT

  public:
    struct Inputs {
        platform::PreferencesStore& preferences;
        core::TimerFactory& timers;
        // The displays' available rectangles; by default the screens of the application.
        std::function<QVector<QRectF>()> displays = {};
        // By default: whether the platform is Wayland.
        std::optional<bool> positionsIgnored = std::nullopt;
    };

    explicit DesktopWindow(Inputs inputs, QObject* parent = nullptr);
    ~DesktopWindow() override;

    // Sizes and places `window` from the stored bounds and starts following it; then shows it.
    void setUp(QWidget* window);
    const WindowPlan& plan() const { return plan_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void saveSoon();
    void save();

    Inputs inputs_;
    QPointer<QWidget> window_;
    WindowPlan plan_;
    bool ignorePositions_ = false;
    std::unique_ptr<core::Timer> saveTimer_;
};

}  // namespace tobrix::app
