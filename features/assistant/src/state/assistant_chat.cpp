/*
 * Runs an assistant conversation as a list of message bubbles held in one observable state. Typed
 * or spoken input goes to an interpret service, and its answer replaces a placeholder bubble; the
 * drafts and saved entries in that answer can then be confirmed, ignored, edited, kept or undone.
 * Methods that change messages copy the list out of the state, edit the copy and publish it
 * through update(). Work that awaits the network takes a guard token first, publishes a busy or
 * thinking mark, and after the await goes on only if the token is still current. A change of user
 * resets everything, which makes the older tokens stale.
 */
#include "features/assistant/src/state/assistant_chat.h"

#include <QFile>
#include <QSet>

#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/uuid.h"
#include "features/assistant/src/state/chat_rules.h"

namespace tobrix::assistant {

namespace {

// Gives nullopt when nobody is signed in, so signing in or out also counts as a change of id in
// the constructor's comparison.
std::optional<QString> userIdOf(const api::SessionState& state) {
    return state.user ? std::optional<QString>(state.user->id()) : std::nullopt;
}

// The first message with the id, or -1.
qsizetype indexOf(const QList<ChatMessage>& messages, const QString& id) {
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages.at(i).id() == id) {
            return i;
        }
    }
    return -1;
}

// Draft keys and entry ids are paired with their message id, so a busy mark points at one item in
// one bubble: message "m1" and key "d2" give "m1:d2".
QString busyKey(const QString& messageId, const QString& key) {
    return messageId + QLatin1Char(':') + key;
}

// The drafts without those of the key.
QList<api::AssistantDraft> withoutKey(const QList<api::AssistantDraft>& drafts, const QString& key) {
    QList<api::AssistantDraft> kept;
    for (const api::AssistantDraft& draft : drafts) {
        if (draft.key() != key) {
            kept.append(draft);
        }
    }
    return kept;
}

// Puts the edited drafts message in place, or removes it when it is left empty.
void putDrafts(QList<ChatMessage>& messages, qsizetype at, DraftsMessage drafts) {
    // `at` must be a valid index. Removal moves the later messages down by one, so indexes the
    // caller took earlier no longer hold. A message that still has saved rows stays even without
    // drafts.
    if (drafts.drafts.isEmpty() && drafts.rows.isEmpty()) {
        messages.removeAt(at);
    } else {
        messages[at] = messages.at(at).with(std::move(drafts));
    }
}

}  // namespace

// The lambdas hold `api` by reference, so it must outlive the returned services. Time zone, toast
// and cache events are left unset here; the chat checks each of these before it calls it.
AssistantChatServices AssistantChatServices::over(api::TobrixApi& api) {
    AssistantChatServices services;
    services.interpretText = [&api](api::AssistantTextInput input) { return api.assistantText(input); };
    services.interpretVoice = [&api](api::UploadFile file, api::AssistantVoiceMeta meta) {
        return api.assistantVoice(file, meta);
    };
    services.confirm = [&api](QList<core::Json> actions) { return api.assistantConfirm(actions); };
    services.undo = [&api](QList<api::AssistantUndoOp> ops) { return api.assistantUndo(ops); };
    return services;
}

AssistantChat::AssistantChat(const api::SessionSource& session, AssistantChatServices services,
                             QObject* parent)
    : QObject(parent), services_(std::move(services)), userId_(userIdOf(session.current())) {
    // The id is compared with the one taken at construction or at the last change, so a session
    // change that keeps the same user leaves the conversation alone.
    session_ = session.sessionChanges(this, [this](const api::SessionState& state) {
        const std::optional<QString> id = userIdOf(state);
        if (id != userId_) {
            userId_ = id;
            reset();
        }
    });
}

// The recordings on disk belong to the conversation, so they go with it.
AssistantChat::~AssistantChat() {
    deleteVoiceFiles(current().messages);
}

void AssistantChat::reset() {
    // Calls that are still awaiting see a stale token and return without finishing, so their
    // results can't land in the next conversation.
    guard_.advance();
    // Runs that are cut off skip the decrement in finishRun(), so the count has to be set to zero
    // here or the phase would never return to idle.
    inFlight_ = 0;
    // Takes are kept for a retry until the conversation they belong to ends.
    deleteVoiceFiles(current().messages);
    // Comes after the file removal, because the paths are read from the state being replaced. The
    // new state also drops the context, the prefill and the busy marks.
    state_.set(AssistantChatState());
}

