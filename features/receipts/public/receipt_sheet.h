#pragma once
// The sheet that creates one receipt: merchant, amount, currency, day, note and, optionally, a
// file picked before it opened. The file is uploaded as soon as the sheet opens; a receipt
// without a file is queued and so works offline. Unsaved input of a sheet without a file stays
// as an in-memory draft for the next such sheet.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/src/util/async.h"
#include "data/src/outbox/outbox.h"
#include "features/receipts/public/receipt_form.h"
#include "features/receipts/public/receipt_writes.h"
#include "l10n/src/generated/strings.h"
#include "platform/files/picked_file.h"
#include "platform/providers/subscription.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/forms/save_footer.h"

namespace tobrix::api {
class SessionSource;
}
namespace tobrix::core {
class Clock;
}
namespace tobrix::platform {
class ProviderContainer;
template <typename T>
class Watched;
}  // namespace tobrix::platform
namespace tobrix::ui {
class AmountField;
class AppSpinner;
class AppTextField;
class ContinueDraftOffer;
class CurrencyPicker;
class DateField;
class FormDraftStore;
class IconGlyph;
class SubmitButton;
class TextLabel;
class ToastController;
}  // namespace tobrix::ui

namespace tobrix::receipts {

// What the sheet calls; each is a long-lived service or a function over one.
struct ReceiptSheetServices {
    std::function<QCoro::Task<UploadedReceiptFile>(platform::PickedImage image)> uploadImage;
    std::function<QCoro::Task<UploadedReceiptFile>(platform::PickedPdf pdf)> uploadPdf;
    std::function<QCoro::Task<>(api::ReceiptCreate body)> createWithFile;
    // Hands a creation to the outbox and waits for its outcome.
    std::function<QCoro::Task<data::SubmitResult>(data::OutboxRequest request)> submit;
    // Stores a creation in the outbox without sending it; fails when the store refuses the write.
    std::function<QCoro::Task<>(data::OutboxRequest request)> keep;
    const platform::Watched<bool>* online = nullptr;
    const core::Clock* clock = nullptr;
    const api::SessionSource* session = nullptr;
    // The signed-in user's drafts; none keeps no draft.
    std::shared_ptr<ui::FormDraftStore> drafts;

    static ReceiptSheetServices from(platform::ProviderContainer& container);
};

// What the sheet opens with: at most one of `image` and `pdf`, and the text reading of a scan
// that is still under way (kept, not read: this desktop reads no text).
struct ReceiptSheetOpening {
    std::optional<platform::PickedImage> image;
    std::optional<platform::PickedPdf> pdf;
    std::optional<core::SharedTask<std::optional<ScanResult>>> scan;
};

// Opens the sheet over `context`; completes when it has closed. Toasts go to the opener's window.
QCoro::Task<> showReceiptSheet(QWidget* context, ReceiptSheetServices services,
                               ReceiptSheetOpening opening = {});

// The currency chips: the form's currency first when the user's list lacks it, then that list.
QStringList receiptCurrencyOptions(const QString& formCurrency, const QStringList& userCurrencies);

// When a sheet without a file goes: a saved or discarded one removes the draft, a dirty one is
// stored as the draft (replacing any other), a clean one leaves an earlier draft alone.
void keepReceiptDraft(ui::FormDraftStore& store, const ReceiptForm& form);

// What saving needs besides the form, captured when save is pressed.
struct ReceiptSaveContext {
    std::function<QCoro::Task<>(api::ReceiptCreate body)> createWithFile;
    std::function<QCoro::Task<data::SubmitResult>(data::OutboxRequest request)> submit;
    // With one, a receipt without a file is stored before the sheet closes: kept() closes it, and
    // a store that refuses the write leaves the sheet open and says so.
    std::function<QCoro::Task<>(data::OutboxRequest request)> keep;
    std::function<void()> kept;
    bool online = true;
    const core::Clock* clock = nullptr;
    QPointer<ui::ToastController> toasts;
    std::optional<l10n::Strings> strings;
};

enum class ReceiptSaveStep {
    ignored,          // not ready (or saved already): nothing happened
    offlineWithFile,  // told "pwa.offline"; the sheet stays open
    saved,            // handed on; the sheet closes now, the outcome follows as a toast
    storing,          // being stored; the sheet closes through kept() once it is
};

// The save press: a receipt without a file goes to the outbox, one with a file straight to the
// service; neither is awaited here.
ReceiptSaveStep saveReceipt(ReceiptForm& form, const ReceiptSaveContext& context);

// The sheet's body. Starts the upload of a given file once, keeps or removes the draft when it
// goes, and then lets the form go.
class ReceiptSheetBody final : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        std::optional<platform::PickedImage> image;
        std::optional<platform::PickedPdf> pdf;
        std::optional<core::SharedTask<std::optional<ScanResult>>> scan;
        std::function<QCoro::Task<UploadedReceiptFile>(platform::PickedImage image)> uploadImage;
        std::function<QCoro::Task<UploadedReceiptFile>(platform::PickedPdf pdf)> uploadPdf;
        std::shared_ptr<ui::FormDraftStore> drafts;  // none for a sheet with a file
        const api::SessionSource* session = nullptr;
        QPointer<ui::ToastController> toasts;
    };

    ReceiptSheetBody(ReceiptForm* form, Inputs inputs, QWidget* parent = nullptr);
    ~ReceiptSheetBody() override;

    ReceiptForm* form() const { return form_; }
    ui::ContinueDraftOffer* offer() const { return offer_; }
    QWidget* statusRow() const { return status_; }
    ui::AppTextField* merchantField() const { return merchant_; }
    ui::AmountField* amountField() const { return amount_; }
    ui::CurrencyPicker* currencies() const { return currencies_->picker(); }
    QStringList currencyOptions() const { return currencies_->codes(); }
    ui::DateField* dateField() const { return date_; }
    ui::AppTextField* noteField() const { return note_; }

  private:
    void startUpload();
    void uploadFailed(std::exception_ptr error);
    void apply();

    QPointer<ReceiptForm> form_;
    Inputs inputs_;
    std::optional<l10n::Strings> strings_;
    std::optional<ReceiptFormDraft> draft_;
    bool started_ = false;
    QStringList userCurrencies_;
    QPointer<ui::ContinueDraftOffer> offer_;
    QWidget* status_ = nullptr;
    ui::IconGlyph* statusIcon_ = nullptr;
    ui::AppSpinner* statusSpinner_ = nullptr;
    ui::TextLabel* statusText_ = nullptr;
    ui::AppTextField* merchant_;
    ui::AmountField* amount_;
    ui::CurrencyChoice* currencies_;
    ui::DateField* date_;
    ui::AppTextField* note_;
    platform::Subscription session_;
};

// The sheet's footer: the save button, enabled while the form is ready.
class ReceiptSheetFooter final : public ui::SaveFooter {
    Q_OBJECT

  public:
    ReceiptSheetFooter(ReceiptForm* form, ReceiptSaveContext context, const platform::Watched<bool>* online,
                       QWidget* parent = nullptr);
    void save();

  private:
    void apply() override;

    QPointer<ReceiptForm> form_;
    ReceiptSaveContext context_;
    const platform::Watched<bool>* online_;
};

}  // namespace tobrix::receipts
