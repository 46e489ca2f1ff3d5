/*
 * Stands in for the assistant's service calls and for the signed-in session, so that a test
 * decides when and how a call ends. An assistant call is stored with its input and a pending
 * reply, and its task then waits until the test resolves or fails that reply. Calls are kept by
 * kind in the order they were made, so a test finds the latest with back() and answers it there.
 * The session starts as guest and notifies its listeners when a test signs in or out.
 */
#pragma once

// The assistant's service calls answered when and how a test says, and a session a test signs
// in and out.

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "api/src/session_source.h"
#include "core/src/util/async.h"
#include "features/assistant/src/state/assistant_chat.h"

namespace tobrix::assistant::testsupport {

// One call's answer, given later by the test.
template <typename T>
class Pending {
    struct State {
        core::Wakeup wake;
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };

  public:
    // The coroutine gets its own shared pointer to the state, so it can still finish after this
    // object has been moved by a growing vector or destroyed.
    QCoro::Task<T> answer() const { return wait(state_); }
    void resolve(T value) {
        state_->value.emplace(std::move(value));
        finish();
    }
    template <typename E>
    void fail(E error) {
        state_->error = std::make_exception_ptr(std::move(error));
        finish();
    }
    bool done() const { return state_->done; }

  private:
    void finish() {
        state_->done = true;
        state_->wake.notify();
    }
    static QCoro::Task<T> wait(std::shared_ptr<State> state) {
        // A reply given before anyone waits is not lost: the flag is already set, and the wait is
        // skipped.
        if (!state->done) {
            co_await state->wake.wait();
        }
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        // A copy is returned and the stored value stays, so the same reply can be awaited more
        // than once.
        co_return T(*state->value);
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <typename Input, typename Output>
struct Call {
    Input input;
    Pending<Output> reply;
};

struct FakeAssistant {
    std::vector<Call<api::AssistantTextInput, api::AssistantResult>> texts;
    std::vector<Call<QPair<api::UploadFile, api::AssistantVoiceMeta>, api::AssistantResult>> voices;
    std::vector<Call<QList<core::Json>, api::AssistantConfirmResult>> confirms;
    std::vector<Call<QList<api::AssistantUndoOp>, api::AssistantUndoResult>> undos;
    int cacheEvents = 0;
    QList<QPair<QString, ChatToastKind>> toasts;
    std::optional<QString> zone = QStringLiteral("Etc/GMT-1");

    AssistantChatServices services() {
        AssistantChatServices s;
        s.interpretText = [this](api::AssistantTextInput input) {
            // Adding a call can move the earlier ones, so a reference to an older reply must not
            // be kept across calls.
            texts.push_back({input, {}});
            return texts.back().reply.answer();
        };
        s.interpretVoice = [this](api::UploadFile file, api::AssistantVoiceMeta meta) {
            voices.push_back({{file, meta}, {}});
            return voices.back().reply.answer();
        };
        s.confirm = [this](QList<core::Json> actions) {
            confirms.push_back({actions, {}});
            return confirms.back().reply.answer();
        };
        s.undo = [this](QList<api::AssistantUndoOp> ops) {
            undos.push_back({ops, {}});
            return undos.back().reply.answer();
        };
        s.cacheEvents = [this](data::CacheEvent event) {
            // Events other than AssistantSaved are accepted but not counted.
            cacheEvents += std::holds_alternative<data::AssistantSaved>(event) ? 1 : 0;
            return core::ready();
        };
        s.toast = [this](const QString& key, ChatToastKind kind) { toasts.append({key, kind}); };
        s.timeZone = [this] { return zone; };
        return s;
    }
};

class FakeSession : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }

    // Without consentAt the user's aiConsentAt stays null, as for someone who has not agreed.
    void signIn(const QString& id, const std::optional<QString>& consentAt = std::nullopt) {
        core::Json user = core::Json::parse(
            R"({"id":"","name":"Ana","email":"ana@example.org","image":null,"role":"user","locale":"en",
                "currencies":"EUR","theme":"system","hiddenNavItems":"","pdfBgKey":null,"pdfPadTop":22,
                "pdfPadBottom":22,"hasPassword":true,"googleLinked":false,"appleLinked":null,
                "deletionScheduledAt":null,"aiConsentAt":null})");
        user["id"] = id.toStdString();
        if (consentAt) {
            user["aiConsentAt"] = consentAt->toStdString();
        }
        state_ =
            api::SessionState{api::SessionStatus::authed,
                              std::make_shared<const api::AuthUser>(api::AuthUser::fromJson(user)), false};
        // The new state is stored first, so a listener that asks current() during the notice
        // already sees it.
        notifySession(state_);
    }
    void signOut() {
        state_ = api::SessionState{api::SessionStatus::guest, nullptr, false};
        notifySession(state_);
    }

  private:
    api::SessionState state_{api::SessionStatus::guest, nullptr, false};
};

}  // namespace tobrix::assistant::testsupport
