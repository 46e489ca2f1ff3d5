/*
 * Holds the logic behind two entry sheets, one for a wallet transaction and one for a new wallet:
 * their opening values, labels, button states, drafts and saving. Additions and new wallets go
 * through the outbox: the form is marked as busy, a detached coroutine stores the row, and only
 * then is the sheet's kept callback run and the result announced. If the store refuses the row,
 * the mark is taken back and the form can be sent again. An edit of an existing transaction takes
 * another path, calling its update function directly and reporting success as a bool.
 */
#include "features/wallet/src/state/wallet_sheet_state.h"

#include "core/src/format/amount_input.h"
#include "core/src/format/currency.h"
#include "core/src/format/js_number.h"
#include "core/src/format/money_format.h"
#include "core/src/time/dates.h"
#include "core/src/util/async.h"
#include "features/expense/public/text_controller.h"
#include "features/people/public/friend_view.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::wallet {

namespace {

// The form represents "general" as no category chosen, whereas the records carry the word.
std::optional<QString> categoryOrNone(const QString& category) {
    return category == QLatin1String("general") ? std::nullopt : std::optional<QString>(category);
}

void showToast(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind) {
    if (toasts && !text.isEmpty()) {
        toasts->show(ui::ToastMessage{.text = text, .kind = kind});
    }
}

// The correction of a queued transaction, awaited after the sheet has gone.
// The row is written before the sheet may close: a store that refuses the write (a full disk, a
// read-only folder) leaves the sheet open with everything typed, and says so. A queued entry is
// replaced under its id; one already sent (or on its way) stays as it was.
QCoro::Task<> keepWalletTx(QPointer<WalletTxForm> form, WalletTxAddContext context,
                           data::OutboxRequest request) {
    // Online the entry is announced as a success; offline the same text slot carries the queued
    // message, shown as information.
    const ui::ToastKind kind = context.online ? ui::ToastKind::success : ui::ToastKind::info;
    QCoro::Task<data::KeptRow> keeping = context.outbox->keep(context.queuedId, request);
    const data::KeptRow kept = co_await std::move(keeping);
    // The refusal is handled before kept() is called, because that callback tells the sheet that
    // its content is stored. Clearing submitted and emitting changed() makes the button usable
    // again; the form pointer is tested because the form may have been destroyed during the wait.
    if (kept == data::KeptRow::refused) {
        if (form) {
            form->submitted = false;
            Q_EMIT form->changed();
        }
        showToast(context.toasts, context.notKeptText, ui::ToastKind::error);
        co_return;
    }
    if (context.kept) {
        context.kept();
    }
    // The correction came too late to replace the row, so the user is told that instead of the
    // usual text, and nothing is submitted.
    if (kept == data::KeptRow::alreadySent) {
        showToast(context.toasts, context.alreadySentText, ui::ToastKind::info);
        co_return;
    }
    showToast(context.toasts, context.doneText, kind);
    // Only a newly stored row is submitted from here. Any other accepted outcome ends with the
    // toast.
    if (kept == data::KeptRow::stored) {
        // The outbox keeps, retries and reports the row itself.
        QCoro::Task<> submitting =
            core::ignoringFailure(context.outbox->submit(request), "the outbox reports its rows");
        co_await std::move(submitting);
    }
}

// Opens the wallet once the outbox says the creation went through.
QCoro::Task<> openWhenSent(data::CreateSubmission submission, QString walletId,
                           std::function<void(const QString&)> openWallet) {
    // All arguments are taken by value, since the sheet and its context may be gone when the
    // answer comes. If the creation did not go through, the user simply stays where they are.
    const bool sent = co_await submission.shouldNavigate();
    if (sent && openWallet) {
        openWallet(walletId);
    }
}

// The wallet's row is written before the sheet may close; a store that refuses the write keeps the
// sheet and says so.
QCoro::Task<> keepWallet(QPointer<NewWalletForm> form, WalletCreateContext context, api::WalletCreate body) {
    const data::OutboxRequest request = data::OutboxRequest::createWallet(body);
    bool kept = true;
    try {
        // Storing is awaited on its own, ahead of the submission, so that a failing store is
        // noticed while the sheet is still open. Every exception from it is treated as a refusal.
        QCoro::Task<data::OutboxItem> storing = context.outbox->enqueue(request);
        co_await std::move(storing);
    } catch (...) {
        kept = false;
    }
    if (!kept) {
        if (form) {
            // Only a refusal clears this flag. After success it stays set, so the same form cannot
            // create a second wallet.
            form->creating = false;
            Q_EMIT form->changed();
        }
        showToast(context.toasts, context.notKeptText, ui::ToastKind::error);
        co_return;
    }
    if (context.kept) {
        context.kept();
    }
    // Uses the same request that was stored above, hence the same client id.
    const data::CreateSubmission submission =
        data::CreateSubmission::start(*context.outbox, request, context.online);
    // Online the coroutine goes on to wait for the result and opens the wallet; offline there is
    // no wallet to open yet, so the user only learns that it is queued.
    if (context.online) {
        showToast(context.toasts, context.createdText, ui::ToastKind::success);
        QCoro::Task<> opening = openWhenSent(submission, body.id(), context.openWallet);
        co_await std::move(opening);
    } else {
        showToast(context.toasts, context.queuedText, ui::ToastKind::info);
        // The outbox keeps the creation and reports it; nothing waits for it here.
        QCoro::Task<> queueing =
            core::ignoringFailure(core::awaited(submission.result()), "the outbox reports its rows");
        co_await std::move(queueing);
    }
}

}  // namespace

