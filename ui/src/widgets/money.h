#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "ui/src/theme/tokens.h"
#include "ui/src/typography/text_style.h"

namespace tobrix::ui {

enum class MoneySignStyle { signed_, prefix };
enum class MoneySize { hero, large, row, inline_ };

// The core formatter's minus, so a prefixed sign matches every formatted amount.
inline constexpr QChar kMinusSign(u'-');

// An amount cut into the parts a money display paints: sign, head (prefix, symbol and whole part),
// decimals (separator and fraction; empty when all zeros or the currency has none) and tail.
struct MoneyText {
    QString sign;
    QString head;
    QString decimals;
    QString tail;
    bool isZero = false;

    QString logical() const { return sign + head + decimals + tail; }
    bool operator==(const MoneyText&) const = default;
};

// Formats through the core money formatter; never formats digits itself. Magnitudes are computed
// without overflow, the most negative amount included. Throws the core's argument error for a
// currency that is not three letters.
MoneyText buildMoneyText(qint64 cents, const QString& currency, const QString& languageCode,
                         bool showPlus = true, MoneySignStyle style = MoneySignStyle::signed_);

// The spoken and copied form: the logical text without direction marks and isolates.
QString moneySpokenText(const MoneyText& text);

// One amount in a money size, coloured by sign (neutral at zero, danger below, positive above)
// unless a colour is given, always one left-to-right run.
class Money : public QWidget {
    Q_OBJECT

  public:
    struct Options {
        bool showPlus = false;
        MoneySignStyle signStyle = MoneySignStyle::signed_;
        MoneySize size = MoneySize::row;
        std::optional<QColor> color;
        QColor TokenColors::*colorRole = nullptr;  // a token role instead of the sign colours
        bool fit = false;                          // one line, scaled down (never up) to the width
        std::optional<TextStyle> textStyle;        // inline size only
        QString semanticsLabel;                    // replaces the spoken text
    };

    Money(qint64 cents, const QString& currency, const Options& options, QWidget* parent = nullptr);
    void setAmount(qint64 cents, const QString& currency);

    const MoneyText& text() const { return text_; }
    QColor resolvedColor() const;
    QString languageCode() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    struct Run;
    std::vector<Run> runs() const;
    void rebuild();

    qint64 cents_;
    QString currency_;
    Options options_;
    MoneyText text_;
    QString builtLanguage_;
};

// A Money that always shows "+" on positive amounts.
class SignedMoney : public Money {
    Q_OBJECT

  public:
    SignedMoney(qint64 cents, const QString& currency, Options options, QWidget* parent = nullptr);
};

// A small tinted capsule with the magnitude and an arrow telling the direction (north-east owed by
// you, south-west owed to you, a check mark when settled, with `zeroLabel` instead of the figure).
class MoneyPill : public QWidget {
    Q_OBJECT

  public:
    MoneyPill(qint64 cents, const QString& currency, const QString& zeroLabel, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const MoneyText& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void rebuild();

    qint64 cents_;
    QString currency_;
    QString zeroLabel_;
    MoneyText text_;
    QString builtLanguage_;
};

}  // namespace tobrix::ui
