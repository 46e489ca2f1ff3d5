#pragma once

#include <QPointer>
#include <QRect>
#include <any>
#include <optional>

#include "ui/src/overlays/overlay_host.h"
#include "ui/src/theme/animation.h"

namespace tobrix::ui {

// A popup over a dimmed window (sheets and dialogs): it counts as open from open() until it answers,
// takes the keyboard focus and gives it back when it goes, turns Escape and a tap on the dimmed
// area into a back request, and fades the dimming in and out.
class ModalLayer : public OverlayLayer {
    Q_OBJECT

  public:
    explicit ModalLayer(QWidget* context);
    ~ModalLayer() override;

    const OverlayResult& result() const { return result_; }
    bool isClosing() const { return closing_; }
    // How far the opening transition is: 0 hidden, 1 shown.
    double progress() const { return progress_.value(); }

    // Shows the layer above the other popups and gives it the focus.
    void open();
    // Answers and goes: the focus returns to where it was, the awaiting caller gets `value`, and
    // the layer animates out and deletes itself. Only the first answer counts.
    void finish(std::optional<std::any> value);

    static constexpr int kBarrierAlpha = 128;

  protected:
    // Escape or a tap on the dimmed area.
    virtual void backRequested() = 0;
    // The part that is not the dimmed area.
    virtual QRect surfaceRect() const = 0;
    // Called on every frame of the transition.
    virtual void transitionChanged() {}

    QWidget* context() const { return context_; }
    bool reducedMotion() const { return reduced_; }

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    int inMs_ = 300;
    int outMs_ = 220;

  private:
    QPointer<QWidget> context_;
    QPointer<QWidget> previousFocus_;
    bool previousRing_ = false;
    OverlayResult result_;
    AnimatedValue progress_;
    bool reduced_ = false;
    bool closing_ = false;
    bool barrierPressed_ = false;
};

}  // namespace tobrix::ui
