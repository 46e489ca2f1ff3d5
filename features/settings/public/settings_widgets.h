#pragma once

// Small elements of the settings screen that other screens reuse.

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>

namespace tobrix::ui {
class ListRow;
}

namespace tobrix::settings {

// The painted switch at the end of a SwitchRow; it takes no input itself.
class SwitchKnob : public QWidget {
    Q_OBJECT

  public:
    explicit SwitchKnob(bool on, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    QSize sizeHint() const override { return {44, 26}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool on_;
};

// A list row with a switch at the end: a tap anywhere calls the handler with the opposite value;
// without a handler the row is disabled.
class SwitchRow : public QWidget {
    Q_OBJECT

  public:
    struct Options {
        QString title;
        QString subtitle;
        QString icon;
        bool value = false;
        std::function<void(bool)> onChanged;
        bool separator = false;
    };

    explicit SwitchRow(Options options, QWidget* parent = nullptr);
    bool value() const { return options_.value; }
    bool isActive() const { return static_cast<bool>(options_.onChanged); }
    ui::ListRow* row() const { return row_; }
    // What a tap does.
    void toggle();

  private:
    Options options_;
    ui::ListRow* row_;
};

// A 36 px circle with a currency symbol, tinted with the accent when highlighted.
class CurrencyDisc : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSize = 36;

    CurrencyDisc(const QString& symbol, bool highlighted, QWidget* parent = nullptr);
    const QString& symbol() const { return symbol_; }
    bool isHighlighted() const { return highlighted_; }
    QSize sizeHint() const override { return {kSize, kSize}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    bool highlighted_;
};

// Signs out. Signing out drops the user's unsent creations, so when there are any (`unsent` > 0)
// the user is asked first, with their count; without them it signs out at once.
QCoro::Task<> logoutAfterCheck(QWidget* context, int unsent, std::function<QCoro::Task<>()> logout);

}  // namespace tobrix::settings
