#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <optional>

#include "api/src/dto/assistant_records.h"
#include "api/src/dto/requests_records.h"
#include "api/src/multipart.h"
#include "core/src/util/async.h"
#include "core/src/util/json.h"
#include "data/src/query/cache_event.h"
#include "features/assistant/src/state/chat_model.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::api {
class SessionSource;
class TobrixApi;
}  // namespace tobrix::api

namespace tobrix::assistant {

enum class ChatToastKind { success, error };

// What the chat needs of the rest of the application. The four calls are the service's
// assistant endpoints; the others are filled by the provider.
struct AssistantChatServices {
    std::function<QCoro::Task<api::AssistantResult>(api::AssistantTextInput)> interpretText;
    std::function<QCoro::Task<api::AssistantResult>(api::UploadFile, api::AssistantVoiceMeta)> interpretVoice;
    std::function<QCoro::Task<api::AssistantConfirmResult>(QList<core::Json>)> confirm;
    std::function<QCoro::Task<api::AssistantUndoResult>(QList<api::AssistantUndoOp>)> undo;
    // Hands a cache event to the query cache; the chat does not wait for it.
    std::function<QCoro::Task<>(data::CacheEvent)> cacheEvents;
    // Shows the text of a message key as a toast.
    std::function<void(const QString& key, ChatToastKind kind)> toast;
    // The device's time-zone name, asked afresh for every request body.
    std::function<std::optional<QString>()> timeZone;

    // The four calls over the facade, which must outlive the chat.
    static AssistantChatServices over(api::TobrixApi& api);
};

// Owns the conversation with the assistant: sends typed and spoken messages for interpretation,
// confirms, edits and ignores the drafts the answers propose, and undoes saved entries. Starts
// over whenever the signed-in user changes; answers of requests made before are dropped. No
// operation throws: failures end as messages or toasts.
class AssistantChat : public QObject {
    Q_OBJECT

  public:
    AssistantChat(const api::SessionSource& session, AssistantChatServices services,
                  QObject* parent = nullptr);
    ~AssistantChat() override;

    const platform::Watched<AssistantChatState>& state() const { return state_; }
    const AssistantChatState& current() const { return state_.value(); }

    void setContext(const std::optional<ui::AssistantContext>& context);
    void sendText(const QString& text);
    void sendVoice(const QString& path, qint64 durationMs);
    void noteMicBlocked();
    void retry(const QString& errorId);
    void editIntoComposer(const QString& messageId);
    void consumePrefill();

    QCoro::Task<> confirmDraft(QString messageId, QString draftKey);
    void ignoreDraft(const QString& messageId, const QString& draftKey);
    void ignoreAllDrafts();
    void patchDraft(const QString& messageId, const api::AssistantDraft& draft);

    QCoro::Task<> undoSaved(QString messageId);
    QCoro::Task<> undoRow(QString messageId, api::AssistantSaved entry);
    void keepSaved(const QString& messageId);

    // Requests started and not yet applied (for tests).
    int inFlight() const { return inFlight_; }

  private:
    void reset();
    void update(AssistantChatState::Changes changes);
    void appendAndRun(ChatMessage user, SendPhase phase);
    // The coroutines only wait; the state changes before and after each wait are plain
    // functions (g++ 12 mishandles lambdas and braced lists inside coroutines).
    QCoro::Task<> run(ChatMessage user, SendPhase phase);
    QString startThinking(SendPhase phase);
    QCoro::Task<api::AssistantResult> interpret(const ChatMessage& user);
    void finishRun(const ChatMessage& user, const QString& thinkingId,
                   const std::optional<api::AssistantResult>& result, const std::exception_ptr& failure);
    std::optional<api::AssistantDraft> beginConfirm(const QString& messageId, const QString& draftKey);
    QCoro::Task<api::AssistantConfirmResult> confirmOne(const api::AssistantDraft& draft);
    void finishConfirm(const QString& messageId, const QString& draftKey,
                       const std::optional<api::AssistantConfirmResult>& result);
    QList<api::AssistantSaved> beginUndoSaved(const QString& messageId);
    void finishUndoSaved(const QString& messageId, const QList<api::AssistantSaved>& live,
                         const std::optional<api::AssistantUndoResult>& result);
    static AssistantChatState::Changes undoBusyFor(const QString& messageId, const QString& entryId);
    void finishUndoRow(const QString& messageId, const QString& entryId,
                       const std::optional<api::AssistantUndoResult>& result);
    void announceSaved();
    void toast(const char* key, ChatToastKind kind);
    void deleteVoiceFiles(const QList<ChatMessage>& messages);

    AssistantChatServices services_;
    platform::Watched<AssistantChatState> state_;
    std::optional<QString> userId_;
    int inFlight_ = 0;
    quint64 prefillSerial_ = 0;
    platform::Subscription session_;
    // Advanced at every reset: requests of an earlier conversation change nothing.
    core::LifetimeGuard guard_;
};

// The conversation of the container: one for its whole life.
extern const platform::Provider<AssistantChat> assistantChatProvider;

// The device's time-zone name, asked afresh for every request.
using DeviceTimeZone = std::function<std::optional<QString>()>;
extern const platform::Provider<DeviceTimeZone> deviceTimeZoneProvider;

}  // namespace tobrix::assistant
