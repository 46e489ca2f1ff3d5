/*
 * Holds the value logic of the conversation: copying the state with changes, turning results and
 * failures into messages, and building request bodies. Nothing here sends a request or keeps state
 * between calls. Request bodies for typed and spoken messages come from textInputFor() and
 * voiceMetaFor(); a result becomes messages in resultBubbles(), and an exception becomes a code in
 * codeOf() and a text key in messageKeyOf(). Drafts are amended by pickChoice() and turned into
 * actions by draftToAction(), while saved entries become undo operations in undoOpsFor().
 */
#include "features/assistant/src/state/chat_rules.h"

#include <QDateTime>

#include "api/src/errors.h"
#include "core/src/util/uuid.h"

namespace tobrix::assistant {

using api::AssistantDraft;

// Only whole-hour offsets get a name. -18000 s is -300 minutes, so -5 hours and "Etc/GMT+5"; 19800
// s is 330 minutes, which leaves 30 over a full hour, so there is none.
std::optional<QString> timeZoneNameFor(std::chrono::seconds offsetFromUtc) {
    const qint64 minutes = offsetFromUtc.count() / 60;  // toward zero
    // Because the division drops the seconds, an offset of less than a minute either way also
    // counts as UTC.
    if (minutes == 0) {
        return QStringLiteral("UTC");
    }
    if (minutes % 60 != 0) {
        return std::nullopt;
    }
    const qint64 hours = minutes / 60;
    if (hours < -14 || hours > 14) {
        return std::nullopt;
    }
    // The Etc zones count the other way round: UTC+1 is "Etc/GMT-1".
    return hours > 0 ? QStringLiteral("Etc/GMT-%1").arg(hours) : QStringLiteral("Etc/GMT+%1").arg(-hours);
}

// Uses the offset in force now, so the name moves with daylight saving: a place at UTC+1 in winter
// and UTC+2 in summer gives "Etc/GMT-1" and then "Etc/GMT-2".
std::optional<QString> deviceTimeZone() {
    return timeZoneNameFor(std::chrono::seconds(QDateTime::currentDateTime().offsetFromUtc()));
}

QList<api::AssistantSaved> SavedMessage::live() const {
    QList<api::AssistantSaved> entries;
    for (const api::AssistantSaved& entry : saved) {
        // Entries are matched by id alone; their kind plays no part.
        if (!undoneIds.contains(entry.id())) {
            entries.append(entry);
        }
    }
    return entries;
}

// The random id keeps messages apart, unlike the greeting, whose id is fixed. To alter an existing
// message use with(), which keeps the id.
ChatMessage ChatMessage::fresh(Body body) {
    return ChatMessage(core::uuidV4(), std::move(body));
}

// Changes comes in by value so that its contents can be moved into the copy. An empty optional
// there means "keep", which is why emptying a field needs its own clear flag; messages and
// sendPhase are never empty and have none.
AssistantChatState AssistantChatState::copyWith(Changes changes) const {
    AssistantChatState next = *this;
    if (changes.messages) {
        next.messages = std::move(*changes.messages);
    }
    if (changes.sendPhase) {
        next.sendPhase = *changes.sendPhase;
    }
    if (changes.clearConfirmBusy) {
        next.confirmBusy.reset();
    } else if (changes.confirmBusy) {
        next.confirmBusy = std::move(changes.confirmBusy);
    }
    if (changes.clearUndoBusy) {
        next.undoBusy.reset();
    } else if (changes.undoBusy) {
        next.undoBusy = std::move(changes.undoBusy);
    }
    if (changes.clearContext) {
        next.context.reset();
    } else if (changes.context) {
        next.context = std::move(changes.context);
    }
    if (changes.clearPrefill) {
        next.prefill.reset();
    } else if (changes.prefill) {
        next.prefill = std::move(changes.prefill);
    }
    return next;
}

bool AssistantChatState::hasOpenDrafts() const {
    for (const ChatMessage& message : messages) {
        // A drafts message whose drafts are all gone does not count, even if it still shows rows
        // of saved entries.
        if (const auto* drafts = message.as<DraftsMessage>(); drafts && !drafts->drafts.isEmpty()) {
            return true;
        }
    }
    return false;
}

bool AssistantChatState::greetingOnly() const {
    return messages.size() == 1 && messages.front().is<GreetingMessage>();
}

// The order is fixed: answers, saved entries, drafts, failures. Answers and failures get a message
// each, while saved entries and drafts are gathered into one message per group.
QList<ChatMessage> resultBubbles(const api::AssistantResult& result) {
    QList<ChatMessage> bubbles;
    for (const api::AssistantAnswer& answer : result.answers()) {
        bubbles.append(ChatMessage::fresh(AnswerMessage{answer.text()}));
    }
    if (!result.saved().isEmpty()) {
        bubbles.append(ChatMessage::fresh(SavedMessage{result.saved(), {}, SavedState::open}));
    }
    if (!result.pending().isEmpty()) {
        // Drafts count as partial on the service's note or as soon as something failed: one
        // pending draft beside one failure is partial even without the note.
        const bool partial =
            result.notes().contains(QStringLiteral("partiallyUnderstood")) || !result.failed().isEmpty();
        bubbles.append(ChatMessage::fresh(DraftsMessage{result.pending(), {}, partial}));
    }
    for (const api::AssistantFailure& failure : result.failed()) {
        bubbles.append(ChatMessage::fresh(FailedMessage{failure}));
    }
    // Keeps the list from ever being empty, so a request always gets a visible reply. A result
    // that carries nothing but notes ends here too.
    if (bubbles.isEmpty()) {
        bubbles.append(ChatMessage::fresh(NotUnderstoodMessage{}));
    }
    return bubbles;
}

// An exception_ptr can only be examined by throwing it again, so the cases are told apart in the
// handlers. Nothing escapes: a null pointer, a foreign exception and an ApiError with another code
// all end as generic.
ChatErrorCode codeOf(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const api::ApiError& e) {
        // Tested before the codes, so status 0 means offline whatever code the error carries.
        if (e.status() == 0 || dynamic_cast<const api::OfflineError*>(&e) != nullptr) {
            return ChatErrorCode::offline;
        }
        if (e.code() == QLatin1String("aiUnavailable")) {
            return ChatErrorCode::aiUnavailable;
        }
        if (e.code() == QLatin1String("aiConsentRequired")) {
            return ChatErrorCode::aiConsentRequired;
        }
    } catch (...) {
    }
    return ChatErrorCode::generic;
}

