#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "ui/src/input/clickable.h"

namespace tobrix::ui {

// One choice of a range picker.
template <typename T>
struct RangeOption {
    T value;
    QString label;
    QString icon;  // glyph of the icon set
};

// The index-based body of RangePicker: a box with the active choice that opens a sheet listing
// every choice.
class RangePickerBox : public Clickable {
    Q_OBJECT

  public:
    struct Choice {
        QString label;
        QString icon;
    };

    explicit RangePickerBox(QWidget* parent = nullptr);

    // `current` is the index of the option equal to the value, or -1 when none is.
    void setChoices(const QList<Choice>& choices, int current, const QString& label);
    int current() const { return current_; }
    // The option the box shows: the current one, else the first.
    int active() const { return current_ >= 0 ? current_ : 0; }
    QString caption() const { return label_; }
    QString activeLabel() const;

    // Opens the sheet; a picked row's index, or none when it was dismissed.
    QCoro::Task<std::optional<int>> pick();
    std::function<void(int)> onPicked;  // a picked index that differs from the current value

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void open();

    QList<Choice> choices_;
    int current_ = -1;
    QString label_;
};

// The rows of the range sheet (one per option, the current one filled and checked); a tap closes
// the sheet with the row's index.
QWidget* buildRangeRows(const QList<RangePickerBox::Choice>& choices, int current, QWidget* parent);

// Chooses one of a fixed list of options (not empty): a tappable box with the active option,
// opening a sheet with all of them. Choosing the current option again changes nothing.
template <typename T>
class RangePicker : public RangePickerBox {
  public:
    RangePicker(QList<RangeOption<T>> options, T value, std::function<void(const T&)> onChanged,
                const QString& label, QWidget* parent = nullptr)
        : RangePickerBox(parent),
          options_(std::move(options)),
          onChanged_(std::move(onChanged)),
          label_(label) {
        onPicked = [this](int index) {
            const T& picked = options_.at(index).value;
            if (!(picked == value_) && onChanged_) {
                onChanged_(picked);
            }
        };
        setValue(std::move(value));
    }

    void setValue(T value) {
        value_ = std::move(value);
        QList<Choice> choices;
        int current = -1;
        for (int i = 0; i < options_.size(); ++i) {
            choices.append({options_.at(i).label, options_.at(i).icon});
            if (current < 0 && options_.at(i).value == value_) {
                current = i;
            }
        }
        setChoices(choices, current, label_);
    }
    const T& value() const { return value_; }

  private:
    QList<RangeOption<T>> options_;
    std::function<void(const T&)> onChanged_;
    QString label_;
    T value_{};
};

}  // namespace tobrix::ui
