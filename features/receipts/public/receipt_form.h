#pragma once
// The values of the receipt sheet, apart from any widget.

#include <QObject>
#include <QString>
#include <optional>

#include "features/receipts/public/receipt_writes.h"

namespace tobrix::receipts {

// The draft store key of an unsaved receipt.
inline const QString kReceiptDraftKey = QStringLiteral("receipt");

// An unsaved receipt without a file, kept in memory: the texts exactly as typed.
struct ReceiptFormDraft {
    QString merchant;
    QString amount;
    QString note;
    QString currency;
    QString day;

    friend bool operator==(const ReceiptFormDraft&, const ReceiptFormDraft&) = default;
};

// One receipt being entered; notifies on every change, typing included.
class ReceiptForm final : public QObject {
    Q_OBJECT

  public:
    // `fileLabel`: the name of the picked file; with one the form starts uploading.
    ReceiptForm(QString currency, QString today, std::optional<QString> fileLabel, QObject* parent = nullptr);

    const QString& merchant() const { return merchant_; }
    const QString& amount() const { return amount_; }
    const QString& note() const { return note_; }
    const QString& currency() const { return currency_; }
    const QString& day() const { return day_; }
    const QString& today() const { return today_; }
    const std::optional<QString>& fileLabel() const { return fileLabel_; }
    const std::optional<UploadedReceiptFile>& uploaded() const { return uploaded_; }
    bool uploading() const { return uploading_; }
    bool submitted() const { return submitted_; }
    // Gone without saving (or discarded): a late upload is ignored.
    bool closed() const { return closed_; }
    bool discarded() const { return discarded_; }

    void setMerchant(const QString& text);
    void setAmount(const QString& text);
    void setNote(const QString& text);
    void setCurrency(const QString& code);
    void setDay(const QString& day);
    // The upload is done: saving may start.
    void setFile(UploadedReceiptFile file);
    void restore(const ReceiptFormDraft& draft);
    void markSubmitted() { submitted_ = true; }
    // A save whose row could not be stored: the form takes presses again.
    void reopen() {
        submitted_ = false;
        Q_EMIT changed();
    }
    void markClosed() { closed_ = true; }
    void markDiscarded() {
        discarded_ = true;
        closed_ = true;
    }

    // A file (uploaded or on its way) or a non-blank text; day and currency do not count.
    bool dirty() const;
    // Not busy, not saved yet, and a stored file or a merchant.
    bool ready() const;
    // The typed amount in cents; 0 when it does not read.
    qint64 amountCents() const;
    ReceiptFormDraft draft() const;

  Q_SIGNALS:
    void changed();

  private:
    QString merchant_;
    QString amount_;
    QString note_;
    QString currency_;
    QString day_;
    QString today_;
    std::optional<QString> fileLabel_;
    std::optional<UploadedReceiptFile> uploaded_;
    bool uploading_ = false;
    bool submitted_ = false;
    bool closed_ = false;
    bool discarded_ = false;
};

}  // namespace tobrix::receipts