void AssistantChat::deleteVoiceFiles(const QList<ChatMessage>& messages) {
    for (const ChatMessage& message : messages) {
        if (const auto* voice = message.as<UserVoiceMessage>(); voice && !voice->path.isEmpty()) {
            QFile::remove(voice->path);
        }
    }
}

// Fields that are not named in the changes keep their value. An empty optional therefore can't
// erase anything, which is why the separate clear flags exist.
void AssistantChat::update(AssistantChatState::Changes changes) {
    state_.set(current().copyWith(std::move(changes)));
}

void AssistantChat::toast(const char* key, ChatToastKind kind) {
    if (services_.toast) {
        services_.toast(QString::fromLatin1(key), kind);
    }
}

void AssistantChat::announceSaved() {
    if (services_.cacheEvents) {
        // Spawned and not awaited, so the caller goes on to update the messages at once, and a
        // failure to refresh the lists doesn't turn a successful save into an error.
        core::spawn(core::ignoringFailure(services_.cacheEvents(data::AssistantSaved{}),
                                          "the lists load again on their next watch"),
                    QStringLiteral("assistant cache event"));
    }
}

void AssistantChat::setContext(const std::optional<ui::AssistantContext>& context) {
    if (context) {
        update({.context = context});
    } else {
        update({.clearContext = true});
    }
}

void AssistantChat::sendText(const QString& text) {
    // Input of blanks only is dropped, and what is shown and sent is the trimmed text.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    // The uuid and the scope are fixed in the message when it is sent. A retry passes the same
    // message again, so it keeps both even if the context has changed since.
    appendAndRun(ChatMessage::fresh(UserTextMessage{trimmed, core::uuidV4(), scopeOf(current().context)}),
                 SendPhase::thinking);
}

// From here the conversation owns the file at `path` and deletes it when it ends. The transcript
// stays empty until an answer brings one.
void AssistantChat::sendVoice(const QString& path, qint64 durationMs) {
    appendAndRun(ChatMessage::fresh(UserVoiceMessage{core::uuidV4(), path, QStringLiteral("audio/m4a"),
                                                     durationMs, std::nullopt, scopeOf(current().context)}),
                 SendPhase::uploading);
}

void AssistantChat::appendAndRun(ChatMessage user, SendPhase phase) {
    QList<ChatMessage> messages = current().messages;
    // Appends a copy, because `user` itself is moved into the coroutine below.
    messages.append(user);
    update({.messages = std::move(messages)});
    core::spawn(run(std::move(user), phase), QStringLiteral("assistant interpretation"));
}

// A plain function that returns the service's task, so `user` is read before it returns and not
// during the await. The message must be a voice or a text message, as the last line dereferences
// the text without a check.
QCoro::Task<api::AssistantResult> AssistantChat::interpret(const ChatMessage& user) {
    const std::optional<QString> tz = services_.timeZone ? services_.timeZone() : std::nullopt;
    if (const auto* voice = user.as<UserVoiceMessage>()) {
        api::UploadFile file{std::nullopt, voice->path, QStringLiteral("voice.m4a"), voice->mimeType};
        return services_.interpretVoice(std::move(file), voiceMetaFor(*voice, tz));
    }
    return services_.interpretText(textInputFor(*user.as<UserTextMessage>(), tz));
}