WalletTxForm::Fields walletTxFormFields(const WalletTxOpening& opening, const WalletTxDefaults& defaults,
                                        const QString& today, const QString& languageCode,
                                        const core::Clock& clock) {
    WalletTxForm::Fields fields;
    fields.today = today;
    // An existing transaction takes precedence over a queued one, and the remembered defaults
    // apply only to a new entry. These supply direction and currency, while amount, category and
    // note stay as Fields initialises them.
    if (opening.editing) {
        const api::WalletTx& tx = *opening.editing;
        fields.direction = tx.direction();
        fields.amount = core::formatAmountInput(tx.amountCents(), tx.currency(), languageCode);
        fields.currency = tx.currency();
        fields.category = categoryOrNone(tx.category());
        fields.note = tx.note().value_or(QString());
        // The stored moment is turned into the user's local day, which can differ from the date
        // written in the text when that is in UTC. A queued entry already holds a day and needs no
        // conversion.
        fields.day = people::localDayOf(core::DateValue(tx.occurredAt()), clock);
    } else if (opening.queued) {
        const QueuedWalletTx& tx = *opening.queued;
        fields.direction = tx.direction;
        fields.amount = core::formatAmountInput(tx.amountCents, tx.currency, languageCode);
        fields.currency = tx.currency;
        fields.category = categoryOrNone(tx.category);
        fields.note = tx.note;
        fields.day = tx.day;
    } else {
        fields.direction = defaults.direction;
        fields.currency = defaults.currency;
        fields.day = today;
    }
    return fields;
}

QString walletTxSheetTitle(const l10n::Strings& strings, bool savings, bool editing,
                           const QString& direction) {
    // Editing decides first, then the savings kind. Only a new entry in another wallet is named
    // after its direction, and there everything but "income" counts as taking money.
    if (editing) {
        return strings.walletEditTransaction();
    }
    if (savings) {
        return strings.walletAddTransaction();
    }
    return direction == QLatin1String("income") ? strings.walletAddMoney() : strings.walletTakeMoney();
}

QString walletTxButtonLabel(const l10n::Strings& strings, bool savings, bool editing,
                            const QString& direction) {
    // Passes false for editing because that case is already answered by the save label; a new
    // entry has the same words on the button and in the title.
    return editing ? strings.commonSave() : walletTxSheetTitle(strings, savings, false, direction);
}

QStringList walletTxCurrencyChoices(const QString& walletCurrency, const QStringList& userCurrencies,
                                    const QString& formCurrency) {
    // The wallet's own currency comes first and duplicates are skipped. With wallet EUR, user
    // currencies USD and EUR, and a form in GBP, the result is GBP, EUR, USD: a form currency
    // outside both sources is put in front so the selection is always among the choices.
    QStringList choices{walletCurrency};
    for (const QString& code : userCurrencies) {
        if (!choices.contains(code)) {
            choices.append(code);
        }
    }
    if (!formCurrency.isEmpty() && !choices.contains(formCurrency)) {
        choices.prepend(formCurrency);
    }
    return choices;
}

QString walletTxAmountLabel(const l10n::Strings& strings, const QString& currency) {
    return strings.commonAmount() + QStringLiteral(" (") + core::currencySymbol(currency) + QLatin1Char(')');
}

