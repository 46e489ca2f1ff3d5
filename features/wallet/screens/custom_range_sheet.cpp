/*
 * Shows the sheet that asks for the first and last day of a custom range and hands both back as
 * day texts. The opener passes a builder to the adaptive sheet, which makes the body; the body
 * keeps the two days, and each change goes through a setter that ends by re-evaluating the confirm
 * button. Confirming closes the sheet with the pair, which becomes the awaited result.
 */
#include "features/wallet/screens/custom_range_sheet.h"

#include <QVBoxLayout>
#include <any>

#include "features/wallet/public/wallet_range.h"
#include "features/wallet/public/wallet_sheets.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/pickers/date_field.h"

namespace tobrix::wallet {

namespace {

constexpr int kFieldSpacing = 16;

}  // namespace

CustomRangeBody::CustomRangeBody(QString from, QString to, const QString& today, QWidget* parent)
    : QWidget(parent), from_(std::move(from)), to_(std::move(to)) {
    // The label binding and the closing apply() use all three child widgets, so both come after
    // the widgets are created.
    setObjectName(QStringLiteral("custom-range"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kFieldSpacing);
    fromField_ = new ui::DateField({.value = from_,
                                    .onChanged = [this](const QString& day) { setFrom(day); },
                                    .label = {},
                                    .today = today},
                                   this);
    fromField_->setObjectName(QStringLiteral("range-from"));
    toField_ = new ui::DateField(
        {.value = to_, .onChanged = [this](const QString& day) { setTo(day); }, .label = {}, .today = today},
        this);
    toField_->setObjectName(QStringLiteral("range-to"));
    // Starts with neither text nor action: the strings binding supplies the label and the disabled
    // reason, and apply() supplies the action.
    confirm_ = new ui::SubmitButton(QString(), nullptr, {}, this);
    confirm_->setObjectName(QStringLiteral("range-confirm"));
    layout->addWidget(fromField_);
    layout->addWidget(toField_);
    layout->addWidget(confirm_);
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        fromField_->setLabel(s.walletRangeFrom());
        toField_->setLabel(s.walletRangeTo());
        confirm_->setLabel(s.commonConfirm());
        confirm_->setDisabledReason(s.walletNoneInRange());
    });
    apply();
}

// Runs for a pick in the field and for direct callers alike, so the day is also written back to
// the field to keep it equal to from_.
void CustomRangeBody::setFrom(const QString& day) {
    from_ = day;
    fromField_->setValue(day);
    apply();
}

void CustomRangeBody::setTo(const QString& day) {
    to_ = day;
    toField_->setValue(day);
    apply();
}

// Must follow every change of from_ or to_. A null action stands for "cannot confirm"; the same
// day twice is accepted, a first day after the last is not.
void CustomRangeBody::apply() {
    confirm_->setOnPressed(canApplyCustomRange(from_, to_) ? std::function<void()>([this] { confirm(); })
                                                           : nullptr);
}

void CustomRangeBody::confirm() {
    // std::any remembers the exact type put into it, so this must stay the type that
    // showCustomRangeSheet names as its result.
    ui::AdaptiveSheetScope::closeWith(this, std::any(CustomRangeDays{from_, to_}));
}

namespace {

ui::SheetBuilder customRangeBuilder(const QString& from, const QString& to, const QString& today) {
    // The texts are captured by value because the builder outlives this call and its reference
    // parameters.
    return [from, to, today](QWidget* parent) -> QWidget* {
        return new CustomRangeBody(from, to, today, parent);
    };
}

ui::SheetOptions customRangeOptions(QWidget* context) {
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).walletRangeCustom();
    return options;
}

}  // namespace

QCoro::Task<std::optional<CustomRangeDays>> showCustomRangeSheet(QWidget* context, QString from, QString to,
                                                                 QString today) {
    auto sheet = ui::showAdaptiveSheet<CustomRangeDays>(context, customRangeBuilder(from, to, today),
                                                        customRangeOptions(context));
    co_return co_await std::move(sheet);
}

}  // namespace tobrix::wallet
