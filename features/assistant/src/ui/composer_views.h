#pragma once

// The painted pieces of the composer: the enlarged microphone of a held take, the slide-to-cancel
// hint, the take's clock and the level meter. `MicSlot` is declared with the composer.

#include <QPointer>
#include <QWidget>

#include "ui/src/theme/animation.h"

namespace tobrix::ui {
class TextLabel;
}

namespace tobrix::assistant {

class MicSlot;

// The bar's round buttons and the microphone's glyph.
inline constexpr int kBarBox = 44;
inline constexpr int kBarMicIcon = 22;
inline constexpr int kBarGap = 8;

// The enlarged microphone of a held take, its halo and the lock pill; drawn over the window
// around the microphone, deaf to pointers and hidden from assistive technology.
class MicStage : public QWidget {
  public:
    MicStage(MicSlot* mic, QWidget* host);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void setHolding(bool holding);
    bool holding() const { return holding_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<MicSlot> mic_;
    bool holding_ = false;
    ui::AnimatedValue grow_;
    ui::AnimatedValue pulse_;
};

// The chevron toward the reading start and "slide to cancel", fading and moving with the drag.
class SlideHint : public QWidget {
  public:
    explicit SlideHint(QWidget* parent);
    void setText(const QString& text);
    void setOffset(double offset);
    double shownOpacity() const;
    double shownShift() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    double offset_ = 0;
};

// The blinking dot and the running time of a take, always left to right.
class TakeClock : public QWidget {
  public:
    explicit TakeClock(QWidget* parent);
    void setElapsed(qint64 elapsedMs, const QString& listening);
    ui::TextLabel* timer() const { return timer_; }

  private:
    ui::TextLabel* timer_;
};

// Five rounded bars that follow the input level.
class LevelMeter : public QWidget {
  public:
    explicit LevelMeter(QWidget* parent);
    void setLevel(double level);
    double barHeight(int index) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ui::AnimatedValue level_;
};

}  // namespace tobrix::assistant
