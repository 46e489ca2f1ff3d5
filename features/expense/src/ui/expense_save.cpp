/*
 * Builds the texts that explain a blocked save and carries a group expense from the form to the
 * outbox, or an edit to the service. createGroupExpense copies the form's values at the press and
 * spawns saveGroupExpense, which stores the outbox row first; a row that is neither refused,
 * already sent nor a replacement goes on to submitGroupExpense, which hands the receipt over
 * according to the outcome. editExpense bypasses the outbox: it reads the current detail, sends
 * the update and reports back on the form. The form may be destroyed during a wait, so the
 * coroutines hold it by QPointer and test it again afterwards.
 */
#include "features/expense/src/ui/expense_save.h"

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "core/src/util/async.h"
#include "data/src/outbox/outbox.h"
#include "features/expense/src/state/expense_writes.h"
#include "features/expense/src/state/text_controller.h"
#include "features/people/public/friend_view.h"
#include "features/people/public/people_writes.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/money.h"

namespace tobrix::expense {

namespace {

// U+200E, U+200F and U+061C are the invisible left-to-right, right-to-left and Arabic letter
// marks; U+2066 to U+2069 are the directional isolates and the character that closes them.
bool isMark(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x2066 && u <= 0x2069);
}

// Money widgets refuse codes that are not three letters; a queued body may carry anything.
QString shownCurrency(const QString& currency) {
    // The test is on length: "EUR" passes through, while "EURO" or a missing code becomes XXX, the
    // ISO 4217 code for no currency.
    return currency.size() == 3 ? currency : QStringLiteral("XXX");
}

// The QPointer turns null when the controller is destroyed, so a result that arrives after that is
// dropped quietly. An empty text also means no toast.
void toastOn(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind) {
    if (toasts && !text.isEmpty()) {
        toasts->show(ui::ToastMessage{.text = text, .kind = kind});
    }
}

// One save's values, taken from the form at the press.
struct GroupSave {
    data::OutboxRequest request;
    // Set when the form corrects a row already in the outbox; keep() uses it to tell a replacement
    // from a new row.
    std::optional<QString> queuedId;
    receipts::AttachmentTarget target;
    // Null when no receipt was picked. The coroutines share one image; a copy is made when a job
    // takes it by value.
    std::shared_ptr<const platform::PickedImage> receipt;
    bool involvesOthers = false;
    QString currency;
    QString groupId;
};

// The submission outlives the sheet: it holds only values and long-lived services.
QCoro::Task<> submitGroupExpense(data::Outbox* outbox, data::OutboxRequest request,
                                 std::optional<receipts::AttachmentTarget> target,
                                 std::shared_ptr<const platform::PickedImage> receipt, ReceiptJobs jobs,
                                 std::function<void()> shared, QPointer<ui::ToastController> toasts,
                                 QString notSentText) {
    QCoro::Task<data::SubmitResult> submitting = outbox->submit(request);
    const data::SubmitResult result = co_await std::move(submitting);
    switch (result.outcome) {
        case data::SubmitOutcome::sent:
            // Empty when nobody else is in the expense, see involvesOthers.
            if (shared) {
                shared();
            }
            if (receipt && target && jobs.start) {
                jobs.start(*target, *receipt);
            }
            break;
        case data::SubmitOutcome::queued:
            // The expense itself is still waiting here, so its receipt is parked instead of
            // started.
            if (receipt && target && jobs.park) {
                jobs.park(*target, *receipt);
            }
            break;
        case data::SubmitOutcome::rejected:
            // The expense will never exist under this id: no receipt job for it. The row waits
            // in the outbox's attention list for the user to correct or discard it.
            toastOn(toasts, notSentText, ui::ToastKind::error);
            break;
    }
}

// The row is written before the sheet may close: a store that refuses the write (a full disk, a
// read-only folder) leaves the sheet open with everything typed, and says so.
QCoro::Task<> saveGroupExpense(QPointer<ExpenseForm> form, GroupSaveContext context, GroupSave save) {
    // The wording follows the connection as read at the press, because the toast appears before
    // the submission has an outcome: online gives createdText as a success, offline gives
    // queuedText as information.
    const QString doneText = context.online ? context.createdText : context.queuedText;
    const ui::ToastKind doneKind = context.online ? ui::ToastKind::success : ui::ToastKind::info;
    QCoro::Task<data::KeptRow> keeping = context.outbox->keep(save.queuedId, save.request);
    const data::KeptRow kept = co_await std::move(keeping);
    if (kept == data::KeptRow::refused) {
        // Clearing submitted lets the user press save again, since createGroupExpense turns a
        // submitted form away. If the form is gone, the toast below still tells of the refusal.
        if (form) {
            form->submitted = false;
            form->setBusy(false, context.notKeptText);
        }
        toastOn(context.toasts, context.notKeptText, ui::ToastKind::error);
        co_return;
    }
    // Runs for each result but refused, alreadySent included. The values come from save, so the
    // form need not exist any more.
    if (context.remember) {
        context.remember(save.currency, save.groupId);
    }
    // The sheet may close in this call, so nothing after it touches the form.
    if (context.kept) {
        context.kept();
    }
    // The flow ends here for a row that has already gone out: nothing is submitted and the receipt
    // goes to neither job.
    if (kept == data::KeptRow::alreadySent) {
        toastOn(context.toasts, context.alreadySentText, ui::ToastKind::info);
        co_return;
    }
    // A replaced row gets no submit() call from here; its receipt is parked beside it.
    if (kept == data::KeptRow::replaced) {
        if (save.receipt && context.receipts.park) {
            context.receipts.park(save.target, *save.receipt);
        }
        toastOn(context.toasts, doneText, doneKind);
        co_return;
    }
    toastOn(context.toasts, doneText, doneKind);
    // Every argument is made before the wait: g++ 12 destroys temporaries of an awaited call twice.
    std::function<void()> shared = save.involvesOthers ? context.sharedAction : nullptr;
    QCoro::Task<> submitting =
        submitGroupExpense(context.outbox, save.request, save.target, save.receipt, context.receipts,
                           std::move(shared), context.toasts, context.notSentText);
    co_await std::move(submitting);
}

}  // namespace

