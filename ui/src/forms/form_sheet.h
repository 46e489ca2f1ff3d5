#pragma once

// What the one-entry form sheets (a friend's expense, a receipt, a payment, a wallet transaction)
// build alike: their column, their language, the currency chips that follow the offered codes, the
// date field bound to the form's day, and the wait for the sheet to close.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "ui/src/forms/amount_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/pickers/date_field.h"

class QVBoxLayout;

namespace tobrix::ui {

class AppTextField;
class CurrencyPicker;

// The sheets' vertical rhythm.
inline constexpr int kSheetSpacing = 16;

// A column without margins, `spacing` apart.
QVBoxLayout* sheetColumn(QWidget* widget, int spacing = kSheetSpacing);

// The language code of the strings above `place`; "en" without any.
QString sheetLanguage(const QObject* place);

// The slot of a form's currency chips: a new picker, named `pickerName`, when the offered codes
// change; otherwise only the selection moves, so a tapped chip stays where it is.
class CurrencyChoice final : public QWidget {
    Q_OBJECT

  public:
    CurrencyChoice(QString pickerName, std::function<void(const QString&)> onSelect,
                   QWidget* parent = nullptr);

    void setChoices(const QStringList& codes, const QString& selected);
    void setSelected(const QString& selected);
    CurrencyPicker* picker() const { return picker_; }
    const QStringList& codes() const { return codes_; }

  private:
    QString pickerName_;
    std::function<void(const QString&)> onSelect_;
    QStringList codes_;
    CurrencyPicker* picker_ = nullptr;
};

// The currency chips of a form, the picker named `pickerName`; a tapped code goes to the form's
// setCurrency() while the form lives.
template <typename Form>
CurrencyChoice* formCurrencyChoice(Form* form, const QString& pickerName, QWidget* parent) {
    const QPointer<Form> target = form;
    return new CurrencyChoice(
        pickerName,
        [target](const QString& code) {
            if (target) {
                target->setCurrency(code);
            }
        },
        parent);
}

// An amount field, named `name`, in the form's currency showing its amount text; what is typed
// goes to the form's setAmountText() while the form lives.
template <typename Form>
AmountField* formAmountField(Form* form, const QString& name, bool nextOnEnter, QWidget* parent) {
    const QPointer<Form> target = form;
    auto* field = new AmountField({.currency = form->currency(),
                                   .onChanged =
                                       [target](const QString& text) {
                                           if (target) {
                                               target->setAmountText(text);
                                           }
                                       },
                                   .nextOnEnter = nextOnEnter},
                                  parent);
    field->setObjectName(name);
    field->setText(form->amountText());
    return field;
}

// A date field, named `name`, showing the form's day and today; a picked day goes to the form
// while it lives. Any form with day(), today() and setDay().
template <typename Form>
DateField* formDateField(Form* form, const QString& name, QWidget* parent) {
    const QPointer<Form> target = form;
    auto* field = new DateField({.value = form->day(),
                                 .onChanged =
                                     [target](const QString& day) {
                                         if (target) {
                                             target->setDay(day);
                                         }
                                     },
                                 .today = form->today()},
                                parent);
    field->setObjectName(name);
    return field;
}

// Shows the form's amount with its label and currency; the text only when it differs, so typing
// keeps its caret.
void showAmount(AmountField* field, const QString& label, const QString& currency, const QString& text);

// Shows the form's text only when it differs, so typing keeps its caret.
void showText(AppTextField* field, const QString& text);

// Opens a sheet; completes when it has closed, whatever it closed with.
QCoro::Task<> showSheetUntilClosed(QWidget* context, SheetBuilder builder, SheetOptions options);

}  // namespace tobrix::ui
