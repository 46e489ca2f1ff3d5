#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/src/input/clickable.h"
#include "ui/src/theme/animation.h"

namespace tobrix::ui {

class EntranceEffect;
class Money;
class TextLabel;

enum class HeroVariant { aurora };

// The currency a horizontal fling across the card asks for: a fling of at least 250 px/s steps one
// code (leftward to the next in left-to-right text, mirrored right to left), clamped to the list;
// none when the step stays where it is or the list has one code. A code not in the list counts as
// index -1, so either direction selects the first code.
std::optional<QString> heroSwipeTarget(const QStringList& currencies, const QString& currency,
                                       qreal velocityX, Qt::LayoutDirection direction);

// The figure of the hero card: when its key (currency and cents) changes, the new amount fades in
// rising from below while the old one fades out sinking (350 ms, 150 ms and no slide when motion is
// reduced). The same key again does nothing.
class RollingFigure : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kDurationMs = 350;
    static constexpr int kReducedMs = 150;
    static constexpr qreal kSlide = 0.35;

    explicit RollingFigure(QWidget* parent = nullptr);
    void setAmount(qint64 cents, const QString& currency);
    QString key() const { return key_; }
    Money* current() const;
    Money* outgoing() const;
    bool isRolling() const { return progress_.isRunning(); }
    // Opacity and downward offset of the incoming and outgoing figures now.
    qreal incomingOpacity() const;
    qreal incomingOffset() const;
    qreal outgoingOpacity() const;
    qreal outgoingOffset() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    Money* makeFigure(qint64 cents, const QString& currency);
    void applyFrame();

    QString key_;
    QPointer<Money> current_;
    QPointer<Money> outgoing_;
    AnimatedValue progress_;
    bool reducedRoll_ = false;
};

// The large gradient card at the top of the dashboard: the net balance in one currency, a status
// line and the amounts owed to and by the user. With several currencies, a switch in the header
// and a horizontal fling move between them; the owner passes the numbers and does the switching.
class HeroBalanceCard : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        QString title;
        qint64 netCents = 0;
        QString currency;
        QString status;
        QString owedLabel;
        qint64 owedCents = 0;
        QString oweLabel;
        qint64 oweCents = 0;
        QStringList currencies;
        std::function<void(const QString&)> onSwitchCurrency;
        HeroVariant variant = HeroVariant::aurora;
    };

    static constexpr qreal kRadius = 28;
    static constexpr qreal kFlingSpeed = 250;

    explicit HeroBalanceCard(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    RollingFigure* figure() const { return figure_; }
    QWidget* currencySwitch() const { return switch_; }
    QList<Clickable*> currencyPills() const;
    QWidget* owedChip() const { return owed_; }
    QWidget* oweChip() const { return owe_; }
    // The painted card: its rounded body lies inside the room kept for its shadow.
    QWidget* surface() const { return surface_; }
    QRectF cardRect() const;
    // The room kept around the card for its shadow: a page aligns the card's body, not the widget.
    static QMargins shadowRoom();

    // The end of a horizontal drag with its speed (px/s, positive to the right).
    void flingEnded(qreal velocityX);

  private:
    void apply();
    void rebuildSwitch();

    Inputs inputs_;
    QWidget* surface_ = nullptr;
    TextLabel* title_ = nullptr;
    QWidget* switch_ = nullptr;
    QStringList switchCodes_;
    QString switchCurrent_;
    RollingFigure* figure_ = nullptr;
    TextLabel* status_ = nullptr;
    QWidget* owed_ = nullptr;
    QWidget* owe_ = nullptr;
};

}  // namespace tobrix::ui
