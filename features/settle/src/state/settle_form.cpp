/*
 * Holds the values of one payment while it is edited, derives what the sheet shows, and hands the
 * finished payment to the outbox. The form's setters emit changed(), and settleSheetState() works
 * out a fresh snapshot from the form and its fixed inputs. recordSettlement() checks the form,
 * marks it submitted, builds one request and spawns keepSettlement(), which writes the row first
 * and submits it only when the outbox answers stored. The submitted flag links the two: it blocks
 * a second press until a refused write calls reopen().
 */
#include "features/settle/src/state/settle_form.h"

#include <cstdlib>
#include <limits>

#include "api/src/dto/requests_records.h"
#include "core/src/format/amount_input.h"
#include "core/src/format/currency.h"
#include "core/src/format/money_format.h"
#include "core/src/util/async.h"
#include "data/src/outbox/outbox.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"
#include "ui/src/overlays/toast.h"
#include "ui/src/widgets/money.h"

namespace tobrix::settle {

namespace {

QString inputText(qint64 cents, const QString& currency, const QString& languageCode) {
    return core::formatAmountInput(cents, currency, languageCode);
}

// Direction marks and isolates, which a chip label and a spoken text leave out.
QString withoutDirectionMarks(QString text) {
    static const QList<QChar> marks{QChar(0x200E), QChar(0x200F), QChar(0x061C), QChar(0x2066),
                                    QChar(0x2067), QChar(0x2068), QChar(0x2069)};
    for (const QChar mark : marks) {
        text.remove(mark);
    }
    return text;
}

// Does nothing when the controller is gone or the text is empty, so the code that runs after an
// await needs no check of its own.
void toast(const QPointer<ui::ToastController>& toasts, const QString& text, ui::ToastKind kind) {
    if (toasts && !text.isEmpty()) {
        toasts->show(ui::ToastMessage{.text = text, .kind = kind});
    }
}

// The replacement of a queued payment, awaited after the sheet has gone: only values and the
// long-lived outbox and toast controller are used here.
// The row is written before the sheet may close: a store that refuses the write (a full disk, a
// read-only folder) leaves the sheet open with everything typed, and says so. A queued payment is
// replaced under its id; one already sent (or on its way) stays as it was.
QCoro::Task<> keepSettlement(QPointer<SettleForm> form, RecordContext context, data::OutboxRequest request) {
    // Chosen before the first co_await, so a connection that changes while the row is being
    // written does not change the wording.
    const QString doneText = context.online ? context.recordedText : context.queuedText;
    const ui::ToastKind doneKind = context.online ? ui::ToastKind::success : ui::ToastKind::info;
    QCoro::Task<data::KeptRow> keeping = context.outbox->keep(context.editingId, request);
    const data::KeptRow kept = co_await std::move(keeping);
    if (kept == data::KeptRow::refused) {
        // The sheet may be destroyed during the await; the QPointer is then null and the toast
        // alone tells the user.
        if (form) {
            form->reopen();
        }
        toast(context.toasts, context.notKeptText, ui::ToastKind::error);
        co_return;
    }
    // Reached for every answer but refused, alreadySent included, so the sheet closes in that case
    // too.
    if (context.kept) {
        context.kept();
    }
    if (kept == data::KeptRow::alreadySent) {
        toast(context.toasts, context.alreadySentText, ui::ToastKind::info);
        co_return;
    }
    // Shown before submit() is awaited, so it confirms the row kept on this device and does not
    // wait for the submission.
    toast(context.toasts, doneText, doneKind);
    if (kept == data::KeptRow::stored) {
        // The outbox keeps, retries and reports the row itself.
        QCoro::Task<> submitting =
            core::ignoringFailure(context.outbox->submit(request), "the outbox reports its rows");
        co_await std::move(submitting);
    }
}

}  // namespace

SettleForm::SettleForm(QString day, const SettleDraft& draft, QString languageCode, QString today,
                       QObject* parent)
    : QObject(parent),
      languageCode_(std::move(languageCode)),
      fromUserId_(draft.fromUserId),
      toUserId_(draft.toUserId),
      currency_(draft.currency),
      day_(std::move(day)),
      today_(std::move(today)) {
    // A draft without an amount leaves the text empty instead of showing a zero. The members are
    // read here because the languageCode parameter has already been moved from.
    if (draft.amountCents) {
        amountText_ = inputText(*draft.amountCents, currency_, languageCode_);
    }
}

void SettleForm::setAmountText(const QString& text) {
    // Setting the same text again stays silent, so a listener that writes the text back on
    // changed() cannot start an endless round of signals.
    if (text == amountText_) {
        return;
    }
    amountText_ = text;
    Q_EMIT changed();
}

void SettleForm::setDay(const QString& day) {
    day_ = day;
    Q_EMIT changed();
}

void SettleForm::setParties(const QString& payerId, const QString& payeeId) {
    fromUserId_ = payerId;
    toUserId_ = payeeId;
    // Emitted once, after both ids are set, so a listener never sees the new payer paired with the
    // old payee.
    Q_EMIT changed();
}

// The currency changes even when no proposal comes back, as for a net of 0; the parties and the
// typed amount then stay. A net of -1250 makes myId pay otherId 1250 cents, and 1250 makes otherId
// pay myId.
void SettleForm::applyBalance(const Suggestion& suggestion, const QString& myId,
                              const std::optional<QString>& otherId) {
    currency_ = suggestion.currency;
    if (otherId) {
        if (const auto proposal = applySuggestion(suggestion, myId, *otherId)) {
            fromUserId_ = proposal->fromUserId;
            toUserId_ = proposal->toUserId;
            amountText_ = inputText(proposal->amountCents, suggestion.currency, languageCode_);
        }
    }
    Q_EMIT changed();
}

qint64 SettleForm::amountCents() const {
    return core::parseAmountToCents(amountText_).value_or(0);
}

bool SettleForm::ready() const {
    return canRecord(amountCents(), fromUserId_, toUserId_);
}

// The user's id is tested first, so the user gets the "you" text even when the party list gives
// another name or lacks them.
QString partyName(const QList<SettleParty>& parties, const QString& me, const QString& id,
                  const QString& you) {
    if (id == me) {
        return you;
    }
    for (const SettleParty& party : parties) {
        if (party.id == id) {
            return party.name;
        }
    }
    return QString();
}

// Nets of -1250 and 1250 give the same label. The smallest qint64 is caught before std::abs, whose
// result would be undefined for it, and is shown as one less than its real magnitude.
QString suggestionLabel(const Suggestion& suggestion, const QString& languageCode) {
    // The magnitude: the chip's direction is the form's business. The most negative net has none.
    const qint64 magnitude = suggestion.net == std::numeric_limits<qint64>::min()
                                 ? std::numeric_limits<qint64>::max()
                                 : std::abs(suggestion.net);
    return withoutDirectionMarks(
        ui::buildMoneyText(magnitude, suggestion.currency, languageCode, false).logical());
}

SettleSheetState settleSheetState(const SettleForm& form, const SettleBodyInputs& inputs,
                                  const l10n::Strings& strings) {
    const QString you = strings.commonYou();
    SettleSheetState state;
    state.payerName = partyName(inputs.parties, inputs.me, form.fromUserId(), you);
    state.payeeName = partyName(inputs.parties, inputs.me, form.toUserId(), you);
    const std::optional<SettleParty> other = otherParty(inputs.parties, inputs.me);

    if (!inputs.lockDirection) {
        // One or two parties get the two segments and three or more get chip rows; an empty list,
        // where other is unset, gets neither.
        if (inputs.parties.size() <= 2 && other) {
            state.direction = DirectionControl::segmented;
            state.otherName = other->name;
            state.userPays = form.fromUserId() == inputs.me;
        } else if (inputs.parties.size() >= 3) {
            state.direction = DirectionControl::partyChips;
            // Each row leaves out the other side's choice, so payer and payee never coincide.
            for (const SettleParty& party : inputs.parties) {
                const QString label = party.id == inputs.me ? you : party.name;
                // With A paying B among A, B and C, the payer row offers A and C, and the payee
                // row B and C.
                if (party.id != form.toUserId()) {
                    state.payerChips.append({party.id, label, party.id == form.fromUserId(), std::nullopt});
                }
                if (party.id != form.fromUserId()) {
                    state.payeeChips.append({party.id, label, party.id == form.toUserId(), std::nullopt});
                }
            }
        }
    }

    if (inputs.suggestions.size() >= 2) {
        for (const Suggestion& suggestion : inputs.suggestions) {
            // Selection goes by currency alone, so a chip stays selected after the amount or the
            // direction is changed by hand.
            state.suggestionChips.append({suggestion.currency,
                                          suggestionLabel(suggestion, form.languageCode()),
                                          suggestion.currency == form.currency(), suggestion});
        }
    }

    QString tag = form.currency() + QLatin1Char(' ') + core::currencySymbol(form.currency());
    if (strings.translator().rtl()) {
        // A left-to-right mark after the symbol keeps "EUR €" in its order inside right-to-left text.
        tag += QChar(0x200E);
    }
    state.amountLabel = strings.commonAmount() + QStringLiteral(" (") + tag + QLatin1Char(')');
    state.canRecord = form.ready();
    state.disabledReason = state.canRecord ? QString() : strings.commonRequired();
    return state;
}

bool recordSettlement(SettleForm& form, const RecordContext& context) {
    const qint64 amount = form.amountCents();
    // Tested before anything changes, so a refused press leaves the form as it was.
    if (!canRecord(amount, form.fromUserId(), form.toUserId()) || form.submitted() || !context.outbox ||
        !context.clock) {
        return false;
    }
    // Must come before the spawn: a refused write calls reopen(), and setting the flag after that
    // would lock the form for good.
    form.markSubmitted();
    // An edit reuses the id of the queued row, so the replacement keeps its identity; a new
    // payment gets a fresh id.
    const QString clientId = context.editingId.value_or(data::newClientId());
    const api::SettlementCreate body =
        settlementBody(amount, form.currency(), form.day(), form.fromUserId(), context.groupId, clientId,
                       context.note, form.toUserId(), *context.clock);
    const data::OutboxRequest request = data::OutboxRequest::createSettlement(body);
    // The coroutine gets its own copies of the context and the request, so it can outlive this
    // call. The outbox in the context is a plain pointer and has to outlive the task.
    core::spawn(keepSettlement(QPointer<SettleForm>(&form), context, request),
                QStringLiteral("record payment"));
    return true;
}

}  // namespace tobrix::settle
