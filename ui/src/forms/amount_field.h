#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace tobrix::ui {

class AppButton;
class AppTextField;
class Money;
class TextLabel;

// The amount a user most likely meant by a whole number written with thousands separators
// ("25.000") in a currency shown without decimals; nothing otherwise, and nothing when the amount
// would not fit in 64-bit cents.
std::optional<qint64> iqdSeparatorFixCents(const QString& text, const QString& currency);

// The input of a money amount: an amount field (digits and separators only, Latin digits, never a
// sign) with a live preview of the amount as it will be stored and, for currencies without decimals,
// an offer to read "25.000" as twenty-five thousand.
class AmountField : public QWidget {
    Q_OBJECT

  public:
    struct Options {
        QString currency;
        QString label;
        QString hint = QStringLiteral("0");
        std::function<void(const QString&)> onChanged;
        bool nextOnEnter = false;
        bool alignRight = false;
        bool showPreview = true;
        QString semanticLabel;
    };

    explicit AmountField(const Options& options, QWidget* parent = nullptr);

    AppTextField* field() const { return field_; }
    QString text() const;
    // The program's text; the preview and the offer follow it.
    void setText(const QString& text);
    void setCurrency(const QString& currency);
    void setTrailing(QWidget* trailing);

    // What the parts below the input show now.
    Money* preview() const;
    AppButton* fixButton() const;
    QString fixHint() const;

  protected:
    bool event(QEvent* event) override;

  private:
    void recompute();
    void applyFix();

    Options options_;
    AppTextField* field_;
    Money* preview_;
    QWidget* fixRow_;
    TextLabel* fixHint_;
    AppButton* fixButton_;
};

}  // namespace tobrix::ui
