/*
 * Runs the sheet for entering a new receipt, from opening to save, draft and teardown.
 * showReceiptSheet creates one ReceiptForm and gives the same pointer to ReceiptSheetBody, which
 * edits it, and ReceiptSheetFooter, which saves it; both redraw from it through their apply
 * methods when it signals a change. A receipt without a file is written to the outbox first and
 * submitted from there, so it can be saved offline; one with a file is uploaded while the sheet is
 * open and then created directly, which needs a connection. The body's destructor settles the
 * draft and releases the form. The spawned save tasks can outlast the sheet, so they reach the
 * form and the toasts through guarded pointers.
 */
#include "features/receipts/public/receipt_sheet.h"

#include <QAccessible>
#include <QDate>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "core/src/time/dates.h"
#include "core/src/util/clock.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/offline/public/offline.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/catalog/translator.h"
#include "platform/desktop/clock_provider.h"
#include "platform/providers/provider.h"
#include "platform/providers/watched.h"
#include "ui/src/forms/amount_field.h"
#include "ui/src/forms/form_controller.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/forms/form_sheet.h"
#include "ui/src/forms/text_field.h"
#include "ui/src/overlays/adaptive_sheet.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/pickers/chips.h"
#include "ui/src/pickers/date_field.h"
#include "ui/src/theme/tokens.h"
#include "ui/src/typography/type_scale.h"
#include "ui/src/widgets/icons.h"
#include "ui/src/widgets/loading.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::receipts {

namespace {

// Both limits go to the text fields as their maxLength; the form's setters are called with
// whatever the field then reports.
constexpr int kMerchantMax = 120;
constexpr int kNoteMax = 2000;
constexpr int kNoteMinLines = 2;
constexpr int kNoteMaxLines = 4;
// The icon and the spinner share one slot and only one of them is visible at a time. With padding
// of 12 above and below, the row is at least 22 + 24 = 46 high with the icon and 18 + 24 = 42 with
// the spinner, so the height can shift when an upload ends unless the text is taller.
constexpr int kStatusIcon = 22;
constexpr int kStatusGap = 10;
constexpr int kStatusPadding = 12;
constexpr int kStatusSpinner = 18;
constexpr qreal kBoxRadius = 14;
constexpr int kAmountBoxPadding = 12;

// A rounded box on the raised surface colour: the amount's and the file row's background.
class TintedBox final : public QWidget {
  public:
    explicit TintedBox(QWidget* parent = nullptr) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        // Looked up on every paint rather than stored, so a repaint picks up whatever tokens apply
        // to this widget at that moment.
        const ui::TobrixTokens& tokens = ui::TobrixTokens::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kBoxRadius, kBoxRadius);
        painter.fillPath(path, tokens.surfaceRaised);
    }
};

// Does nothing when the controller is null or already destroyed, which lets tasks that finish late
// call it without checking first.
void showToast(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind) {
    if (toasts) {
        toasts->show(ui::ToastMessage{.text = text, .kind = kind});
    }
}

// The queued creation, awaited after the sheet has gone: values and long-lived services only.
QCoro::Task<> submitQueuedReceipt(std::function<QCoro::Task<data::SubmitResult>(data::OutboxRequest)> submit,
                                  data::OutboxRequest request, bool online,
                                  QPointer<ui::ToastController> toasts, QString createdText) {
    // The function object is a parameter taken by value, so it lives in the coroutine frame and
    // whatever its closure captured stays alive until the submission ends.
    data::SubmitResult result;
    try {
        auto submitting = submit(std::move(request));
        result = co_await std::move(submitting);
    } catch (...) {
        // The outbox keeps and reports its rows itself.
        co_return;
    }
    // Success is announced only when the row really went out. Offline, the caller has already
    // shown the queued message; online with any other outcome, nothing is shown here.
    if (online && result.outcome == data::SubmitOutcome::sent) {
        showToast(toasts, createdText, ui::ToastKind::success);
    }
}

// The row stored, not sent; a store that refuses the write fails.
QCoro::Task<> storeOnly(data::Outbox* outbox, data::OutboxRequest request) {
    QCoro::Task<data::OutboxItem> storing = outbox->enqueue(std::move(request));
    // The stored item is dropped because the caller needs only success or failure. An exception
    // leaves through this await and lands in the catch of keepQueuedReceipt.
    co_await std::move(storing);
}

