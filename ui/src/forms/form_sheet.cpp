/*
 * Puts a form's values into the widgets of its sheet while leaving alone what has not changed. The
 * currency slot replaces its picker only for a different list of codes, and the text helpers write
 * only a differing text, so they can be called on each change of the form, even one typed into the
 * same field.
 */
#include "ui/src/forms/form_sheet.h"

#include <QVBoxLayout>

#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/pickers/chips.h"

namespace tobrix::ui {

QVBoxLayout* sheetColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QString sheetLanguage(const QObject* place) {
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(place)) {
        return scope->translator()->code();
    }
    return QStringLiteral("en");
}

CurrencyChoice::CurrencyChoice(QString pickerName, std::function<void(const QString&)> onSelect,
                               QWidget* parent)
    : QWidget(parent), pickerName_(std::move(pickerName)), onSelect_(std::move(onSelect)) {
    sheetColumn(this, 0);
}

void CurrencyChoice::setChoices(const QStringList& codes, const QString& selected) {
    // Order counts in the comparison: EUR, USD followed by USD, EUR builds a new picker, while the
    // same list again only moves the selection.
    if (picker_ && codes == codes_) {
        picker_->setSelected(selected);
        return;
    }
    codes_ = codes;
    if (picker_) {
        // The change may come from a tap inside this very picker, so it is deleted later; hiding
        // it frees its place in the layout at once.
        picker_->hide();
        picker_->deleteLater();
    }
    picker_ = new CurrencyPicker(codes_, selected, onSelect_, this);
    picker_->setObjectName(pickerName_);
    layout()->addWidget(picker_);
}

void CurrencyChoice::setSelected(const QString& selected) {
    if (picker_) {
        picker_->setSelected(selected);
    }
}

void showAmount(AmountField* field, const QString& label, const QString& currency, const QString& text) {
    field->field()->setLabel(label);
    field->setCurrency(currency);
    if (field->text() != text) {
        field->setText(text);
    }
}

void showText(AppTextField* field, const QString& text) {
    if (field->text() != text) {
        field->setText(text);
    }
}

QCoro::Task<> showSheetUntilClosed(QWidget* context, SheetBuilder builder, SheetOptions options) {
    // The context is used only before the wait, so it need not outlive the sheet.
    const OverlayResult result = openAdaptiveSheet(context, builder, std::move(options))->result();
    co_await result;
}

}  // namespace tobrix::ui
