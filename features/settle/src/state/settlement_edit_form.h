#pragma once

// The payment edit sheet's form and its save: a direct write that needs a connection.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

#include "features/settle/public/settle_sheets.h"

namespace tobrix::api {
class SettlementUpdate;
}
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

// What saving needs: the write, the clock, the captured toast controller and the texts.
struct EditSaveContext {
    std::function<QCoro::Task<>(QString id, api::SettlementUpdate update)> update;
    const core::Clock* clock = nullptr;
    QPointer<ui::ToastController> toasts;
    QString updatedText;  // "settle.updated"
    // The error toast's text of a failure ("common.needsInternet", "errors.<code>", else the
    // generic title).
    std::function<QString(std::exception_ptr)> errorText;
};

// Saves the form: busy while the write runs; on success the "updated" toast and true (the sheet
// then closes); on failure the error toast, busy cleared, the values kept, and false. Does nothing
// (false) while busy or without an amount. A form gone by the time the write answers is left
// alone; the toast still shows.
QCoro::Task<bool> saveSettlementEdit(QPointer<SettlementEditForm> form, EditSaveContext context);

}  // namespace tobrix::settle