// The row is written before the sheet may close: a store that refuses the write (a full disk, a
// read-only folder) leaves the sheet open with everything typed, and says so.
QCoro::Task<> keepQueuedReceipt(QPointer<ReceiptForm> form, ReceiptSaveContext context,
                                data::OutboxRequest request) {
    const l10n::Strings& s = *context.strings;
    bool kept = true;
    try {
        // Relies on saveReceipt having checked that keep and strings are set. The request is
        // copied, not moved, because the same one is submitted further down once it is stored.
        QCoro::Task<> storing = context.keep(request);
        co_await std::move(storing);
    } catch (...) {
        kept = false;
    }
    if (!kept) {
        // saveReceipt marked the form as submitted before this task began, so that mark has to be
        // taken back before the user can save again. The form is null if the sheet went away
        // during the write; then only the toast remains.
        if (form) {
            form->reopen();
        }
        showToast(context.toasts, s.pwaNotKept(), ui::ToastKind::error);
        co_return;
    }
    // Closing waits for this point: ReceiptSheetFooter::save leaves the sheet open on the storing
    // result and passes the close action in as this callback.
    if (context.kept) {
        context.kept();
    }
    if (!context.online) {
        showToast(context.toasts, s.pwaOfflineQueued(), ui::ToastKind::info);
    }
    // Submission follows the write, offline too; the online flag only decides which messages
    // appear. A failure here no longer affects the sheet, since submitQueuedReceipt swallows
    // exceptions and the row is already stored.
    if (context.submit) {
        QCoro::Task<> submitting =
            submitQueuedReceipt(context.submit, request, context.online, context.toasts, s.notesCreated());
        co_await std::move(submitting);
    }
}

// Sends a receipt whose file is already uploaded, bypassing the outbox. It starts as the sheet
// closes, so its result can only be told by toast; the strings are held by value for that reason.
QCoro::Task<> createReceiptWithFile(std::function<QCoro::Task<>(api::ReceiptCreate)> create,
                                    api::ReceiptCreate body, QPointer<ui::ToastController> toasts,
                                    l10n::Strings strings) {
    std::exception_ptr failure;
    try {
        auto creating = create(std::move(body));
        co_await std::move(creating);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        showToast(toasts, people::writeErrorText(strings.translator(), failure, strings.commonErrorTitle()),
                  ui::ToastKind::error);
    } else {
        showToast(toasts, strings.notesCreated(), ui::ToastKind::success);
    }
}

