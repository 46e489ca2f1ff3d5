/*
 * Carries a one-to-one expense from the sheet's typed values to a stored outbox row, and reads
 * queued rows back into sheet values. friendSheetStart supplies a form's opening values;
 * saveFriendExpense turns the form into a request and spawns keepFriendExpense, which waits until
 * the row is kept before it lets the sheet close, then submits it. The form's submitted flag links
 * these steps: it is set before the spawn, cleared by reopen() when the row is refused, and read
 * by keepDraft. The spawned work holds the form only through a QPointer, since the form may be
 * gone by then.
 */
#include "features/friend/src/state/friend_expense_form.h"

#include <QAtomicInteger>

#include "api/src/dto/requests_records.h"
#include "api/src/errors.h"
#include "core/src/format/amount_input.h"
#include "core/src/format/currency.h"
#include "core/src/format/js_number.h"
#include "core/src/format/money_format.h"
#include "core/src/time/dates.h"
#include "core/src/time/zone_rules.h"
#include "core/src/util/async.h"
#include "data/src/outbox/outbox.h"
#include "features/expense/public/queued_expense.h"
#include "ui/src/forms/form_drafts.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::friends {

namespace {

// The counter is shared by the whole process. fetchAndAdd returns the value before the addition,
// so the first key ends in 1 and the next in 2. Relaxed ordering is enough because only distinct
// numbers matter.
QString nextSamplesKey() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("friend-expense-") + QString::number(counter.fetchAndAddRelaxed(1) + 1);
}

QString amountInput(qint64 cents, const QString& currency, const QString& languageCode) {
    return core::formatAmountInput(cents, currency, languageCode);
}

// A text value of a stored body, else empty.
QString textOf(const core::Json& body, const char* key) {
    if (!body.is_object()) {
        return QString();
    }
    // The type is checked before get, so a missing key, a null or a number reads as empty text
    // instead of reaching the string conversion.
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? core::toQString(found->get<std::string>()) : QString();
}

qint64 centsOf(const core::Json& body, const char* key) {
    if (!body.is_object()) {
        return 0;
    }
    const auto found = body.find(key);
    return found != body.end() ? expense::_cents(*found) : 0;
}

// Lets the queued readers pass a missing time to localDay as no value rather than as an empty
// string.
std::optional<QString> textOrNone(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The callers get here after a co_await, when the controller may already be destroyed; the
// QPointer is then null and nothing is shown. Empty text shows nothing either.
void toast(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind) {
    if (toasts && !text.isEmpty()) {
        toasts->show(ui::ToastMessage{.text = text, .kind = kind});
    }
}

// The new expense's submission, awaited after the sheet has gone: values and long-lived services
// only. The outbox keeps, retries and reports a failed row itself.
QCoro::Task<> submitNew(data::Outbox* outbox, data::OutboxRequest request, bool tellShared,
                        std::function<void()> sharedAction) {
    // The request and the action are parameters taken by value, so they live in the coroutine's
    // frame for as long as this waits.
    const data::SubmitResult result = co_await outbox->submit(request);
    // Any outcome other than sent skips the action, even for a registered counterpart.
    if (tellShared && result.outcome == data::SubmitOutcome::sent && sharedAction) {
        sharedAction();
    }
}

// The row is written before the sheet may close: a store that refuses the write (a full disk, a
// read-only folder) leaves the sheet open with everything typed, and says so. A queued entry is
// replaced under its id; one already sent (or on its way) stays as it was.
QCoro::Task<> keepFriendExpense(QPointer<FriendExpenseForm> form, FriendSaveContext context,
                                data::OutboxRequest request) {
    const QString doneText = context.online ? context.createdText : context.queuedText;
    const ui::ToastKind doneKind = context.online ? ui::ToastKind::success : ui::ToastKind::info;
    QCoro::Task<data::KeptRow> keeping = context.outbox->keep(context.editingId, request);
    const data::KeptRow kept = co_await std::move(keeping);
    // reopen() clears the submitted flag, so the next press passes the guard in saveFriendExpense.
    // kept() is not called on this path, which is what leaves the sheet open.
    if (kept == data::KeptRow::refused) {
        if (form) {
            form->reopen();
        }
        toast(context.toasts, context.notKeptText, ui::ToastKind::error);
        co_return;
    }
    // Runs for an already sent row too, so the sheet closes there as well, although the edit was
    // not applied.
    if (context.kept) {
        context.kept();
    }
    if (kept == data::KeptRow::alreadySent) {
        toast(context.toasts, context.alreadySentText, ui::ToastKind::info);
        co_return;
    }
    toast(context.toasts, doneText, doneKind);
    // Only a stored row is submitted from here; any other outcome that gets this far ends with its
    // toast. The toast comes first so that it does not wait for the submission.
    if (kept == data::KeptRow::stored) {
        QCoro::Task<> submitting =
            submitNew(context.outbox, request, context.counterpartRegistered, context.sharedAction);
        co_await std::move(submitting);
    }
}

}  // namespace