QString messageKeyOf(ChatErrorCode code) {
    switch (code) {
        case ChatErrorCode::aiUnavailable:
            return QStringLiteral("errors.aiUnavailable");
        case ChatErrorCode::offline:
            return QStringLiteral("assistant.offline");
        case ChatErrorCode::aiConsentRequired:
            return QStringLiteral("errors.aiConsentRequired");
        // Leaves the switch for the shared return below. With no default label, a compiler can
        // warn when a new code is added without a case.
        case ChatErrorCode::generic:
            break;
    }
    return QStringLiteral("errors.generic");
}

// Option names other than the three tested, such as "group" and "target", fall through to the
// target id.
DraftTargetField draftFieldFor(const AssistantDraft& draft, const QString& optionField) {
    if (optionField == QLatin1String("currency")) {
        return DraftTargetField::currency;
    }
    if (optionField == QLatin1String("wallet")) {
        return DraftTargetField::walletId;
    }
    if (optionField == QLatin1String("person")) {
        // In a one-to-one expense the person is the target; otherwise the payer of a group
        // expense or the friend of a settlement.
        const bool oneToOne =
            draft.kind() == QLatin1String("expense") && draft.targetKind() != QStringLiteral("group");
        // An expense with no target kind counts as one-to-one too, because an empty optional
        // differs from "group".
        return oneToOne ? DraftTargetField::targetId : DraftTargetField::counterpartyId;
    }
    return DraftTargetField::targetId;
}

// Writes the chosen id into one field, then brings the target kind in line with it. For an expense
// without a target kind, picking a "person" sets the target id and the kind "friend"; if the kind
// is "group", the same pick sets only the counterparty.
AssistantDraft pickChoice(const AssistantDraft& draft, const api::AssistantChoice& choice,
                          const QString& optionField) {
    // Worked out from the draft as it came in, before the target kind is altered, since that kind
    // decides where a person goes.
    const DraftTargetField field = draftFieldFor(draft, optionField);
    AssistantDraft next = draft;
    switch (field) {
        case DraftTargetField::currency:
            next = next.withCurrency(choice.id());
            break;
        case DraftTargetField::walletId:
            next = next.withWalletId(choice.id());
            break;
        case DraftTargetField::targetId:
            next = next.withTargetId(choice.id());
            break;
        case DraftTargetField::counterpartyId:
            next = next.withCounterpartyId(choice.id());
            break;
    }
    // A new target id beside the old kind would point to the wrong sort of target. Currency,
    // wallet and counterparty picks leave the kind alone.
    if (optionField == QLatin1String("group")) {
        next = next.withTargetKind(QStringLiteral("group"));
    } else if (optionField == QLatin1String("person") && field == DraftTargetField::targetId) {
        next = next.withTargetKind(QStringLiteral("friend"));
    } else if (optionField == QLatin1String("target")) {
        // Any hint other than "group" is taken as a friend.
        next = next.withTargetKind(choice.hint() == QStringLiteral("group") ? QStringLiteral("group")
                                                                            : QStringLiteral("friend"));
    }
    return next;
}