// Gives the signed-in user's currency list as raw text, or an empty string when there is no
// session source or no user. Callers pass the result to core::parseCurrencies.
QString userCurrenciesText(const api::SessionSource* session) {
    if (!session) {
        return QString();
    }
    const api::SessionState state = session->current();
    return state.user ? state.user->currencies() : QString();
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Rules

QStringList receiptCurrencyOptions(const QString& formCurrency, const QStringList& userCurrencies) {
    // The user's order is kept and the form's currency is added in front only if it is absent. For
    // a form in EUR, USD and GBP become EUR, USD, GBP; for a form in USD the list stays USD, GBP.
    // This way the selected currency is among the choices even when a restored draft uses one the
    // user no longer lists.
    QStringList options = userCurrencies;
    if (!formCurrency.isEmpty() && !options.contains(formCurrency)) {
        options.prepend(formCurrency);
    }
    return options;
}

// Settles the stored draft when the sheet goes. A form that is neither submitted, discarded nor
// dirty changes nothing, so a kept draft that was offered but not taken up stays in the store for
// the next opening.
void keepReceiptDraft(ui::FormDraftStore& store, const ReceiptForm& form) {
    if (form.submitted() || form.discarded()) {
        store.clear(kReceiptDraftKey);
    } else if (form.dirty()) {
        store.save(kReceiptDraftKey, form.draft());
    }
}

// Decides how the receipt is saved and starts the work without waiting for it. The result tells
// the footer what to do: saved means close now, storing means the kept callback closes later, and
// ignored or offlineWithFile mean the sheet stays open.
ReceiptSaveStep saveReceipt(ReceiptForm& form, const ReceiptSaveContext& context) {
    if (!form.ready() || !context.clock || !context.strings) {
        return ReceiptSaveStep::ignored;
    }
    const l10n::Strings& s = *context.strings;
    const std::optional<UploadedReceiptFile> file = form.uploaded();
    // Tested before markSubmitted, so the form is untouched and the user can simply save again
    // once online. A receipt with a file has no queued road.
    if (file && !context.online) {
        showToast(context.toasts, s.pwaOffline(), ui::ToastKind::error);
        return ReceiptSaveStep::offlineWithFile;
    }
    // Set before any task is spawned: the tasks run on after this returns, and the body's
    // destructor reads this flag to clear the draft instead of keeping it.
    form.markSubmitted();
    const api::ReceiptCreate body =
        receiptCreateBody(form.amountCents(), form.currency(), form.day(), file, data::newClientId(),
                          form.merchant(), form.note(), *context.clock);
    // The preferred road without a file. The form goes along as a guarded pointer because the
    // sheet may be gone before the write ends.
    if (!file && context.keep) {
        core::spawn(keepQueuedReceipt(QPointer<ReceiptForm>(&form), context,
                                      data::OutboxRequest::createReceipt(body)),
                    QStringLiteral("store receipt"));
        return ReceiptSaveStep::storing;
    }
    // Without a keep function there is no write to wait for, so the request goes straight to
    // submit and the sheet may close at once. The offline message is shown here because
    // submitQueuedReceipt stays silent when offline.
    if (!file) {
        if (context.submit) {
            core::spawn(submitQueuedReceipt(context.submit, data::OutboxRequest::createReceipt(body),
                                            context.online, context.toasts, s.notesCreated()),
                        QStringLiteral("queue receipt"));
        }
        if (!context.online) {
            showToast(context.toasts, s.pwaOfflineQueued(), ui::ToastKind::info);
        }
    } else if (context.createWithFile) {
        core::spawn(createReceiptWithFile(context.createWithFile, body, context.toasts, s),
                    QStringLiteral("create receipt"));
    }
    // Means handed over, not confirmed: the request may still be running, and a failed creation
    // with a file is reported by toast after the sheet has closed.
    return ReceiptSaveStep::saved;
}

// Collects what the sheet needs from the container. The write closures share ownership of the
// ReceiptWrites object, while outbox, online, clock, session and drafts are plain pointers that
// own nothing. Whatever they point to must outlive the sheet, and the outbox also the tasks that
// saving leaves running.
ReceiptSheetServices ReceiptSheetServices::from(platform::ProviderContainer& container) {
    ReceiptSheetServices services;
    const std::shared_ptr<ReceiptWrites> writes = container.read(receiptWritesProvider);
    services.uploadImage = [writes](platform::PickedImage image) {
        return writes->uploadImage(std::move(image));
    };
    services.uploadPdf = [writes](platform::PickedPdf pdf) { return writes->uploadPdf(std::move(pdf)); };
    services.createWithFile = [writes](api::ReceiptCreate body) {
        return writes->createWithFile(std::move(body));
    };
    data::Outbox* outbox = container.read(data::outboxProvider).get();
    services.submit = [outbox](data::OutboxRequest request) { return outbox->submit(std::move(request)); };
    services.keep = [outbox](data::OutboxRequest request) { return storeOnly(outbox, std::move(request)); };
    // The address of the watched value is kept, not its current state, so the footer can read the
    // connection as it is at the moment of saving.
    services.online = &container.read(offline::isOnlineProvider)->value();
    services.clock = container.read(platform::clockProvider).get();
    services.session = auth::sessionSourceOf(container).get();
    services.drafts = container.read(offline::formDraftStoreProvider)->current().value();
    return services;
}

// -------------------------------------------------------------------------------------------------
// Body

ReceiptSheetBody::ReceiptSheetBody(ReceiptForm* form, Inputs inputs, QWidget* parent)
    : QWidget(parent), form_(form), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("receipt-sheet-body"));
    QVBoxLayout* layout = ui::sheetColumn(this);
    const bool withFile = inputs_.image || inputs_.pdf;

    // Only a sheet without a file keeps drafts; the store is read once.
    if (!withFile && inputs_.drafts) {
        draft_ = inputs_.drafts->peek<ReceiptFormDraft>(kReceiptDraftKey);
    }
    if (draft_) {
        // The fields keep the new form's values until the user accepts the offer; only then is the
        // draft copied into the form. It is held in draft_ because the callback runs long after
        // the store was read.
        offer_ = ui::offerKeptDraft(
            inputs_.drafts, kReceiptDraftKey,
            [this] {
                if (form_ && draft_) {
                    form_->restore(*draft_);
                }
            },
            this);
        offer_->setObjectName(QStringLiteral("receipt-draft"));
        layout->addWidget(offer_);
    }

    // The status row exists only for a sheet opened with a file. Otherwise status_ stays null,
    // which apply tests before touching the icon, spinner or text.
    if (withFile) {
        auto* box = new TintedBox(this);
        status_ = box;
        status_->setObjectName(QStringLiteral("receipt-file"));
        auto* row = new QHBoxLayout(status_);
        row->setContentsMargins(kStatusPadding, kStatusPadding, kStatusPadding, kStatusPadding);
        row->setSpacing(kStatusGap);
        statusIcon_ =
            new ui::IconGlyph(inputs_.image ? QStringLiteral("image") : QStringLiteral("picture_as_pdf"),
                              kStatusIcon, &ui::TokenColors::accent, status_);
        statusIcon_->setFixedSize(kStatusIcon, kStatusIcon);
        statusSpinner_ = new ui::AppSpinner(kStatusSpinner, status_);
        statusSpinner_->setFixedSize(kStatusSpinner, kStatusSpinner);
        statusText_ = new ui::TextLabel(QString(), ui::TobrixTypeScale::of(this).subhead, status_);
        row->addWidget(statusIcon_);
        row->addWidget(statusSpinner_);
        row->addWidget(statusText_, 1);
        layout->addWidget(status_);
    }

    ui::AppTextField::Options merchantOptions;
    merchantOptions.maxLength = kMerchantMax;
    merchantOptions.nextOnEnter = true;
    merchantOptions.textCapitalization = ui::TextCapitalization::sentences;
    merchantOptions.onChanged = [this](const QString& text) {
        if (form_) {
            form_->setMerchant(text);
        }
    };
    merchant_ = new ui::AppTextField(merchantOptions, this);
    merchant_->setObjectName(QStringLiteral("receipt-merchant"));
    layout->addWidget(merchant_);

    auto* amountBox = new TintedBox(this);
    QVBoxLayout* amountColumn = ui::sheetColumn(amountBox, 0);
    amountColumn->setContentsMargins(kAmountBoxPadding, kAmountBoxPadding, kAmountBoxPadding,
                                     kAmountBoxPadding);
    ui::AmountField::Options amountOptions;
    amountOptions.currency = form->currency();
    amountOptions.nextOnEnter = true;
    amountOptions.onChanged = [this](const QString& text) {
        if (form_) {
            form_->setAmount(text);
        }
    };
    amount_ = new ui::AmountField(amountOptions, amountBox);
    amount_->setObjectName(QStringLiteral("receipt-amount"));
    amountColumn->addWidget(amount_);
    layout->addWidget(amountBox);

    currencies_ = ui::formCurrencyChoice(form, QStringLiteral("receipt-currencies"), this);
    layout->addWidget(currencies_);

    date_ = ui::formDateField(form, QStringLiteral("receipt-date"), this);
    layout->addWidget(date_);

    ui::AppTextField::Options noteOptions;
    noteOptions.maxLength = kNoteMax;
    noteOptions.minLines = kNoteMinLines;
    noteOptions.maxLines = kNoteMaxLines;
    noteOptions.textCapitalization = ui::TextCapitalization::sentences;
    noteOptions.onChanged = [this](const QString& text) {
        if (form_) {
            form_->setNote(text);
        }
    };
    note_ = new ui::AppTextField(noteOptions, this);
    note_->setObjectName(QStringLiteral("receipt-note"));
    layout->addWidget(note_);

    // The form, the session and the language all lead to the same apply, which rewrites every
    // field from current state. The order of these bindings does not matter, because apply returns
    // early until the strings have arrived.
    connect(form, &ReceiptForm::changed, this, &ReceiptSheetBody::apply);
    if (inputs_.session) {
        session_ = inputs_.session->sessionValue(this, [this](const api::SessionState& state) {
            userCurrencies_ = core::parseCurrencies(state.user ? state.user->currencies() : QString());
            apply();
        });
    }
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
    if (withFile) {
        // Once the body is in its sheet, so a failure can close it.
        QMetaObject::invokeMethod(
            this, [this] { startUpload(); }, Qt::QueuedConnection);
    }
}