WalletTxFooterState walletTxFooterState(const WalletTxForm& form, const l10n::Strings& strings, bool savings,
                                        bool editing, bool online) {
    WalletTxFooterState state;
    state.label = walletTxButtonLabel(strings, savings, editing, form.direction());
    // An edit goes straight to the server and therefore needs a connection, while a new entry can
    // wait in the outbox, so online plays no part in the other branch.
    if (editing) {
        state.loading = form.saving();
        state.enabled = online && form.amountCents() > 0 && !form.saving();
        // While saving, the button is disabled but shows progress instead of a reason. Otherwise
        // being offline is named before a missing amount.
        if (!state.enabled && !state.loading) {
            state.reason = online ? strings.commonRequired() : strings.commonNeedsInternet();
        }
    } else {
        // After submission the button is disabled without a reason, as nothing is missing from the
        // form.
        state.enabled = form.ready() && !form.submitted;
        if (!form.ready()) {
            state.reason = strings.commonRequired();
        }
    }
    return state;
}

std::optional<WalletTxFormDraft> offeredWalletTxDraft(const ui::FormDraftStore& drafts,
                                                      const QString& walletId) {
    // One key serves every wallet, so the draft found may belong to another one; it is then not
    // offered, and it stays in the store. Peeking leaves an offered draft in place as well.
    std::optional<WalletTxFormDraft> draft = drafts.peek<WalletTxFormDraft>(kWalletTxDraftKey);
    if (draft && draft->walletId == walletId) {
        return draft;
    }
    return std::nullopt;
}

WalletTxFormDraft walletTxDraftOf(const WalletTxForm& form, const QString& walletId) {
    // Amount and note are kept as typed, not as parsed values, so even an unfinished amount
    // survives.
    return WalletTxFormDraft{.walletId = walletId,
                             .direction = form.direction(),
                             .amount = form.amount().text(),
                             .currency = form.currency(),
                             .category = form.category(),
                             .note = form.note().text(),
                             .day = form.day()};
}

void settleWalletTxDraft(ui::FormDraftStore& drafts, const WalletTxForm& form, const QString& walletId) {
    // Must run after submitted or discarded has been set, since these flags decide between
    // clearing and saving. Clearing goes through offeredWalletTxDraft so that finishing in one
    // wallet does not remove the draft of another.
    if (form.submitted || form.discarded) {
        if (offeredWalletTxDraft(drafts, walletId)) {
            drafts.clear(kWalletTxDraftKey);
        }
        return;
    }
    // An untouched form writes nothing and so leaves an existing draft as it is.
    if (form.dirty()) {
        drafts.save(kWalletTxDraftKey, walletTxDraftOf(form, walletId));
    }
}

QString walletTxAddedText(const l10n::Strings& strings, bool savings, const QString& direction, bool online) {
    // Being offline outweighs kind and direction: the entry is only queued, so the text does not
    // claim that money was added or taken.
    if (!online) {
        return strings.pwaOfflineQueued();
    }
    if (savings) {
        return strings.walletTransactionAdded();
    }
    return direction == QLatin1String("income") ? strings.walletMoneyAdded() : strings.walletMoneyTaken();
}

bool addWalletTx(WalletTxForm& form, const WalletTxAddContext& context) {
    const qint64 cents = form.amountCents();
    // Zero, negative and unreadable amounts are expected to arrive as a value not above 0 and are
    // refused here, as is a second tap while the first is being stored. False means that nothing
    // was started or changed.
    if (cents <= 0 || form.submitted || !context.outbox || !context.clock) {
        return false;
    }
    // Set before the coroutine starts, so a second call is refused from this moment on;
    // keepWalletTx clears it again if the store says no.
    form.submitted = true;
    // A correction keeps the id of the queued entry so that it replaces that row, while a new
    // entry gets a fresh id.
    const QString clientId = context.queuedId.value_or(data::newClientId());
    const api::WalletTxCreate body =
        walletTxBody(cents, form.category(), form.currency(), form.day(), form.direction(), clientId,
                     form.note().text(), *context.clock, context.savings, context.walletId);
    const data::OutboxRequest request = data::OutboxRequest::addWalletTx(body);
    // Runs beside the save and its failure is ignored, so a problem with the remembered currency
    // and direction cannot hold up the entry itself.
    if (context.prefs) {
        core::spawn(core::ignoringFailure(
                        rememberWalletTx(*context.prefs, context.walletId, form.currency(), form.direction()),
                        "the last choice is a convenience"),
                    QStringLiteral("remember wallet entry"));
    }
    core::spawn(keepWalletTx(QPointer<WalletTxForm>(&form), context, request),
                QStringLiteral("save wallet entry"));
    // True says that saving has begun, not that the row is stored; the outcome arrives through
    // context.kept or a toast.
    return true;
}

