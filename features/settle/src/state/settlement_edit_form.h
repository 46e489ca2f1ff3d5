#pragma once

// The payment edit sheet's form and its save: a direct write that needs a connection.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

#include "api/src/dto/requests_records.h"
#include "features/settle/public/settle_sheets.h"

namespace tobrix::core {
class Clock;
}
namespace tobrix::ui {
class ToastController;
}

namespace tobrix::settle {

class SettlementEditForm final : public QObject {
    Q_OBJECT

  public:
    // The day is the local day of the payment's instant (today when it does not read).
    SettlementEditForm(EditableSettlement settlement, QString languageCode, QString today, QString day,
                       QObject* parent = nullptr);

    const EditableSettlement& settlement() const { return settlement_; }
    const QString& today() const { return today_; }
    const QString& amountText() const { return amountText_; }
    const QString& noteText() const { return noteText_; }
    const QString& currency() const { return currency_; }
    const QString& day() const { return day_; }
    bool swapped() const { return swapped_; }
    bool busy() const { return busy_; }

    void setAmountText(const QString& text);
    void setNoteText(const QString& text);
    void setCurrency(const QString& code);
    void setDay(const QString& day);
    void setSwapped(bool swapped);
    void setBusy(bool busy);

    // Exact comparisons with the values at opening; swapping alone counts.
    bool dirty() const;
    qint64 amountCents() const;

  Q_SIGNALS:
    void changed();

  private:
    EditableSettlement settlement_;
    QString today_;
    QString amountText_;
    QString noteText_;
    QString currency_;
    QString day_;
    bool swapped_ = false;
    bool busy_ = false;
    QString initialAmount_;
    QString initialDay_;
};

// The currency chips: the payment's own currency first when the user's list lacks it, then the
// user's currencies (a comma-separated list; "EUR" when it names none) in their order.
QStringList editCurrencyOptions(const QString& paymentCurrency, const QString& userCurrencies);

// What the save button shows.
struct EditFooterState {
    bool enabled = false;
    bool busy = false;
    QString reason;  // below the button while disabled
};
EditFooterState editFooterState(const SettlementEditForm& form, bool online, const QString& requiredText,
                                const QString& needsInternetText);

// The edit body of the form at `clock`'s present; none while busy or without an amount.
std::optional<api::SettlementUpdate> editBodyOf(const SettlementEditForm& form, const core::Clock& clock);

// What saving needs: the write, the captured toast controller and the texts.
struct EditSaveContext {
    std::function<QCoro::Task<>(QString id, api::SettlementUpdate update)> update;
    QPointer<ui::ToastController> toasts;
    QString updatedText;  // "settle.updated"
    // The error toast's text of a failure ("common.needsInternet", "errors.<code>", else the
    // generic title).
    std::function<QString(std::exception_ptr)> errorText;
};

// Sends the edit of payment `id`: the "updated" toast and true on success, the error toast and
// false on failure. Holds only values and long-lived services, so it may outlive the sheet.
QCoro::Task<bool> saveSettlementEdit(QString id, api::SettlementUpdate update, EditSaveContext context);

}  // namespace tobrix::settle