// A draft is taken whole and returns early, so no prefill value mixes with it. Without a draft
// each value falls back on its own: a prefill of 1250 cents with no currency opens with that
// amount in the `currency` argument, dated `today`.
FriendSheetStart friendSheetStart(const QString& currency, const std::optional<FriendExpenseDraft>& draft,
                                  const std::optional<expense::ExpensePrefill>& prefill, const QString& today,
                                  const QString& languageCode) {
    FriendSheetStart start;
    if (draft) {
        start.currency = draft->currency;
        start.youGive = draft->youGive;
        start.amountText = amountInput(draft->amountCents, draft->currency, languageCode);
        start.description = draft->description;
        start.day = draft->day;
        return start;
    }
    start.currency = prefill && prefill->currency ? *prefill->currency : currency;
    start.youGive = true;
    // An amount below 1 leaves the field empty, so the form does not count as dirty because of it.
    if (prefill && prefill->amountCents && *prefill->amountCents >= 1) {
        start.amountText =
            amountInput(*prefill->amountCents, prefill->currency.value_or(currency), languageCode);
    }
    start.description = prefill ? prefill->description.value_or(QString()) : QString();
    start.day = prefill && prefill->day ? *prefill->day : today;
    return start;
}

FriendExpenseForm::FriendExpenseForm(const FriendSheetStart& start, QString today, QObject* parent)
    : QObject(parent),
      amountText_(start.amountText),
      description_(start.description),
      currency_(start.currency),
      youGive_(start.youGive),
      day_(start.day),
      today_(std::move(today)),
      samplesKey_(nextSamplesKey()) {}

// Equal text returns early, so a field that writes back the value it was just given does not set
// off another changed().
void FriendExpenseForm::setAmountText(const QString& text) {
    if (text == amountText_) {
        return;
    }
    amountText_ = text;
    Q_EMIT changed();
}

void FriendExpenseForm::setDescription(const QString& text) {
    if (text == description_) {
        return;
    }
    description_ = text;
    Q_EMIT changed();
}

// Emits even when the value stays the same, as setCurrency and setDay do, unlike the two text
// setters.
void FriendExpenseForm::setYouGive(bool youGive) {
    youGive_ = youGive;
    Q_EMIT changed();
}

void FriendExpenseForm::setCurrency(const QString& currency) {
    currency_ = currency;
    Q_EMIT changed();
}

void FriendExpenseForm::setDay(const QString& day) {
    day_ = day;
    Q_EMIT changed();
}

// Assigns the members directly instead of calling the setters, so listeners get a single changed()
// with all five values in place. The flags, today_ and the samples key stay as they are.
void FriendExpenseForm::restore(const FriendFormDraft& draft) {
    youGive_ = draft.youGive;
    amountText_ = draft.amountText;
    description_ = draft.descriptionText;
    currency_ = draft.currency;
    day_ = draft.day;
    Q_EMIT changed();
}

qint64 FriendExpenseForm::amountCents() const {
    return core::parseAmountToCents(amountText_).value_or(0);
}

// Only the two text fields count: a changed direction, currency or day alone does not make
// keepDraft save anything. Prefilled text counts just like typed text.
bool FriendExpenseForm::dirty() const {
    return !amountText_.trimmed().isEmpty() || !description_.trimmed().isEmpty();
}

// A form in CHF with the user's list EUR, USD gives CHF, EUR, USD; a form in USD gives the list
// unchanged, so the form's currency is always among the chips and is not added twice.
QStringList friendCurrencyOptions(const QString& formCurrency, const QString& userCurrencies) {
    const QStringList mine = core::parseCurrencies(userCurrencies);
    QStringList options;
    if (!mine.contains(formCurrency)) {
        options.append(formCurrency);
    }
    options.append(mine);
    return options;
}

QString friendAmountLabel(const QString& amountText, const QString& currency) {
    return amountText + QStringLiteral(" (") + core::currencySymbol(currency) + QLatin1Char(')');
}

api::ExpenseCreate friendExpenseBody(qint64 amountCents, const QString& currency, const QString& day,
                                     const QString& description, const QString& friendId,
                                     const QString& genericDescription, const QString& clientId,
                                     const QString& myId, bool youGive, const core::Clock& clock,
                                     const core::ZoneRules* zone) {
    // With youGive the user is the payer and the friend the debtor; without it the two swap.
    const QString payer = youGive ? myId : friendId;
    const QString debtor = youGive ? friendId : myId;
    const QString trimmed = core::jsTrim(description);
    const QDateTime when = core::dateWithCurrentTime(day, clock, zone ? *zone : core::ZoneRules::system());
    // The shares must add up to the amount: for 1250 cents the payer's split is 0 and the debtor's
    // is 1250.
    const QList<api::SplitInput> splits{
        api::SplitInput({.userId = payer, .inviteEmail = std::nullopt, .amountCents = 0}),
        api::SplitInput({.userId = debtor, .inviteEmail = std::nullopt, .amountCents = amountCents})};
    // friendId holds the debtor, so it is the user's own id when the friend paid.
    // queuedFriendExpense depends on this when it works out who the friend is.
    return api::ExpenseCreate({.id = clientId,
                               .groupId = std::nullopt,
                               .friendId = debtor,
                               .description = trimmed.isEmpty() ? genericDescription : trimmed,
                               .amountCents = amountCents,
                               .currency = currency,
                               .category = QStringLiteral("general"),
                               .paidById = payer,
                               .splitMode = QStringLiteral("exact"),
                               .note = std::nullopt,
                               .occurredAt = api::isoMillis(when),
                               .splits = splits});
}

