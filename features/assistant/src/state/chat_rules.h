#pragma once

// The pure rules of the assistant conversation: the time-zone name sent with every request, how
// an answer becomes messages and a failure an error code, how open choices edit a draft, and
// the confirm action a draft becomes.

#include <QList>
#include <QString>
#include <chrono>
#include <exception>
#include <optional>

#include "api/src/dto/assistant_records.h"
#include "api/src/dto/requests_records.h"
#include "core/src/util/json.h"
#include "features/assistant/src/state/chat_model.h"

namespace tobrix::assistant {

// "UTC" for no offset, "Etc/GMT-<h>" east and "Etc/GMT+<h>" west of Greenwich (the Etc zones
// invert the sign) for whole hours within 14; none for any other offset.
std::optional<QString> timeZoneNameFor(std::chrono::seconds offsetFromUtc);

// The device's current zone name, by the local clock's offset from UTC.
std::optional<QString> deviceTimeZone();

// The messages of one answer, each with a fresh id: the answers, then one saved message, one
// drafts message, one message per failure, or "not understood" when there is nothing at all.
QList<ChatMessage> resultBubbles(const api::AssistantResult& result);

// The error code of a failed interpretation.
ChatErrorCode codeOf(const std::exception_ptr& error);

// The message key a chat error shows.
QString messageKeyOf(ChatErrorCode code);

// Which field of the draft an option of that field edits.
DraftTargetField draftFieldFor(const api::AssistantDraft& draft, const QString& optionField);

// The draft with the choice applied; labels, options and reasons stay as they were.
api::AssistantDraft pickChoice(const api::AssistantDraft& draft, const api::AssistantChoice& choice,
                               const QString& optionField);

// The confirm action of a draft, keys in the order the service documents.
core::Json draftToAction(const api::AssistantDraft& draft);

// An amount of at least one cent.
bool draftCanConfirm(const api::AssistantDraft& draft);

// The assistant is unsure of something other than its overall confidence.
bool draftAsksQuestion(const api::AssistantDraft& draft);

// The scope of a request made while the chat is about the context.
std::optional<api::AssistantRequestScope> scopeOf(const std::optional<ui::AssistantContext>& context);

// The body of a typed message; "tz" is left out without a zone.
api::AssistantTextInput textInputFor(const UserTextMessage& message, const std::optional<QString>& tz);

// The "meta" field of a voice take; "tz" is "" without a zone.
api::AssistantVoiceMeta voiceMetaFor(const UserVoiceMessage& message, const std::optional<QString>& tz);

// The undo operations of saved entries, in their order.
QList<api::AssistantUndoOp> undoOpsFor(const QList<api::AssistantSaved>& entries);

}  // namespace tobrix::assistant