ReceiptSheetBody::~ReceiptSheetBody() {
    if (form_) {
        // A form that was not submitted is marked closed, which uploadFailed and the upload's
        // success callback both check before acting. The draft is settled next, while the form's
        // flags and values can still be read; a sheet with a file skips that step.
        if (!form_->submitted()) {
            form_->markClosed();
        }
        if (!inputs_.image && !inputs_.pdf && inputs_.drafts) {
            keepReceiptDraft(*inputs_.drafts, *form_);
        }
        // Not inside the handler that removes the sheet; until then the footer may still read it.
        form_->deleteLater();
    }
}

void ReceiptSheetBody::startUpload() {
    // An image with an uploader wins over a PDF, so at most one upload starts. With no matching
    // uploader this returns before started_ is set.
    const bool image = inputs_.image && inputs_.uploadImage;
    const bool pdf = !image && inputs_.pdf && inputs_.uploadPdf;
    if (started_ || !form_ || (!image && !pdf)) {
        return;
    }
    started_ = true;
    core::runFor(
        this, image ? inputs_.uploadImage(*inputs_.image) : inputs_.uploadPdf(*inputs_.pdf),
        [this](UploadedReceiptFile file) {
            // A result that arrives after the form was closed is dropped, so a finished upload
            // cannot change a form that is on its way out.
            if (form_ && !form_->closed()) {
                form_->setFile(std::move(file));
            }
        },
        [this](std::exception_ptr error) { uploadFailed(error); });
}

