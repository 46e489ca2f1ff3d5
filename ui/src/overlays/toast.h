#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "ui/src/theme/animation.h"

namespace tobrix::core {
class Timer;
class TimerFactory;
}  // namespace tobrix::core

namespace tobrix::ui {

class Clickable;

enum class ToastKind { success = 0, error = 1, info = 2 };

struct ToastMessage {
    QString text;
    ToastKind kind = ToastKind::info;
    QString actionLabel;  // its presence also gives the longer display time
    std::function<void()> onAction;

    static constexpr int kShortMs = 3800;
    static constexpr int kWithActionMs = 6000;
    int displayMs() const { return actionLabel.isEmpty() ? kShortMs : kWithActionMs; }
};

// The one slot of the app's notices: a new message replaces the shown one at once (no queue) and
// goes by itself after its display time, unless paused.
class ToastController : public QObject {
    Q_OBJECT

  public:
    explicit ToastController(core::TimerFactory& timers, QObject* parent = nullptr);
    explicit ToastController(QObject* parent = nullptr);  // on the event loop's timers
    ~ToastController() override;

    void show(ToastMessage message);
    void dismiss();
    // While paused no timer runs; resuming starts the full display time again.
    void setPaused(bool paused);

    const std::optional<ToastMessage>& current() const { return current_; }
    int showCount() const { return shown_; }
    bool isPaused() const { return paused_; }

  Q_SIGNALS:
    void changed();

  private:
    void restart();

    core::TimerFactory& timers_;
    std::optional<ToastMessage> current_;
    int shown_ = 0;
    std::unique_ptr<core::Timer> timer_;
    bool paused_ = false;
};

class ToastPill;

// Shows the controller's message as a pill at the bottom of `window`, above every screen and
// popup, and carries the controller to everything in the window (Toast::of).
class ToastHost : public QObject {
    Q_OBJECT

  public:
    // Without a controller the host makes its own.
    ToastHost(QWidget* window, ToastController* controller = nullptr, QString dismissLabel = QString());
    ~ToastHost() override;

    ToastController* controller() const { return controller_; }
    ToastPill* pill() const { return pill_; }
    void setDismissLabel(const QString& label) { dismissLabel_ = label; }

  private:
    void rebuild();
    void place();

    QWidget* window_;
    QPointer<ToastController> controller_;
    QString dismissLabel_;
    QPointer<ToastPill> pill_;
    QPointer<QWidget> shadow_;
};

struct Toast {
    // The controller of the toast host of `place`'s window, or nullptr without one.
    static ToastController* of(const QObject* place);
    // Success and error notices also play the haptic hook.
    static void show(const QWidget* place, const QString& text, ToastKind kind = ToastKind::info,
                     const QString& actionLabel = QString(), std::function<void()> onAction = nullptr);
};

// The capsule of one message: kind icon, text (wrapping), optional action. Rises into place, follows
// a downward drag and goes when dragged or flung far enough.
class ToastPill : public QWidget {
    Q_OBJECT

  public:
    ToastPill(ToastController* controller, const ToastMessage& message, QWidget* parent);

    const ToastMessage& message() const { return message_; }
    Clickable* action() const { return action_; }
    double entrance() const { return entrance_.value(); }
    qreal dragOffset() const { return drag_; }
    // The pill's own size at `maxWidth`, before the entrance offset.
    QSize sizeFor(int maxWidth) const;
    // Where the pill rests, for `window` of this size.
    QRect restingRect(QSize window) const;

    // Drag steps (also for tests): downward movement, then release with velocity in px/s.
    void dragBy(qreal dy);
    void dragEnd(qreal velocity);

    static constexpr int kEntranceMs = 220;

  Q_SIGNALS:
    void moved();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRectF textRect(QSizeF size) const;
    int actionWidth() const;

    QPointer<ToastController> controller_;
    ToastMessage message_;
    Clickable* action_ = nullptr;
    AnimatedValue entrance_;
    qreal drag_ = 0;
    bool dragging_ = false;
    qreal lastY_ = 0;
    qint64 lastT_ = 0;
    qreal velocity_ = 0;
};

}  // namespace tobrix::ui
