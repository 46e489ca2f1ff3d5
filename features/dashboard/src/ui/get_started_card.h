#pragma once

// The first steps of a new account: add a friend, record an expense, invite someone. Each is ticked
// when done; one button runs the next open step; the card can be hidden.

#include <QString>
#include <QWidget>
#include <functional>

#include "features/dashboard/public/dashboard_model.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::ui {
class AppButton;
class TapTarget;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::dashboard {

// A step's label and its main button text when it is the next step.
QString stepLabel(StartStep step, const l10n::Strings& strings);
QString stepButton(StartStep step, const l10n::Strings& strings);

// One step: a check or an empty circle, then the label (struck through when done). Read as one unit.
class StepRow final : public QWidget {
    Q_OBJECT

  public:
    StepRow(const QString& label, bool done, const QString& spoken, QWidget* parent = nullptr);
    bool isDone() const { return done_; }
    ui::TextLabel* label() const { return label_; }

  private:
    bool done_;
    ui::TextLabel* label_;
};

class GetStartedCard final : public QWidget {
    Q_OBJECT

  public:
    GetStartedCard(StartSteps done, std::function<void(StartStep)> onStep, std::function<void()> onHide,
                   const l10n::Strings& strings, QWidget* parent = nullptr);

    ui::AppButton* mainButton() const { return button_; }
    ui::TapTarget* hideButton() const { return hide_; }
    StepRow* rowOf(StartStep step) const;

  private:
    ui::AppButton* button_ = nullptr;
    ui::TapTarget* hide_ = nullptr;
    StepRow* rows_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace tobrix::dashboard
