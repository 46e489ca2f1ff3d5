#pragma once

#include <QGraphicsEffect>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "ui/src/theme/animation.h"

namespace tobrix::ui {

// A rounded placeholder that pulses (opacity 0.55 to 1, 1100 ms each way) while content loads;
// still at 0.775 under reduced motion. Without a width it takes what its layout gives.
class Skeleton : public QWidget {
    Q_OBJECT

  public:
    Skeleton(std::optional<qreal> width, qreal height, qreal radius, QWidget* parent = nullptr);
    // The opacity painted now.
    qreal currentOpacity() const;
    bool isPulsing() const { return pulse_.isRunning(); }

    static constexpr int kPeriodMs = 1100;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void reconsider();

    qreal radius_;
    AnimatedValue pulse_;
};

// Draws a widget at an opacity, moved down and scaled about its centre: the entrance effects.
class EntranceEffect : public QGraphicsEffect {
    Q_OBJECT

  public:
    using QGraphicsEffect::QGraphicsEffect;
    void set(qreal opacity, qreal offsetY, qreal scale);

  protected:
    void draw(QPainter* painter) override;

  private:
    qreal opacity_ = 1;
    qreal offsetY_ = 0;
    qreal scale_ = 1;
};

// Fades its content in and lifts it 12 px into place once, the first time it is shown (300 ms,
// ease-out cubic); at once under reduced motion. `startScale` below 1 adds a slight zoom (the
// gradient card's entrance uses 0.97).
class MountFade : public QWidget {
    Q_OBJECT

  public:
    explicit MountFade(QWidget* content, QWidget* parent = nullptr, qreal startScale = 1.0);
    QWidget* content() const { return content_; }
    // Progress of the entrance, 0 to 1 (eased).
    qreal progress() const;

    static constexpr int kDurationMs = 300;
    static constexpr qreal kLift = 12;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void apply();

    QWidget* content_;
    qreal startScale_;
    bool started_ = false;
    AnimatedValue value_;
    QPointer<EntranceEffect> effect_;
};

// The gradient (hero) card's entrance: MountFade with a zoom from 97 %.
class GradientEntrance : public MountFade {
    Q_OBJECT

  public:
    explicit GradientEntrance(QWidget* content, QWidget* parent = nullptr)
        : MountFade(content, parent, 0.97) {}
};

// The circular progress indicator: a turning arc, or a still 30 % arc under reduced motion.
class AppSpinner : public QWidget {
    Q_OBJECT

  public:
    explicit AppSpinner(qreal size, QWidget* parent = nullptr);
    void setColor(std::optional<QColor> color);
    // With a label the spinner is announced; without one it is decoration.
    void setSemanticLabel(const QString& label);

    qreal strokeWidth() const { return size_ >= 28 ? 3 : 2; }
    bool isSpinning() const { return turn_.isRunning(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void reconsider();

    qreal size_;
    std::optional<QColor> color_;
    AnimatedValue turn_;
};

}  // namespace tobrix::ui