// The draft key is shared, so the stored friend id is compared before a draft is offered; one
// typed for another friend stays hidden here.
std::optional<FriendFormDraft> offeredDraft(const ui::FormDraftStore* store, const QString& friendId,
                                            bool editingQueued) {
    if (!store || editingQueued) {
        return std::nullopt;
    }
    const std::optional<FriendFormDraft> draft = store->peek<FriendFormDraft>(kExpenseDraftKey);
    if (!draft || draft->friendId != friendId) {
        return std::nullopt;
    }
    return draft;
}

void keepDraft(ui::FormDraftStore& store, const FriendExpenseForm& form, const QString& friendId) {
    if (form.submitted() || form.discarded()) {
        // Looks the draft up through offeredDraft so that finishing this form does not clear a
        // draft that belongs to another friend.
        if (offeredDraft(&store, friendId, false)) {
            store.clear(kExpenseDraftKey);
        }
        return;
    }
    if (form.dirty()) {
        store.save(kExpenseDraftKey, FriendFormDraft{friendId, form.youGive(), form.amountText(),
                                                     form.description(), form.currency(), form.day()});
    }
}

// The submitted flag is set before the work is spawned, so a second press while the row is being
// written returns false and queues nothing. The request is built from the form here, so later
// changes to the form do not reach it.
bool saveFriendExpense(FriendExpenseForm& form, const FriendSaveContext& context) {
    const qint64 amount = form.amountCents();
    if (amount <= 0 || form.submitted() || !context.outbox || !context.clock) {
        return false;
    }
    form.markSubmitted();
    // An edited entry keeps its id, so the body names the same expense as the queued row it
    // replaces.
    const QString clientId = context.editingId.value_or(data::newClientId());
    const api::ExpenseCreate body =
        friendExpenseBody(amount, form.currency(), form.day(), form.description(), context.friendId,
                          context.genericDescription, clientId, context.myId, form.youGive(), *context.clock);
    const data::OutboxRequest request = data::OutboxRequest::createExpense(body);
    core::spawn(keepFriendExpense(QPointer<FriendExpenseForm>(&form), context, request),
                QStringLiteral("save one-to-one expense"));
    return true;
}

// A body that is not an object names no group and counts as one-to-one too.
bool _isFriendEntry(const data::OutboxItem& item) {
    const core::Json& body = item.request.body();
    if (!body.is_object()) {
        return true;
    }
    const auto group = body.find("groupId");
    return group == body.end() || group->is_null();
}

// Reverses friendExpenseBody. With the user as payer the other person is in friendId; otherwise
// friendId holds the user, so the other person is read from paidById.
QueuedFriendExpense queuedFriendExpense(
    const QString& id, const core::Json& body, const QString& myId, const QString& genericDescription,
    const std::function<QString(const std::optional<QString>&)>& localDay) {
    const QString paidBy = textOf(body, "paidById");
    const QString friendId = textOf(body, "friendId");
    const QString description = textOf(body, "description");
    const QString occurredAt = textOf(body, "occurredAt");
    QueuedFriendExpense queued;
    queued.draft.id = id;
    queued.draft.youGive = paidBy == myId;
    queued.friendId = queued.draft.youGive ? friendId : paidBy;
    queued.draft.amountCents = centsOf(body, "amountCents");
    queued.draft.currency = textOf(body, "currency");
    // The generic text stands for an empty description, so it is shown as an empty field; saving
    // again fills it back in.
    queued.draft.description = description == genericDescription ? QString() : description;
    queued.draft.day = localDay(textOrNone(occurredAt));
    return queued;
}

QueuedFriendPayment queuedFriendPayment(
    const core::Json& body, const QString& myId,
    const std::function<QString(const std::optional<QString>&)>& localDay) {
    const QString from = textOf(body, "fromUserId");
    const QString to = textOf(body, "toUserId");
    QueuedFriendPayment queued;
    // If the user is the sender, the other person is the recipient; in every other case it is the
    // sender. The prefill keeps both ids in their stored order, so the payment's direction
    // survives.
    queued.otherId = from == myId ? to : from;
    queued.prefill = settle::SettlePrefill{from, to, centsOf(body, "amountCents"), textOf(body, "currency")};
    queued.day = localDay(textOrNone(textOf(body, "occurredAt")));
    return queued;
}

}  // namespace tobrix::friends
