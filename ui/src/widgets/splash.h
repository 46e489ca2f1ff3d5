#pragma once

#include <QWidget>
#include <optional>

#include "ui/src/theme/animation.h"

namespace tobrix::ui {

// One frame of the splash's timeline.
struct SplashFrame {
    double opacity = 1;
    double haloOpacity = 0;
    double haloScale = 1;
    double ringOpacity = 0;
    double ringTurns = 0;
    double glyphScale = 1;
    double wordOpacity = 0;
    double wordOffset = 0;
    double tagOpacity = 0;
    double tagOffset = 0;

    // elapsedMs since the splash appeared; exitProgress from 0 to 1 over the exit.
    static SplashFrame at(double elapsedMs, bool reducedMotion, double exitProgress);
};

// The start splash: the mark on the page background with a halo, a turning ring and the word
// mark below. It plays an entrance, idles until told to exit, then fades out over 280 ms; it never
// removes itself. While exiting it lets pointer input through.
class TobrixSplash : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kExitMs = 280;

    explicit TobrixSplash(QWidget* parent = nullptr);
    ~TobrixSplash() override;

    void setExiting(bool exiting);
    bool exiting() const { return exitStartMs_.has_value(); }
    // The frame painted now.
    SplashFrame frame() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qint64 elapsedMs() const;

    qint64 startMs_;
    std::optional<qint64> exitStartMs_;
    AnimatedValue ticker_;
};

}  // namespace tobrix::ui