namespace {

// Tests presence only: a value that is set but empty is still written, whereas putIfNotEmpty()
// leaves an empty string out.
void putIfSet(core::Json& action, const char* key, const std::optional<QString>& value) {
    if (value) {
        action[key] = value->toStdString();
    }
}

void putIfNotEmpty(core::Json& action, const char* key, const QString& value) {
    if (!value.isEmpty()) {
        action[key] = value.toStdString();
    }
}

}  // namespace

// The kind, amount, currency and source text are in every action; the other keys appear only when
// the draft has a value for them.
core::Json draftToAction(const AssistantDraft& draft) {
    core::Json action = core::Json::object();
    action["kind"] = draft.kind().toStdString();
    // An unknown amount is sent as an explicit null, not left out. Both branches are wrapped in
    // Json because a number and a null have no common type.
    action["amountCents"] = draft.amountCents() ? core::Json(*draft.amountCents()) : core::Json(nullptr);
    action["currency"] = draft.currency().toStdString();
    putIfNotEmpty(action, "description", draft.description());
    putIfNotEmpty(action, "category", draft.category());
    putIfNotEmpty(action, "dateISO", draft.dateISO());
    putIfSet(action, "targetKind", draft.targetKind());
    putIfSet(action, "targetId", draft.targetId());
    putIfSet(action, "payer", draft.payer());
    putIfSet(action, "shareMode", draft.shareMode());
    putIfSet(action, "counterpartyId", draft.counterpartyId());
    putIfSet(action, "settleDirection", draft.settleDirection());
    putIfSet(action, "walletId", draft.walletId());
    putIfSet(action, "txDirection", draft.txDirection());
    if (const auto& target = draft.createTarget()) {
        core::Json created = core::Json::object();
        created["kind"] = target->kind().toStdString();
        created["name"] = target->name().toStdString();
        action["createTarget"] = std::move(created);
    }
    action["sourceText"] = draft.sourceText().toStdString();
    return action;
}

bool draftCanConfirm(const AssistantDraft& draft) {
    // A missing amount is read as 0, so it is refused like zero and negative amounts; 1 cent is
    // the least that passes.
    return draft.amountCents().value_or(0) >= 1;
}

// Low confidence alone is no question: a draft with just that reason, or with none, gives false,
// and one further reason beside it gives true.
bool draftAsksQuestion(const AssistantDraft& draft) {
    for (const QString& reason : draft.reasons()) {
        if (reason != QLatin1String("lowConfidence")) {
            return true;
        }
    }
    return false;
}

std::optional<api::AssistantRequestScope> scopeOf(const std::optional<ui::AssistantContext>& context) {
    if (!context) {
        return std::nullopt;
    }
    return api::AssistantRequestScope({.kind = context->kind, .id = context->id});
}

// The request id is taken from the message, not made here, so building the body again for the same
// message repeats the same id.
api::AssistantTextInput textInputFor(const UserTextMessage& message, const std::optional<QString>& tz) {
    return api::AssistantTextInput(
        {.requestId = message.requestId, .text = message.text, .tz = tz, .scope = message.scope});
}

// The time zone is a plain string here, so an unknown one becomes empty. The recording's path is
// not included, as the file is passed separately.
api::AssistantVoiceMeta voiceMetaFor(const UserVoiceMessage& message, const std::optional<QString>& tz) {
    return api::AssistantVoiceMeta({.requestId = message.requestId,
                                    .tz = tz.value_or(QString()),
                                    .durationMs = message.durationMs,
                                    .mimeType = message.mimeType,
                                    .scope = message.scope});
}

// Makes one operation per entry, in order, and does not leave out entries already undone;
// SavedMessage::live() does that filtering.
QList<api::AssistantUndoOp> undoOpsFor(const QList<api::AssistantSaved>& entries) {
    QList<api::AssistantUndoOp> ops;
    for (const api::AssistantSaved& entry : entries) {
        ops.append(api::AssistantUndoOp({.kind = entry.kind(), .id = entry.id()}));
    }
    return ops;
}

}  // namespace tobrix::assistant