// The message is taken by value because the coroutine outlives the call that spawned it.
QCoro::Task<> AssistantChat::run(ChatMessage user, SendPhase phase) {
    const core::LifetimeGuard::Token token = guard_.token();
    const QString thinkingId = startThinking(phase);
    std::optional<api::AssistantResult> result;
    std::exception_ptr failure;
    try {
        // Inside the try so that an exception thrown while the request is being built ends in an
        // error bubble too, just like one from the await.
        auto call = interpret(user);
        result.emplace(co_await std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before any member is used again, since a reset may have happened during the await.
    if (!token.isCurrent()) {
        co_return;
    }
    finishRun(user, thinkingId, result, failure);
}

// Returns the id of the placeholder, not its index, because other messages can be added or removed
// before the answer arrives. Several runs may overlap, and the phase shown is that of the latest
// start.
QString AssistantChat::startThinking(SendPhase phase) {
    const ChatMessage thinking = ChatMessage::fresh(ThinkingMessage{});
    ++inFlight_;
    QList<ChatMessage> messages = current().messages;
    messages.append(thinking);
    update({.messages = std::move(messages), .sendPhase = phase});
    return thinking.id();
}

void AssistantChat::finishRun(const ChatMessage& user, const QString& thinkingId,
                              const std::optional<api::AssistantResult>& result,
                              const std::exception_ptr& failure) {
    --inFlight_;
    QList<ChatMessage> replacement;
    std::optional<QString> transcript;
    if (result) {
        // An answer can contain entries that are already saved, without a confirm step, so the
        // lists have to be told here as well.
        if (!result->saved().isEmpty()) {
            announceSaved();
        }
        replacement = resultBubbles(*result);
        if (!result->transcript().isEmpty()) {
            transcript = result->transcript();
        }
    } else {
        // Keeps the id of the user message, which retry() uses to find what to send again.
        replacement.append(ChatMessage::fresh(ErrorMessage{codeOf(failure), user.id()}));
    }
    QList<ChatMessage> messages;
    for (const ChatMessage& message : current().messages) {
        if (message.id() == thinkingId) {
            // The answer takes the placeholder's position, not the end of the list, so overlapping
            // runs each answer in their own place. An empty answer simply removes the placeholder.
            messages.append(replacement);
        } else if (const auto* voice = message.as<UserVoiceMessage>();
                   voice && transcript && message.id() == user.id()) {
            UserVoiceMessage heard = *voice;
            // Stored in the voice message so that editIntoComposer() can offer the spoken words as
            // text.
            heard.transcript = transcript;
            messages.append(message.with(std::move(heard)));
        } else {
            messages.append(message);
        }
    }
    // With two runs open, the first to finish lowers the count from 2 to 1 and the phase stays at
    // thinking; the second lowers it to 0 and gives idle.
    update({.messages = std::move(messages),
            .sendPhase = inFlight_ > 0 ? SendPhase::thinking : SendPhase::idle});
}

// Sends the original message again without adding it a second time. The error bubble is removed
// before the run starts, so a second call with the same id finds nothing and starts no further
// run.
void AssistantChat::retry(const QString& errorId) {
    QList<ChatMessage> messages = current().messages;
    const qsizetype at = indexOf(messages, errorId);
    if (at < 0 || !messages.at(at).is<ErrorMessage>()) {
        return;
    }
    const qsizetype userAt = indexOf(messages, messages.at(at).as<ErrorMessage>()->retryOf);
    if (userAt < 0 || !messages.at(userAt).fromUser()) {
        return;
    }
    // Copied before the removal below, which can shift indexes.
    const ChatMessage user = messages.at(userAt);
    messages.removeAt(at);
    update({.messages = std::move(messages)});
    core::spawn(run(user, user.is<UserVoiceMessage>() ? SendPhase::uploading : SendPhase::thinking),
                QStringLiteral("assistant interpretation"));
}

void AssistantChat::noteMicBlocked() {
    QList<ChatMessage> messages = current().messages;
    // Only a repeat directly after the last notice is dropped; once another message follows, a new
    // notice is added.
    if (!messages.isEmpty() && messages.back().is<MicBlockedMessage>()) {
        return;
    }
    messages.append(ChatMessage::fresh(MicBlockedMessage{}));
    update({.messages = std::move(messages)});
}

void AssistantChat::editIntoComposer(const QString& messageId) {
    const QList<ChatMessage>& messages = current().messages;
    const qsizetype at = indexOf(messages, messageId);
    if (at < 0) {
        return;
    }
    std::optional<QString> text;
    if (const auto* typed = messages.at(at).as<UserTextMessage>()) {
        text = typed->text;
    } else if (const auto* voice = messages.at(at).as<UserVoiceMessage>()) {
        // Still empty when no answer has brought a transcript, in which case the composer is left
        // as it is.
        text = voice->transcript;
    }
    if (!text || text->isEmpty()) {
        return;
    }
    // The serial rises with every request, so choosing the same text twice gives two different
    // prefills. It isn't set back by reset().
    update({.prefill = ComposerPrefill{*text, ++prefillSerial_}});
}

void AssistantChat::consumePrefill() {
    if (current().prefill) {
        update({.clearPrefill = true});
    }
}

// The ids are taken by value so that they survive the await. beginConfirm() marks the draft busy
// before the request starts, and finishConfirm() clears the mark.
QCoro::Task<> AssistantChat::confirmDraft(QString messageId, QString draftKey) {
    const core::LifetimeGuard::Token token = guard_.token();
    const std::optional<api::AssistantDraft> draft = beginConfirm(messageId, draftKey);
    if (!draft) {
        co_return;
    }
    std::optional<api::AssistantConfirmResult> result;
    try {
        auto call = confirmOne(*draft);
        result.emplace(co_await std::move(call));
    } catch (...) {
    }
    if (!token.isCurrent()) {
        co_return;
    }
    finishConfirm(messageId, draftKey, result);
}

std::optional<api::AssistantDraft> AssistantChat::beginConfirm(const QString& messageId,
                                                               const QString& draftKey) {
    // One confirmation at a time for the whole conversation, not one per message.
    if (current().confirmBusy) {
        return std::nullopt;
    }
    const qsizetype at = indexOf(current().messages, messageId);
    const DraftsMessage* drafts = at < 0 ? nullptr : current().messages.at(at).as<DraftsMessage>();
    if (drafts == nullptr) {
        return std::nullopt;
    }
    for (const api::AssistantDraft& draft : drafts->drafts) {
        if (draft.key() == draftKey) {
            if (!draftCanConfirm(draft)) {
                return std::nullopt;
            }
            // Copied before update(), which replaces the state that `drafts` and `draft` point
            // into.
            const api::AssistantDraft found = draft;
            update({.confirmBusy = busyKey(messageId, draftKey)});
            return found;
        }
    }
    return std::nullopt;
}

QCoro::Task<api::AssistantConfirmResult> AssistantChat::confirmOne(const api::AssistantDraft& draft) {
    QList<core::Json> actions;
    actions.append(draftToAction(draft));
    return services_.confirm(std::move(actions));
}

void AssistantChat::finishConfirm(const QString& messageId, const QString& draftKey,
                                  const std::optional<api::AssistantConfirmResult>& result) {
    // The draft stays in its bubble, so the user can confirm it again.
    if (!result) {
        update({.clearConfirmBusy = true});
        toast("assistant.failedTitle", ChatToastKind::error);
        return;
    }
    if (!result->saved().isEmpty()) {
        announceSaved();
    }
    QList<ChatMessage> messages = current().messages;
    const qsizetype at = indexOf(messages, messageId);
    if (at >= 0 && messages.at(at).is<DraftsMessage>()) {
        DraftsMessage drafts = *messages.at(at).as<DraftsMessage>();
        // Any reported failure keeps the draft. One saved entry and no failure swaps the draft for
        // a row; one failure and nothing saved leaves the draft and adds a failure bubble at the
        // end of the chat.
        if (result->failed().isEmpty()) {
            drafts.drafts = withoutKey(drafts.drafts, draftKey);
        }
        for (const api::AssistantSaved& saved : result->saved()) {
            drafts.rows.append(ChatSavedRow{saved, false});
        }
        putDrafts(messages, at, std::move(drafts));
    }
    for (const api::AssistantFailure& failure : result->failed()) {
        messages.append(ChatMessage::fresh(FailedMessage{failure}));
    }
    // Messages and busy mark change in one update, so no state is published in which the draft is
    // gone but still marked busy.
    update({.messages = std::move(messages), .clearConfirmBusy = true});
}

// Works on the local list only; no service is called.
void AssistantChat::ignoreDraft(const QString& messageId, const QString& draftKey) {
    QList<ChatMessage> messages = current().messages;
    const qsizetype at = indexOf(messages, messageId);
    if (at < 0 || !messages.at(at).is<DraftsMessage>()) {
        return;
    }
    DraftsMessage drafts = *messages.at(at).as<DraftsMessage>();
    drafts.drafts = withoutKey(drafts.drafts, draftKey);
    putDrafts(messages, at, std::move(drafts));
    update({.messages = std::move(messages)});
}

void AssistantChat::ignoreAllDrafts() {
    const std::optional<QString> busy = current().confirmBusy;
    QList<ChatMessage> messages;
    for (const ChatMessage& message : current().messages) {
        const auto* drafts = message.as<DraftsMessage>();
        if (drafts == nullptr || drafts->drafts.isEmpty()) {
            messages.append(message);
            continue;
        }
        DraftsMessage kept = *drafts;
        kept.drafts.clear();
        for (const api::AssistantDraft& draft : drafts->drafts) {
            // A draft whose confirmation is under way stays, so that finishConfirm() still finds
            // its message. With drafts d1 and d2 in message m1 and a busy mark of "m1:d2", only d1
            // goes.
            if (busy && busyKey(message.id(), draft.key()) == *busy) {
                kept.drafts.append(draft);
            }
        }
        if (!kept.drafts.isEmpty() || !kept.rows.isEmpty()) {
            messages.append(message.with(std::move(kept)));
        }
    }
    update({.messages = std::move(messages)});
}

// The draft is matched by key, so an edit has to keep the key; one that matches no draft changes
// nothing.
void AssistantChat::patchDraft(const QString& messageId, const api::AssistantDraft& edited) {
    QList<ChatMessage> messages = current().messages;
    const qsizetype at = indexOf(messages, messageId);
    if (at < 0 || !messages.at(at).is<DraftsMessage>()) {
        return;
    }
    DraftsMessage drafts = *messages.at(at).as<DraftsMessage>();
    for (api::AssistantDraft& draft : drafts.drafts) {
        if (draft.key() == edited.key()) {
            draft = edited;
        }
    }
    messages[at] = messages.at(at).with(std::move(drafts));
    update({.messages = std::move(messages)});
}

QCoro::Task<> AssistantChat::undoSaved(QString messageId) {
    const core::LifetimeGuard::Token token = guard_.token();
    const QList<api::AssistantSaved> live = beginUndoSaved(messageId);
    // An empty list covers each case in which there is nothing to do: no such message, not open,
    // another undo running, or no live entries. No busy mark has been set then, so none needs
    // clearing.
    if (live.isEmpty()) {
        co_return;
    }
    std::optional<api::AssistantUndoResult> result;
    try {
        auto call = services_.undo(undoOpsFor(live));
        result.emplace(co_await std::move(call));
    } catch (...) {
    }
    if (!token.isCurrent()) {
        co_return;
    }
    finishUndoSaved(messageId, live, result);
}

QList<api::AssistantSaved> AssistantChat::beginUndoSaved(const QString& messageId) {
    const qsizetype at = indexOf(current().messages, messageId);
    const SavedMessage* saved = at < 0 ? nullptr : current().messages.at(at).as<SavedMessage>();
    // The undo mark is shared with undoRow(), so undoing a whole message and undoing a single row
    // exclude each other.
    if (saved == nullptr || saved->state != SavedState::open || current().undoBusy) {
        return {};
    }
    const QList<api::AssistantSaved> live = saved->live();
    if (!live.isEmpty()) {
        update({.undoBusy = messageId});
    }
    return live;
}

void AssistantChat::finishUndoSaved(const QString& messageId, const QList<api::AssistantSaved>& live,
                                    const std::optional<api::AssistantUndoResult>& result) {
    if (!result) {
        update({.clearUndoBusy = true});
        toast("assistant.undoFailed", ChatToastKind::error);
        return;
    }
    // The service reports on each entry separately, so only the ids it confirms count as undone.
    QSet<QString> undone;
    for (const api::AssistantUndoItem& item : result->results()) {
        if (item.ok()) {
            undone.insert(item.id());
        }
    }
    if (!undone.isEmpty()) {
        announceSaved();
    }
    bool all = true;
    QList<ChatMessage> messages = current().messages;
    const qsizetype at = indexOf(messages, messageId);
    SavedMessage saved =
        at >= 0 && messages.at(at).is<SavedMessage>() ? *messages.at(at).as<SavedMessage>() : SavedMessage{};
    for (const api::AssistantSaved& entry : live) {
        if (undone.contains(entry.id())) {
            saved.undoneIds.append(entry.id());
        } else {
            // With entries a and b and only a confirmed, a is recorded as undone, the message
            // stays open so that undo can be called again, and the error toast is shown.
            all = false;
        }
    }
    if (all) {
        saved.state = SavedState::undone;
    }
    if (at >= 0 && messages.at(at).is<SavedMessage>()) {
        messages[at] = messages.at(at).with(std::move(saved));
    }
    update({.messages = std::move(messages), .clearUndoBusy = true});
    if (all) {
        toast("assistant.undone", ChatToastKind::success);
    } else {
        toast("assistant.undoFailed", ChatToastKind::error);
    }
}

QCoro::Task<> AssistantChat::undoRow(QString messageId, api::AssistantSaved entry) {
    const core::LifetimeGuard::Token token = guard_.token();
    if (current().undoBusy) {
        co_return;
    }
    // Set before the await, so a second undo that starts in the meantime returns at the check
    // above.
    update(undoBusyFor(messageId, entry.id()));
    std::optional<api::AssistantUndoResult> result;
    try {
        // Count and value: a list with this one entry.
        auto call = services_.undo(undoOpsFor(QList<api::AssistantSaved>(1, entry)));
        result.emplace(co_await std::move(call));
    } catch (...) {
    }
    if (!token.isCurrent()) {
        co_return;
    }
    finishUndoRow(messageId, entry.id(), result);
}

AssistantChatState::Changes AssistantChat::undoBusyFor(const QString& messageId, const QString& entryId) {
    // Message and entry id together mark a single row, whereas undoSaved() marks a whole message
    // with the bare message id.
    return AssistantChatState::Changes{.undoBusy = busyKey(messageId, entryId)};
}

void AssistantChat::finishUndoRow(const QString& messageId, const QString& entryId,
                                  const std::optional<api::AssistantUndoResult>& result) {
    // An answer without items counts as a failure, since nothing in it confirms the undo. With
    // items, one that is not ok is enough to fail.
    bool ok = result && !result->results().isEmpty();
    if (result) {
        for (const api::AssistantUndoItem& item : result->results()) {
            ok = ok && item.ok();
        }
    }
    if (!ok) {
        update({.clearUndoBusy = true});
        toast("assistant.undoFailed", ChatToastKind::error);
        return;
    }
    announceSaved();
    QList<ChatMessage> messages = current().messages;
    const qsizetype at = indexOf(messages, messageId);
    if (at >= 0 && messages.at(at).is<DraftsMessage>()) {
        DraftsMessage drafts = *messages.at(at).as<DraftsMessage>();
        for (ChatSavedRow& row : drafts.rows) {
            if (row.saved.id() == entryId) {
                // The row stays in the bubble and is only flagged, so it can still be shown as
                // undone.
                row.undone = true;
            }
        }
        messages[at] = messages.at(at).with(std::move(drafts));
    }
    update({.messages = std::move(messages), .clearUndoBusy = true});
    toast("assistant.undone", ChatToastKind::success);
}

void AssistantChat::keepSaved(const QString& messageId) {
    QList<ChatMessage> messages = current().messages;
    const qsizetype at = indexOf(messages, messageId);
    if (at < 0 || !messages.at(at).is<SavedMessage>()) {
        return;
    }
    SavedMessage saved = *messages.at(at).as<SavedMessage>();
    // Only an open message can be kept. Once kept, beginUndoSaved() refuses it, so this ends the
    // chance to undo.
    if (saved.state != SavedState::open) {
        return;
    }
    saved.state = SavedState::kept;
    messages[at] = messages.at(at).with(std::move(saved));
    update({.messages = std::move(messages)});
}

const platform::Provider<DeviceTimeZone> deviceTimeZoneProvider(QStringLiteral("deviceTimeZoneProvider"),
                                                                [](platform::ProviderContainer&) {
                                                                    // The provider shares a holder around the function,
                                                                    // not a zone read once, so the zone is looked up
                                                                    // when the function is called.
                                                                    return std::make_shared<DeviceTimeZone>(
                                                                        deviceTimeZone);
                                                                });

}  // namespace tobrix::assistant
