/*
 * Opens the window where it was last left and records where it goes afterwards. setUp() decodes
 * the stored text, has planWindow() fit it to the current displays and applies the result. From
 * then on the event filter restarts a timer on every move or resize, and save() encodes the bounds
 * under the key that setUp() reads. The preferences and timers are held by reference, so both must
 * outlive the DesktopWindow.
 */
#include "app/src/desktop/window_geometry.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMoveEvent>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "platform/preferences/preferences_store.h"

namespace tobrix::app {

WindowPlan planWindow(const QVector<QRectF>& displays, const std::optional<QRectF>& saved) {
    QSizeF size = saved ? saved->size() : kDefaultWindowSize;
    // The largest is chosen by area, the earlier one on a tie. Without displays the size is not
    // capped and no position can be kept.
    if (!displays.isEmpty()) {
        const QRectF* largest = &displays.front();
        for (const QRectF& d : displays) {
            if (d.width() * d.height() > largest->width() * largest->height()) {
                largest = &d;
            }
        }
        size = QSizeF(std::min(size.width(), largest->width()), std::min(size.height(), largest->height()));
    }
    // Raised after the cap, so the minimum wins: on a 400 × 600 display the default 1100 × 760
    // becomes 400 × 600, then 480 × 640.
    size = QSizeF(std::max(size.width(), kMinimumWindowSize.width()),
                  std::max(size.height(), kMinimumWindowSize.height()));
    if (!saved) {
        return {std::nullopt, size};
    }
    // Tested with the final size, not the saved one. On a display 1920 wide at x 0, a left edge at
    // 1800 leaves exactly 120 and is kept; 1850 leaves 70 and is dropped.
    const QRectF candidate(saved->topLeft(), size);
    for (const QRectF& d : displays) {
        const QRectF overlap = d.intersected(candidate);
        if (overlap.width() >= kMinOverlapWidth && overlap.height() >= kMinOverlapHeight) {
            return {candidate.topLeft(), size};
        }
    }
    return {std::nullopt, size};
}

// Anything but an object with four finite numbers gives none, which setUp() treats like a first
// launch.
std::optional<QRectF> decodeWindowBounds(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = doc.object();
    double v[4] = {};
    const char* keys[4] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue value = object.value(QLatin1String(keys[i]));
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            return std::nullopt;
        }
        v[i] = value.toDouble();
    }
    // Only the size must be positive: x and y may be negative on a display left of or above the
    // primary one.
    if (v[2] <= 0 || v[3] <= 0) {
        return std::nullopt;
    }
    return QRectF(v[0], v[1], v[2], v[3]);
}

namespace {

// Always with a fraction, so every value reads back as a floating-point JSON number.
QString jsonDouble(double value) {
    // 17 significant digits bring a double back unchanged. 1100 becomes 1100.0, while 1e+20 stays,
    // since a fraction after the exponent would not be valid JSON.
    QString text = QString::number(value, 'g', 17);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

}  // namespace

QString encodeWindowBounds(const QRectF& b) {
    return QStringLiteral("{\"x\":%1,\"y\":%2,\"w\":%3,\"h\":%4}")
        .arg(jsonDouble(b.x()), jsonDouble(b.y()), jsonDouble(b.width()), jsonDouble(b.height()));
}

DesktopWindow::DesktopWindow(Inputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs)) {
    ignorePositions_ = inputs_.positionsIgnored.value_or(
        QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
    if (!inputs_.displays) {
        inputs_.displays = [] {
            QVector<QRectF> displays;
            for (const QScreen* screen : QGuiApplication::screens()) {
                // An empty available area would shrink the plan to the minimum and match no
                // position, so the full geometry stands in.
                const QRect available = screen->availableGeometry();
                displays.push_back(QRectF(available.isEmpty() ? screen->geometry() : available));
            }
            return displays;
        };
    }
}

DesktopWindow::~DesktopWindow() = default;

void DesktopWindow::setUp(QWidget* window) {
    window_ = window;
    std::optional<QRectF> saved =
        decodeWindowBounds(inputs_.preferences.getString(QLatin1String(kWindowBoundsKey)));
    if (saved && ignorePositions_) {
        // Only the size counts where the compositor places windows.
        saved->moveTo(0, 0);
    }
    plan_ = planWindow(inputs_.displays(), saved);
    window->setMinimumSize(kMinimumWindowSize.toSize());
    const QSize size = plan_.size.toSize();
    window->resize(size);
    if (ignorePositions_) {
        // The compositor decides.
    } else if (plan_.position && saved) {
        window->move(plan_.position->toPoint());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred within the available area: 1100 × 760 in 1920 × 1040 at the origin goes to (410,
        // 140).
        const QRect area = screen->availableGeometry();
        window->move(area.x() + (area.width() - size.width()) / 2,
                     area.y() + (area.height() - size.height()) / 2);
    }
    window->installEventFilter(this);
    window->show();
    window->activateWindow();
}

bool DesktopWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        saveSoon();
    }
    // False lets the window still handle the event itself.
    return false;
}

// Each event restarts the wait: events at 0, 200 and 400 ms give one save at 900 ms.
void DesktopWindow::saveSoon() {
    if (saveTimer_) {
        saveTimer_->cancel();
    }
    saveTimer_ = inputs_.timers.start(kSaveBoundsDelayMs, [this] { save(); });
}

void DesktopWindow::save() {
    // Checked when the timer fires, so maximizing during the wait leaves the last normal bounds
    // stored.
    if (!window_ || window_->isMaximized() || window_->isMinimized() || window_->isFullScreen()) {
        return;
    }
    // The frame's corner goes with the size inside the frame because move() and resize() take
    // exactly these; mixing them otherwise would shift or grow the window at each launch.
    QRectF bounds(window_->frameGeometry().topLeft(), window_->size());
    if (ignorePositions_) {
        // Keep whatever position was stored before; this system reports none.
        const auto stored =
            decodeWindowBounds(inputs_.preferences.getString(QLatin1String(kWindowBoundsKey)));
        bounds.moveTopLeft(stored ? stored->topLeft() : QPointF(0, 0));
    }
    core::spawn(core::ignoringFailure(inputs_.preferences.setString(QLatin1String(kWindowBoundsKey),
                                                                    encodeWindowBounds(bounds)),
                                      "window bounds"),
                QStringLiteral("window bounds"));
}

}  // namespace tobrix::app