// Takes its arguments by value so they last across the wait. A failure comes back as false and not
// as an exception, and without an errorText function it shows no toast, because showToast skips
// empty texts.
QCoro::Task<bool> saveWalletTxEdit(api::WalletTxUpdate update, WalletTxEditContext context) {
    std::exception_ptr failure;
    try {
        co_await context.update(context.walletId, context.txId, update);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        showToast(context.toasts, context.errorText ? context.errorText(failure) : QString(),
                  ui::ToastKind::error);
        co_return false;
    }
    showToast(context.toasts, context.updatedText, ui::ToastKind::success);
    co_return true;
}

// ---------------------------------------------------------------------------------------------

NewWalletForm::NewWalletForm(QObject* parent)
    : QObject(parent),
      name_(new expense::TextController(QString(), this)),
      amount_(new expense::TextController(QString(), this)) {
    // Typing in either field is passed on as the form's own changed signal, so a listener needs
    // only that one. Both controllers are children of the form and are destroyed with it.
    connect(name_, &expense::TextController::changed, this, &NewWalletForm::changed);
    connect(amount_, &expense::TextController::changed, this, &NewWalletForm::changed);
}

NewWalletForm::~NewWalletForm() = default;

void NewWalletForm::setCurrency(const QString& currency) {
    currency_ = currency;
    Q_EMIT changed();
}

void NewWalletForm::setSavings(bool savings) {
    savings_ = savings;
    Q_EMIT changed();
}

bool NewWalletForm::ready() const {
    // A name made of blanks alone does not count.
    return !core::jsTrim(name_->text()).isEmpty();
}

bool NewWalletForm::amountReadable() const {
    const QString typed = core::jsTrim(amount_->text());
    // An empty amount is readable because the field is optional; text that is there must parse.
    return typed.isEmpty() || core::parseAmountToCents(typed).has_value();
}

bool NewWalletForm::dirty() const {
    // Only typed text counts. Switching the currency or the savings choice alone does not make the
    // form dirty.
    return ready() || !core::jsTrim(amount_->text()).isEmpty();
}

std::optional<qint64> NewWalletForm::amountCents() const {
    return core::parseAmountToCents(amount_->text());
}

QString NewWalletForm::shownCurrency(const QStringList& userCurrencies) const {
    // A currency picked by hand wins, then the user's first one, then EUR. The fallback is not
    // stored, so it follows the user's list until a choice is made.
    if (currency_) {
        return *currency_;
    }
    return userCurrencies.isEmpty() ? QStringLiteral("EUR") : userCurrencies.first();
}

QString newWalletAmountLabel(const l10n::Strings& strings, bool savings) {
    return (savings ? strings.walletTarget() : strings.walletStartingAmount()) + QStringLiteral(" (") +
           strings.commonOptional() + QLatin1Char(')');
}

NewWalletFooterState newWalletFooterState(const NewWalletForm& form, const l10n::Strings& strings) {
    NewWalletFooterState state;
    // While the wallet is being created the button is disabled, but a reason is given only for
    // incomplete input.
    state.enabled = form.canCreate() && !form.creating;
    if (!form.canCreate()) {
        state.reason = strings.commonRequired();
    }
    return state;
}

data::CreateSubmission submitWallet(data::Outbox& outbox, bool online, const api::WalletCreate& body) {
    return data::CreateSubmission::start(outbox, data::OutboxRequest::createWallet(body), online);
}

std::optional<api::WalletCreate> createWallet(NewWalletForm& form, const WalletCreateContext& context) {
    if (!form.canCreate() || form.creating || !context.outbox) {
        return std::nullopt;
    }
    form.creating = true;
    const QString clientId = data::newClientId();
    // Uses shownCurrency rather than the raw choice, so the wallet gets the currency the sheet
    // displayed even if the user never touched it.
    const api::WalletCreate body =
        walletCreateBody(form.amountCents(), form.shownCurrency(context.userCurrencies), clientId,
                         form.name().text(), form.savings());
    // The form goes in as a guarded pointer and the context and body as copies, because the
    // coroutine can outlive the sheet.
    core::spawn(keepWallet(QPointer<NewWalletForm>(&form), context, body), QStringLiteral("create wallet"));
    // Returned before the row is stored, so a body tells the caller that creation has started; a
    // refusal shows up later in form.creating and a toast.
    return body;
}

}  // namespace tobrix::wallet
