/*
 * Lets the user pick the first and last day of a custom wallet range and returns them as
 * WalletCustomDays. CustomRangeBody holds the two days itself: a change in either field goes
 * through setDays, which stores both, writes them back to the fields and calls apply. apply
 * decides whether the pair can be confirmed, and confirming closes the sheet with the current
 * days.
 */
#include <QVBoxLayout>

#include "features/wallet/public/wallet_range.h"
#include "features/wallet/public/wallet_sheets.h"
#include "features/wallet/src/ui/wallet_sheet_views.h"
#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/pickers/date_field.h"

namespace tobrix::wallet {

namespace {

constexpr int kRangeSheetGap = 14;

}  // namespace

CustomRangeBody::CustomRangeBody(QString from, QString to, const QString& today, QWidget* parent)
    : QWidget(parent), from_(std::move(from)), to_(std::move(to)) {
    setObjectName(QStringLiteral("wallet-custom-range"));
    const l10n::Strings& s = l10n::StringsScope::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kRangeSheetGap);
    // Each field reports only its own day; the other one is read from the member when the change
    // happens, so it is always the latest.
    auto* fromField = new ui::DateField({.value = from_,
                                         .onChanged = [this](const QString& day) { setDays(day, to_); },
                                         .label = s.walletRangeFrom(),
                                         .today = today},
                                        this);
    fromField->setObjectName(QStringLiteral("range-from"));
    column->addWidget(fromField);
    auto* toField = new ui::DateField({.value = to_,
                                       .onChanged = [this](const QString& day) { setDays(from_, day); },
                                       .label = s.walletRangeTo(),
                                       .today = today},
                                      this);
    toField->setObjectName(QStringLiteral("range-to"));
    column->addWidget(toField);
    fromField_ = fromField;
    toField_ = toField;
    submit_ = new ui::SubmitButton(s.commonConfirm(), nullptr, {}, this);
    submit_->setObjectName(QStringLiteral("range-confirm"));
    column->addWidget(submit_);
    // Runs last because it needs submit_. It also gives the button its first state, since the days
    // passed in may already be unfit to confirm.
    apply();
}

// One of the arguments is usually the member itself, as in setDays(day, to_). That works because
// each parameter is assigned to its own member, which at worst is a self-assignment; assigning
// crosswise would overwrite a day before it is read.
void CustomRangeBody::setDays(const QString& from, const QString& to) {
    from_ = from;
    to_ = to;
    fromField_->setValue(from_);
    toField_->setValue(to_);
    apply();
}

void CustomRangeBody::apply() {
    // A button without an action is disabled and shows its reason.
    const bool ok = canApplyCustomRange(from_, to_);
    // The action reads from_ and to_ when pressed, not when it is set. It is replaced on each
    // change, so a pair that fails the check takes the action away again.
    submit_->setOnPressed(ok ? std::function<void()>([this] {
        ui::AdaptiveSheetScope::closeWith(this, std::any(WalletCustomDays{from_, to_}));
    })
                             : std::function<void()>());
    submit_->setDisabledReason(ok ? QString() : l10n::StringsScope::of(this).walletNoneInRange());
}

QCoro::Task<std::optional<WalletCustomDays>> showCustomRangeSheet(QWidget* context, QString from, QString to,
                                                                  QString today) {
    ui::SheetOptions options;
    options.title = l10n::StringsScope::of(context).walletRangeCustom();
    // The days are captured by value, so the builder does not depend on this function's
    // parameters.
    return ui::showAdaptiveSheet<WalletCustomDays>(
        context,
        [from, to, today](QWidget* parent) -> QWidget* {
            return new CustomRangeBody(from, to, today, parent);
        },
        std::move(options));
}

}  // namespace tobrix::wallet
