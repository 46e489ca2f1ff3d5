#pragma once

// The assistant conversation as one immutable value: the message kinds, the state the chat
// controller replaces on every change, and the small values around it.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <variant>

#include "api/src/dto/assistant_records.h"
#include "api/src/dto/requests_records.h"
#include "ui/src/nav/assistant_context.h"

namespace tobrix::assistant {

enum class SendPhase { idle, thinking, uploading };
enum class SavedState { open, kept, undone };
enum class ChatErrorCode { aiUnavailable, offline, generic, aiConsentRequired };
enum class DraftTargetField { currency, walletId, targetId, counterpartyId };

// One entry that confirming a draft saved, shown in the draft's message.
struct ChatSavedRow {
    api::AssistantSaved saved;
    bool undone = false;
};

// The eleven kinds of message. The id lives in ChatMessage.
struct GreetingMessage {};
struct UserTextMessage {
    QString text;  // trimmed
    QString requestId;
    std::optional<api::AssistantRequestScope> scope;
};
struct UserVoiceMessage {
    QString requestId;
    QString path;
    QString mimeType;
    qint64 durationMs = 0;
    std::optional<QString> transcript;
    std::optional<api::AssistantRequestScope> scope;
};
struct ThinkingMessage {};
struct AnswerMessage {
    QString text;
};
struct SavedMessage {
    QList<api::AssistantSaved> saved;
    QStringList undoneIds;
    SavedState state = SavedState::open;
    // The saved entries not undone yet, in their order.
    QList<api::AssistantSaved> live() const;
};
struct DraftsMessage {
    QList<api::AssistantDraft> drafts;
    QList<ChatSavedRow> rows;
    bool partial = false;
};
struct FailedMessage {
    api::AssistantFailure failure;
};
struct ErrorMessage {
    ChatErrorCode code = ChatErrorCode::generic;
    QString retryOf;  // the id of the user message whose request failed
};
struct NotUnderstoodMessage {};
struct MicBlockedMessage {};

// A message: its id and one of the kinds. Never changed in place: an edit makes a new message
// with the same id.
class ChatMessage {
  public:
    using Body = std::variant<GreetingMessage, UserTextMessage, UserVoiceMessage, ThinkingMessage,
                              AnswerMessage, SavedMessage, DraftsMessage, FailedMessage, ErrorMessage,
                              NotUnderstoodMessage, MicBlockedMessage>;

    ChatMessage(QString id, Body body) : id_(std::move(id)), body_(std::move(body)) {}
    // A message of the kind with a fresh id.
    static ChatMessage fresh(Body body);
    static ChatMessage greeting() { return ChatMessage(QStringLiteral("greeting"), GreetingMessage{}); }

    const QString& id() const { return id_; }
    const Body& body() const { return body_; }
    bool fromUser() const { return is<UserTextMessage>() || is<UserVoiceMessage>(); }

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(body_);
    }
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&body_);
    }
    // The same message with another body.
    ChatMessage with(Body body) const { return ChatMessage(id_, std::move(body)); }

  private:
    QString id_;
    Body body_;
};

// A text the composer is to take over. Each request makes a new value, also for the same text.
struct ComposerPrefill {
    QString text;
    quint64 serial = 0;
    bool operator==(const ComposerPrefill&) const = default;
};

// What the screen hands to the message views; the screen decides what they do.
struct ChatNavigation {
    std::function<void(const api::AssistantSaved&)> openItem;
    std::function<void(const api::AssistantSaved&)> editItem;
    // An action for the draft, or none when it has nothing to open.
    std::function<std::function<void()>(const api::AssistantDraft&)> detailsFor;
};

struct AssistantChatState {
    QList<ChatMessage> messages = {ChatMessage::greeting()};
    SendPhase sendPhase = SendPhase::idle;
    std::optional<QString> confirmBusy;  // "<drafts message id>:<draft key>"
    std::optional<QString> undoBusy;     // saved message id, or "<drafts message id>:<entry id>"
    std::optional<ui::AssistantContext> context;
    std::optional<ComposerPrefill> prefill;

    // Absent fields keep their value; a clear flag wins over a value for the same field.
    struct Changes {
        std::optional<QList<ChatMessage>> messages;
        std::optional<SendPhase> sendPhase;
        std::optional<QString> confirmBusy;
        std::optional<QString> undoBusy;
        std::optional<ui::AssistantContext> context;
        std::optional<ComposerPrefill> prefill;
        bool clearConfirmBusy = false;
        bool clearUndoBusy = false;
        bool clearContext = false;
        bool clearPrefill = false;
    };
    AssistantChatState copyWith(Changes changes) const;

    // Some drafts message still holds a draft.
    bool hasOpenDrafts() const;
    // Nothing but the greeting.
    bool greetingOnly() const;
};

}  // namespace tobrix::assistant
