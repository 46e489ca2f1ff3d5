#pragma once

// Open balances shown as they are given: compact pills at the end of a list row, and the centred
// balance block on top of a friend or group screen. Neither computes a balance.

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

namespace tobrix::ui {
class MoneyPill;
}

namespace tobrix::people {

// An amount in cents with its currency.
struct BalanceAmount {
    qint64 cents = 0;
    QString currency;

    friend bool operator==(const BalanceAmount&, const BalanceAmount&) = default;
};

// At most two amount capsules stacked at the end edge, then "+N" for the rest (always left to
// right); one zero capsule in the fallback currency when there is nothing. The stack is at most
// 140 wide and scaled down as a whole when it does not fit.
class BalancePills final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxWidth = 140;
    static constexpr int kGap = 4;

    BalancePills(QList<BalanceAmount> amounts, QString zeroLabel, QString fallbackCurrency,
                 QWidget* parent = nullptr);

    // The pairs drawn as capsules, in order.
    const QList<BalanceAmount>& shown() const { return shown_; }
    // "+N", or empty when everything is shown.
    const QString& moreText() const { return more_; }
    // The factor the stack is drawn at (1 when it fits).
    qreal scale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QSizeF naturalSize() const;
    QSizeF moreSize() const;
    void rebuildPills();

    QList<BalanceAmount> amounts_;
    QString zeroLabel_;
    QString fallbackCurrency_;
    QList<BalanceAmount> shown_;
    QString more_;
    QList<ui::MoneyPill*> pills_;  // hidden children, drawn by this widget
    bool rebuildQueued_ = false;
};

// One further amount below the main one.
struct BalanceLine {
    QString label;
    BalanceAmount line;
    QString spoken;

    friend bool operator==(const BalanceLine&, const BalanceLine&) = default;
};

// The centred balance block: an optional avatar, then one accessible node "label spoken" holding
// the label and the large amount (0 in the fallback currency without one), then one node per
// further line.
class BalanceSummary final : public QWidget {
    Q_OBJECT

  public:
    struct Content {
        std::optional<QString> avatarName;  // the avatar of this name, when present
        QString label;
        std::optional<BalanceAmount> line;
        QString spoken;
        QList<BalanceLine> lines;
        QString fallbackCurrency;

        friend bool operator==(const Content&, const Content&) = default;
    };

    explicit BalanceSummary(Content content, QWidget* parent = nullptr);

    // The accessible nodes: the main one, then one per further line.
    QList<QWidget*> nodes() const { return nodes_; }

  private:
    QList<QWidget*> nodes_;
};

}  // namespace tobrix::people
