/*
 * Builds the whole get-started card in one constructor: nextStep picks the step for the main
 * button from the finished ones, and each step becomes a StepRow that is ticked or open. Presses
 * go back to the owner through onStep and onHide; the card itself neither runs a step nor hides.
 * Its rows and button are not changed after construction, so progress on a step calls for a new
 * card.
 */
#include "features/dashboard/src/ui/get_started_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/buttons.h"
#include "ui/src/widgets/cards.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/small_components.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::dashboard {

namespace {

constexpr int kStartPadding = 20;
constexpr int kStartGap = 12;
constexpr int kStepIcon = 22;
constexpr int kStepGap = 10;
constexpr int kStepPadding = 4;
constexpr int kCloseIcon = 20;

}  // namespace

// The invite case shares the final return, so the function yields a text on every path, even for a
// value outside the enum.
QString stepLabel(StartStep step, const l10n::Strings& s) {
    switch (step) {
        case StartStep::friend_:
            return s.dashboardStepFriend();
        case StartStep::expense:
            return s.dashboardStepExpense();
        case StartStep::invite:
            break;
    }
    return s.dashboardStepInvite();
}

// Friend and expense use a different text here than in stepLabel, while invite uses the same one
// for its row and its button.
QString stepButton(StartStep step, const l10n::Strings& s) {
    switch (step) {
        case StartStep::friend_:
            return s.friendsAddFriend();
        case StartStep::expense:
            return s.dashboardQuickAdd();
        case StartStep::invite:
            break;
    }
    return s.dashboardStepInvite();
}

StepRow::StepRow(const QString& label, bool done, const QString& spoken, QWidget* parent)
    : QWidget(parent), done_(done) {
    // The spoken text carries the label and its state in one phrase, so the row alone tells
    // assistive technology what the icon and the strike-through show.
    setAccessibleName(spoken);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, kStepPadding, 0, kStepPadding);
    row->setSpacing(kStepGap);
    auto* icon = new ui::IconGlyph(
        done ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"), kStepIcon,
        done ? &ui::TokenColors::positive : &ui::TokenColors::textTertiary, this);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    label_ = new ui::TextLabel(label, ui::TobrixTypeScale::of(this).body, this);
    // A finished step differs in icon, text colour and strike-through, so the state does not
    // depend on colour alone.
    label_->setColorRole(done ? &ui::TokenColors::textSecondary : &ui::TokenColors::text);
    label_->setStrikeOut(done);
    label_->setWordWrap(true);
    label_->setMaxLines(0);
    row->addWidget(label_, 1);
    // One unit for assistive technology: the parts are not read on their own.
    icon->setAccessibleName(QString());
    label_->setAccessibleName(QString());
}

GetStartedCard::GetStartedCard(StartSteps done, std::function<void(StartStep)> onStep,
                               std::function<void()> onHide, const l10n::Strings& s, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("get-started"));
    const ui::TobrixTypeScale& type = ui::TobrixTypeScale::of(this);
    // Worked out once and used for both the button's text and its callback, so the two cannot name
    // different steps.
    const StartStep next = nextStep(done);
    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kStartGap);

    auto* header = new QWidget(inner);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(kStepGap);
    auto* title = new ui::TextLabel(s.dashboardGetStartedTitle(), type.title3, header);
    title->setColorRole(&ui::TokenColors::text);
    title->setAccessibleName(s.dashboardGetStartedTitle());
    title->setWordWrap(true);
    title->setMaxLines(0);
    headerRow->addWidget(title, 1);
    hide_ = new ui::TapTarget(
        s.dashboardGetStartedHide(),
        new ui::IconGlyph(QStringLiteral("close"), kCloseIcon, &ui::TokenColors::textSecondary),
        std::move(onHide), header);
    hide_->setObjectName(QStringLiteral("get-started-hide"));
    hide_->setTooltip(s.dashboardGetStartedHide());
    headerRow->addWidget(hide_, 0, Qt::AlignTop);
    column->addWidget(header);

    auto* text = new ui::TextLabel(s.dashboardGetStartedText(), type.subhead, inner);
    text->setColorRole(&ui::TokenColors::textSecondary);
    text->setWordWrap(true);
    text->setMaxLines(0);
    column->addWidget(text);

    // This list sets the order on screen. It has to name every step, because rowOf returns null
    // for one that is left out.
    for (StartStep step : {StartStep::friend_, StartStep::expense, StartStep::invite}) {
        const QString label = stepLabel(step, s);
        const bool isDone = done.contains(step);
        auto* row = new StepRow(label, isDone,
                                isDone ? s.dashboardStepDone(label) : s.dashboardStepOpen(label), inner);
        // Keeps what follows the first dot of the step's text: "a.b" would give "b". A text
        // without a dot would give an empty suffix, and the rows would share one name.
        row->setObjectName(QStringLiteral("get-started-") + toString(step).section(QLatin1Char('.'), 1));
        // The enum's value is the index, so the steps must keep values from 0 to 2 to fit the
        // three slots.
        rows_[static_cast<int>(step)] = row;
        column->addWidget(row);
    }

    button_ = new ui::AppButton(
        stepButton(next, s),
        [onStep = std::move(onStep), next] {
            if (onStep) {
                onStep(next);
            }
        },
        ui::AppButton::Options{.variant = ui::AppButtonVariant::primary, .expand = true}, inner);
    button_->setObjectName(QStringLiteral("get-started-next"));
    column->addWidget(button_);

    auto* card = new ui::AppCard(
        inner, {.padding = QMargins(kStartPadding, kStartPadding, kStartPadding, kStartPadding)}, this);
    // The zero margins let the card fill this widget, so its outline is the widget's own.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

// The row stays owned by the card. There is no range check, so the step must be one of the three
// values.
StepRow* GetStartedCard::rowOf(StartStep step) const {
    return rows_[static_cast<int>(step)];
}

}  // namespace tobrix::dashboard