void ReceiptSheetBody::uploadFailed(std::exception_ptr error) {
    // Shows no error once the form is closed; the user has already left the sheet.
    if (!form_ || form_->closed()) {
        return;
    }
    const l10n::Strings s = l10n::StringsScope::of(this);
    showToast(inputs_.toasts, people::writeErrorText(s.translator(), error, s.commonErrorTitle()),
              ui::ToastKind::error);
    // Nothing was stored, so nothing is lost: no question.
    form_->markClosed();
    ui::AdaptiveSheetScope::closeWith(this);
}

void ReceiptSheetBody::apply() {
    if (!form_ || !strings_) {
        return;
    }
    const l10n::Strings& s = *strings_;
    if (status_) {
        const bool busy = form_->uploading();
        const QString shown = busy ? s.commonUploading() : form_->fileLabel().value_or(QString());
        statusIcon_->setVisible(!busy);
        statusSpinner_->setVisible(busy);
        // apply also runs for changes in other fields, so the text is compared first. Without
        // this, typing a merchant during an upload would announce the busy text again with each
        // change.
        if (statusText_->text() != shown) {
            statusText_->setText(shown);
            status_->setAccessibleName(shown);
            if (busy) {
                // Announced while busy, like a live region.
                QAccessibleEvent event(status_, QAccessible::Alert);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
    merchant_->setLabel(s.notesMerchant());
    merchant_->setHint(s.notesMerchantPlaceholder());
    ui::showText(merchant_, form_->merchant());
    ui::showAmount(
        amount_,
        s.commonAmount() + QStringLiteral(" (") + core::currencySymbol(form_->currency()) + QLatin1Char(')'),
        form_->currency(), form_->amount());
    currencies_->setChoices(receiptCurrencyOptions(form_->currency(), userCurrencies_), form_->currency());
    // A single currency offers no choice, so the row is hidden. A user with only EUR and a form in
    // EUR gives one code and no row; a user with only USD and a form in EUR gives two, and the row
    // appears.
    currencies_->setVisible(currencies_->codes().size() >= 2);
    date_->setLabel(s.commonDate());
    date_->setToday(form_->today());
    date_->setValue(form_->day());
    note_->setLabel(s.notesNote() + QStringLiteral(" (") + s.commonOptional() + QLatin1Char(')'));
    ui::showText(note_, form_->note());
}

// -------------------------------------------------------------------------------------------------
// Footer

ReceiptSheetFooter::ReceiptSheetFooter(ReceiptForm* form, ReceiptSaveContext context,
                                       const platform::Watched<bool>* online, QWidget* parent)
    : ui::SaveFooter(QStringLiteral("receipt-save"), parent),
      form_(form),
      context_(std::move(context)),
      online_(online) {
    connect(form, &ReceiptForm::changed, this, &ReceiptSheetFooter::apply);
    bindTexts();
}

// Save is enabled only while the form is ready, and the button shows loading while the file
// uploads. Both tolerate a form that is already gone. Runs on form changes and returns early until
// texts are bound.
void ReceiptSheetFooter::apply() {
    if (!strings()) {
        return;
    }
    button()->setLoading(form_ && form_->uploading());
    offer(strings()->commonSave(), form_ && form_->ready(), [this] { save(); });
}

void ReceiptSheetFooter::save() {
    if (!form_ || !strings()) {
        return;
    }
    // Works on a copy, so the connection state, strings and close callback are filled in fresh for
    // each attempt. Without a watched value the app counts as online.
    ReceiptSaveContext context = context_;
    context.online = !online_ || online_->value();
    context.strings = strings();
    QPointer<ReceiptSheetFooter> self(this);
    // Runs after the outbox write, when the footer may no longer exist, hence the guarded pointer
    // instead of this.
    context.kept = [self] {
        if (self) {
            ui::AdaptiveSheetScope::closeWith(self);
        }
    };
    // Only saved closes the sheet here. Closing on storing as well would take away the form that
    // must reopen if the write is refused.
    if (saveReceipt(*form_, context) == ReceiptSaveStep::saved) {
        ui::AdaptiveSheetScope::closeWith(this);
    }
}

// -------------------------------------------------------------------------------------------------
// Opening

QCoro::Task<> showReceiptSheet(QWidget* context, ReceiptSheetServices services, ReceiptSheetOpening opening) {
    // This is not a coroutine itself: all of the setup below runs during the call, and the
    // returned task comes from showSheetUntilClosed. The closures therefore capture copies of the
    // locals they use.
    const QString today =
        services.clock ? core::todayISO(*services.clock) : QDate::currentDate().toString(Qt::ISODate);
    const QStringList currencies = core::parseCurrencies(userCurrenciesText(services.session));
    const std::optional<QString> fileLabel =
        opening.image ? std::optional<QString>(opening.image->name)
                      : (opening.pdf ? std::optional<QString>(opening.pdf->name) : std::nullopt);
    // No parent: the body lets it go when the sheet goes.
    auto* form =
        new ReceiptForm(currencies.isEmpty() ? QStringLiteral("EUR") : currencies.first(), today, fileLabel);

    ReceiptSheetBody::Inputs inputs;
    inputs.image = opening.image;
    inputs.pdf = opening.pdf;
    inputs.scan = opening.scan;
    inputs.uploadImage = services.uploadImage;
    inputs.uploadPdf = services.uploadPdf;
    // Withholding the store keeps a sheet with a file from offering, saving or clearing the draft
    // that belongs to the sheet without one.
    inputs.drafts = opening.image || opening.pdf ? nullptr : services.drafts;
    inputs.session = services.session;
    // Taken from the opening widget rather than from the sheet, since most messages appear when
    // the sheet is closing or gone.
    inputs.toasts = ui::Toast::of(context);

    ReceiptSaveContext save;
    save.createWithFile = services.createWithFile;
    save.submit = services.submit;
    save.keep = services.keep;
    save.clock = services.clock;
    save.toasts = inputs.toasts;
    const platform::Watched<bool>* online = services.online;

    const QPointer<ReceiptForm> guarded = form;
    ui::SheetOptions sheet;
    sheet.title = l10n::StringsScope::of(context).notesNewReceipt();
    sheet.size = ui::SheetSize::detents;
    sheet.footer = [form, save, online](QWidget* parent) -> QWidget* {
        return new ReceiptSheetFooter(form, save, online, parent);
    };
    // A submitted form does not count as dirty even though it holds typed values, so closing after
    // a save is not treated as losing input.
    sheet.isDirty = [guarded] { return guarded && !guarded->submitted() && guarded->dirty(); };
    // The mark is read later by the body's destructor, where keepReceiptDraft clears the stored
    // draft instead of saving the values the user chose to drop.
    sheet.onDiscarded = [guarded] {
        if (guarded) {
            guarded->markDiscarded();
        }
    };
    return ui::showSheetUntilClosed(
        context,
        [form, inputs](QWidget* parent) -> QWidget* { return new ReceiptSheetBody(form, inputs, parent); },
        sheet);
}

}  // namespace tobrix::receipts
