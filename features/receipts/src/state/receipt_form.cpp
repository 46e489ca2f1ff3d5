/*
 * Holds what the user types into a new receipt, together with the state of its file, and emits
 * changed() after updates so that listeners can reread it. The text setters stay silent when the
 * value is the same. draft() and restore() carry the typed fields only; the file and its upload
 * state stay outside the draft.
 */
#include "features/receipts/public/receipt_form.h"

#include "core/src/format/amount_input.h"
#include "core/src/format/js_number.h"

namespace tobrix::receipts {

// A file label starts the form as uploading, and setFile() ends that. day_ copies today before
// today_ moves it away, which relies on the order the members are declared in.
ReceiptForm::ReceiptForm(QString currency, QString today, std::optional<QString> fileLabel, QObject* parent)
    : QObject(parent),
      currency_(std::move(currency)),
      day_(today),
      today_(std::move(today)),
      fileLabel_(std::move(fileLabel)),
      uploading_(fileLabel_.has_value()) {}

void ReceiptForm::setMerchant(const QString& text) {
    if (merchant_ != text) {
        merchant_ = text;
        Q_EMIT changed();
    }
}

void ReceiptForm::setAmount(const QString& text) {
    if (amount_ != text) {
        amount_ = text;
        Q_EMIT changed();
    }
}

void ReceiptForm::setNote(const QString& text) {
    if (note_ != text) {
        note_ = text;
        Q_EMIT changed();
    }
}

void ReceiptForm::setCurrency(const QString& code) {
    currency_ = code;
    Q_EMIT changed();
}

void ReceiptForm::setDay(const QString& day) {
    day_ = day;
    Q_EMIT changed();
}

void ReceiptForm::setFile(UploadedReceiptFile file) {
    uploaded_ = std::move(file);
    uploading_ = false;
    Q_EMIT changed();
}

void ReceiptForm::restore(const ReceiptFormDraft& draft) {
    merchant_ = draft.merchant;
    amount_ = draft.amount;
    note_ = draft.note;
    currency_ = draft.currency;
    day_ = draft.day;
    Q_EMIT changed();
}

// Currency and day do not count, as they start out filled.
bool ReceiptForm::dirty() const {
    return uploaded_.has_value() || uploading_ || !core::jsTrim(merchant_).isEmpty() ||
           !core::jsTrim(amount_).isEmpty() || !core::jsTrim(note_).isEmpty();
}

bool ReceiptForm::ready() const {
    return !uploading_ && !submitted_ && (uploaded_.has_value() || !core::jsTrim(merchant_).isEmpty());
}

// Text that does not parse counts as 0, which receiptCreateBody() leaves out.
qint64 ReceiptForm::amountCents() const {
    return core::parseAmountToCents(amount_).value_or(0);
}

ReceiptFormDraft ReceiptForm::draft() const {
    return ReceiptFormDraft{merchant_, amount_, note_, currency_, day_};
}

}  // namespace tobrix::receipts
