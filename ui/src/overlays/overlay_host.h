#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <any>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace tobrix::ui {

class OverlayLayer;

// The one place per window through which sheets, dialogs and menus open. Layers are children of
// the window that cover it, stacked in opening order; top layers (toasts) stay above them all. The
// host counts open popups for the desktop commands, which may not run while one is open.
class OverlayHost : public QObject {
    Q_OBJECT

  public:
    // The host of `place`'s window, made on first use.
    static OverlayHost* of(const QWidget* place);

    QWidget* window() const { return window_; }

    // Shows `layer` above every other popup and counts it until closePopup().
    void openPopup(OverlayLayer* layer);
    // Stops counting `layer` (it may still be animating out).
    void closePopup(OverlayLayer* layer);
    // The popup layers still open, bottom to top.
    std::vector<OverlayLayer*> openPopups() const;
    OverlayLayer* topPopup() const;
    int popupCount() const { return static_cast<int>(open_.size()); }
    // The count as last published: one turn after each change, so a command triggered in the same
    // event that opened a popup is judged by the count before it.
    int publishedPopupCount() const { return published_; }

    // A widget kept above every popup (the toast pill). It places itself.
    void addTopLayer(QWidget* widget);

  Q_SIGNALS:
    void popupCountChanged(int count);
    // The window was resized: layers and top layers place themselves again.
    void windowResized();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit OverlayHost(QWidget* window);
    void restack();
    void schedulePublish();

    QWidget* window_;
    std::vector<QPointer<OverlayLayer>> open_;
    std::vector<QPointer<QWidget>> top_;
    int published_ = 0;
    bool publishScheduled_ = false;
};

// A full-window layer of the overlay host. Keeps Tab inside itself while it is the top popup.
class OverlayLayer : public QWidget {
    Q_OBJECT

  public:
    explicit OverlayLayer(QWidget* window);
    OverlayHost* host() const { return host_.data(); }
    // Lays the layer's content out for its current size.
    virtual void place() {}

  protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    QPointer<OverlayHost> host_;  // gone first when the window is destroyed
};

// The result of a popup, delivered once to whoever awaits it. An overlay that goes away without an
// answer completes with none.
class OverlayResult {
    struct State {
        bool done = false;
        std::optional<std::any> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

  public:
    OverlayResult() : state_(std::make_shared<State>()) {}

    bool isDone() const { return state_->done; }
    // The first call wins; later ones do nothing.
    void complete(std::optional<std::any> value);

    class Awaiter {
      public:
        explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept { return state_->done; }
        void await_suspend(std::coroutine_handle<> handle) { state_->waiters.push_back(handle); }
        std::optional<std::any> await_resume() const noexcept { return state_->value; }

      private:
        std::shared_ptr<State> state_;
    };
    Awaiter operator co_await() const { return Awaiter(state_); }

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tobrix::ui
