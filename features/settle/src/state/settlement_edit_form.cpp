/*
 * Keeps the edits to a stored payment beside the values it started from, derives the footer and
 * the request body, and runs the save. Setters emit changed(), after which editFooterState() can
 * be worked out again. editBodyOf() yields an update only for a positive amount on a form that is
 * not busy, and saveSettlementEdit() awaits that update and reports the outcome. The save does not
 * touch the busy flag; setBusy() is the caller's part.
 */
#include "features/settle/src/state/settlement_edit_form.h"

#include "api/src/dto/requests_records.h"
#include "core/src/format/amount_input.h"
#include "core/src/format/currency.h"
#include "core/src/format/money_format.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::settle {

// Later initialisers read settlement_, amountText_ and day_. Members are initialised in the order
// the class declares them, so these three have to be declared before the ones that copy from them.
SettlementEditForm::SettlementEditForm(EditableSettlement settlement, QString languageCode, QString today,
                                       QString day, QObject* parent)
    : QObject(parent),
      settlement_(std::move(settlement)),
      today_(std::move(today)),
      amountText_(core::formatAmountInput(settlement_.amountCents, settlement_.currency, languageCode)),
      noteText_(settlement_.note.value_or(QString())),
      currency_(settlement_.currency),
      day_(std::move(day)),
      initialAmount_(amountText_),
      initialDay_(day_) {}

void SettlementEditForm::setAmountText(const QString& text) {
    if (text == amountText_) {
        return;
    }
    amountText_ = text;
    Q_EMIT changed();
}

void SettlementEditForm::setNoteText(const QString& text) {
    if (text == noteText_) {
        return;
    }
    noteText_ = text;
    Q_EMIT changed();
}

void SettlementEditForm::setCurrency(const QString& code) {
    currency_ = code;
    Q_EMIT changed();
}

void SettlementEditForm::setDay(const QString& day) {
    day_ = day;
    Q_EMIT changed();
}

void SettlementEditForm::setSwapped(bool swapped) {
    swapped_ = swapped;
    Q_EMIT changed();
}

void SettlementEditForm::setBusy(bool busy) {
    busy_ = busy;
    Q_EMIT changed();
}

bool SettlementEditForm::dirty() const {
    // The amount is compared as text, so 12.5 and 12.50 differ although the sum is the same.
    // Typing the starting text again, or swapping twice, undoes the change.
    return swapped_ || amountText_ != initialAmount_ || currency_ != settlement_.currency ||
           day_ != initialDay_ || noteText_ != settlement_.note.value_or(QString());
}

qint64 SettlementEditForm::amountCents() const {
    return core::parseAmountToCents(amountText_).value_or(0);
}

QStringList editCurrencyOptions(const QString& paymentCurrency, const QString& userCurrencies) {
    const QStringList mine = core::parseCurrencies(userCurrencies);
    QStringList options;
    // Keeps the payment's own currency selectable: a USD payment with EUR and GBP in the user's
    // list gives USD, EUR, GBP, while a EUR payment gives just EUR, GBP.
    if (!mine.contains(paymentCurrency)) {
        options.append(paymentCurrency);
    }
    options.append(mine);
    return options;
}

EditFooterState editFooterState(const SettlementEditForm& form, bool online, const QString& requiredText,
                                const QString& needsInternetText) {
    EditFooterState state;
    state.busy = form.busy();
    // Busy does not disable the button here; it is passed on separately. When the amount is
    // missing and the device is offline, the connection is the reason given.
    state.enabled = form.amountCents() >= 1 && online;
    if (!state.enabled) {
        state.reason = online ? requiredText : needsInternetText;
    }
    return state;
}

std::optional<api::SettlementUpdate> editBodyOf(const SettlementEditForm& form, const core::Clock& clock) {
    const qint64 amount = form.amountCents();
    // The busy test stops a second press from producing another update while a save is marked as
    // running.
    if (form.busy() || amount <= 0) {
        return std::nullopt;
    }
    const EditableSettlement& settlement = form.settlement();
    return settlementEditBody(amount, form.currency(), form.day(), settlement.fromUserId, form.noteText(),
                              clock, form.swapped(), settlement.toUserId);
}

// The arguments are held by value, so they outlast the suspension. An exception from the update
// ends as false and does not reach the caller.
QCoro::Task<bool> saveSettlementEdit(QString id, api::SettlementUpdate update, EditSaveContext context) {
    std::exception_ptr failure;
    try {
        co_await context.update(id, update);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (context.toasts) {
            context.toasts->show(
                ui::ToastMessage{.text = context.updatedText, .kind = ui::ToastKind::success});
        }
        co_return true;
    }
    // Without an errorText function a failure shows no toast, and the false result is its only
    // sign.
    if (context.toasts && context.errorText) {
        context.toasts->show(
            ui::ToastMessage{.text = context.errorText(failure), .kind = ui::ToastKind::error});
    }
    co_return false;
}

}  // namespace tobrix::settle