// Formatting comes first and the marks are removed from its result, so digits, separators and
// currency stay as the money widgets write them.
QString moneyPlain(qint64 cents, const QString& currency, const QString& languageCode) {
    QString text = ui::buildMoneyText(cents, shownCurrency(currency), languageCode, false).logical();
    text.removeIf(isMark);
    return text;
}

std::optional<QString> splitIssueText(const l10n::Strings& strings, const ExpenseForm& form,
                                      std::optional<ExpenseIssue> issue, const QString& languageCode) {
    if (!issue) {
        return std::nullopt;
    }
    const qint64 sum = form.splitSum();
    const qint64 amount = form.amountCents();
    const auto plain = [&](qint64 cents) { return moneyPlain(cents, form.currency(), languageCode); };
    switch (*issue) {
        case ExpenseIssue::people:
            return strings.expensesPickPeople();
        case ExpenseIssue::lockedOver:
        case ExpenseIssue::sharesOver:
            // The excess comes first: a split sum of 1250 cents against an amount of 1000 passes
            // 250, 1250 and 1000.
            return strings.expensesSharesOver(plain(sum - amount), plain(sum), plain(amount));
        case ExpenseIssue::sharesShort:
            // The operands are swapped so that the missing part is positive: a sum of 800 cents
            // against an amount of 1000 passes 200, 800 and 1000.
            return strings.expensesSharesLeft(plain(amount - sum), plain(sum), plain(amount));
        // saveReason has its own words for these two; none here also keeps SplitIssueLine hidden.
        case ExpenseIssue::amount:
        case ExpenseIssue::loading:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> saveReason(const l10n::Strings& strings, const ExpenseForm& form,
                                  const QString& languageCode) {
    const std::optional<ExpenseIssue> issue = form.issue();
    if (!issue) {
        return std::nullopt;
    }
    switch (*issue) {
        case ExpenseIssue::loading:
            return strings.commonLoading();
        case ExpenseIssue::amount:
            return strings.expensesEnterAmount();
        // An ExpenseIssue added later lands here and yields none, which reads as "nothing blocks
        // the save", until splitIssueText gets words for it.
        default:
            return splitIssueText(strings, form, issue, languageCode);
    }
}

bool createGroupExpense(ExpenseForm& form, const GroupSaveContext& context) {
    // The clock is dereferenced below and the outbox in the spawned task, so both are checked
    // before the form is changed.
    if (!form.ready() || form.submitted || !context.outbox || !context.clock) {
        return false;
    }
    form.submitted = true;
    // A corrected row keeps its client id, so the body and the receipt target go on naming the
    // same expense.
    const QString clientId = form.queuedId().value_or(data::newClientId());
    const std::shared_ptr<const platform::PickedImage> receipt = form.receipt();
    const receipts::AttachmentTarget target{api::AttachmentOwner::expense, clientId, std::nullopt};
    const QString groupId = form.groupId().value_or(QString());
    // The form is read in full before the task starts; what is typed later does not reach this
    // save.
    const api::ExpenseCreate body =
        groupExpenseBody(form.amountCents(), form.category(), context.categoryLabel, form.currency(),
                         form.day(), form.descriptionController().text(), groupId, clientId,
                         form.noteController().text(), *context.clock, form.payerId(), form.splits());
    const data::OutboxRequest request = data::OutboxRequest::createExpense(body);
    bool involvesOthers = false;
    for (const Participant& member : form.members()) {
        // A member without a userId does not count: a group of the user and one such member leaves
        // this false.
        if (member.userId && *member.userId != form.myId()) {
            involvesOthers = true;
        }
    }
    GroupSave save{.request = request,
                   .queuedId = form.queuedId(),
                   .target = target,
                   .receipt = receipt,
                   .involvesOthers = involvesOthers,
                   .currency = form.currency(),
                   .groupId = groupId};
    // A QCoro task runs at once up to its first suspension, so a refusal can reset submitted
    // inside this call. Setting submitted after the spawn would overwrite that reset and lock the
    // form.
    core::spawn(saveGroupExpense(QPointer<ExpenseForm>(&form), context, std::move(save)),
                QStringLiteral("save group expense"));
    return true;
}

QString editFailureText(const l10n::Translator& translator, const std::exception_ptr& error,
                        bool groupReprice) {
    bool splitsCode = false;
    try {
        // Rethrowing is how the stored exception's type is found; rethrowing a null pointer is
        // undefined, hence the test.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const api::ApiError& failure) {
        if (failure.status() == 404) {
            // Deleted elsewhere while the sheet was open.
            return translator.t(QStringLiteral("errors.entryDeleted"));
        }
        splitsCode = failure.code() == QStringLiteral("splitsMustMatch");
    } catch (...) {
    }
    // A group reprice gets the split wording even when the error carries no such code. Errors
    // other than ApiError also end up here, and writeErrorText receives the original error with
    // this fallback.
    const QString fallback = groupReprice || splitsCode
                                 ? translator.t(QStringLiteral("expenses.splitsMustMatch"))
                                 : translator.t(QStringLiteral("common.errorTitle"));
    return people::writeErrorText(translator, error, fallback);
}

QCoro::Task<bool> editExpense(QPointer<ExpenseForm> form, ExpenseWrites* writes, const core::Clock* clock,
                              std::function<QString(const QString&)> categoryLabel,
                              std::shared_ptr<const l10n::Translator> translator) {
    // The busy and submitted tests stop a second press from sending the edit twice. A refusal here
    // returns false without setting an error text.
    if (!form || !writes || !clock || form->issue() || form->busy() || form->submitted || !form->editing()) {
        co_return false;
    }
    // Everything needed from the form is read before the first wait. The clock is not used after
    // it either, but writes is, so that service must outlive the whole edit.
    const Reprice reprice = form->repriceValue();
    const api::ExpenseUpdate update = expenseUpdateBody(
        form->addressController().text(), form->category(), categoryLabel, form->day(),
        form->descriptionController().text(), form->noteController().text(), *clock, reprice);
    const QString id = form->editing()->id;
    const QString typedDay = form->day();
    const OpenedValues opened = openedValues(
        *form->editing(), categoryLabel, people::localDayOf(core::DateValue(form->editing()->occurredAt)));
    form->setBusy(true);
    std::exception_ptr failure;
    try {
        // What the service holds now: the fields the user left alone keep another window's change.
        QCoro::Task<api::ExpenseDetail> reading = writes->current(id);
        const api::ExpenseDetail current = co_await std::move(reading);
        QCoro::Task<> sending = writes->update(id, changedOnly(update, typedDay, opened, current));
        co_await std::move(sending);
    } catch (...) {
        // A failed read and a failed update end alike, and when the read fails no update is sent.
        failure = std::current_exception();
    }
    // Without a form there is nowhere to show an error, but the caller still learns whether the
    // service took the edit.
    if (!form) {
        co_return !failure;
    }
    if (!failure) {
        // Set before busy is cleared, so the guard at the top has no gap through which the edit
        // could be sent again.
        form->submitted = true;
        form->setBusy(false);
        co_return true;
    }
    const bool group = std::holds_alternative<GroupReprice>(reprice);
    form->setBusy(false, translator ? editFailureText(*translator, failure, group) : QString());
    co_return false;
}

}  // namespace tobrix::expense
