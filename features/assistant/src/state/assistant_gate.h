#pragma once

// Whether asking for the assistant opens the chat or first the consent sheet, the sheet
// requests for the host, whether the chat is on screen, and the assistant's status query.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/dto/assistant_records.h"
#include "api/src/session_source.h"
#include "data/src/query/query_client.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"
#include "platform/router/location.h"
#include "ui/src/nav/assistant_context.h"

namespace tobrix::api {
class TobrixApi;
}
namespace tobrix::l10n {
class L10nController;
}

namespace tobrix::assistant {

enum class AssistantGateStep { consentSheet, chat };
enum class AssistantSheet { consent };

// One request for a sheet; every request is a new value, also for the same sheet.
struct AssistantSheetRequest {
    AssistantSheet sheet = AssistantSheet::consent;
    quint64 serial = 0;
    bool operator==(const AssistantSheetRequest&) const = default;
};

// The latest sheet request, none at first; the host presents each new one once.
class AssistantSheetRequests {
  public:
    const platform::Watched<std::optional<AssistantSheetRequest>>& state() const { return state_; }
    AssistantSheetRequest request(AssistantSheet sheet);

  private:
    quint64 serial_ = 0;
    platform::Watched<std::optional<AssistantSheetRequest>> state_;
};

// True while the assistant screen is shown; the screen sets and clears it.
using AssistantChatOpen = platform::Watched<bool>;

// What the gate needs of the rest of the application.
struct AssistantGateServices {
    std::function<api::SessionState()> session;
    std::function<void(const std::optional<ui::AssistantContext>&)> setChatContext;
    std::function<void(const QString& location)> pushRoute;
    AssistantSheetRequests* sheets = nullptr;
    const AssistantChatOpen* chatOpen = nullptr;
};

// The consent gate in front of the chat route. Signed-out users and a second request while the
// chat is open are ignored without a message.
class AssistantGate {
  public:
    explicit AssistantGate(AssistantGateServices services) : services_(std::move(services)) {}

    // Chat once the signed-in user has given consent (a consent time that is not empty).
    AssistantGateStep step() const;
    // Opens the chat about the context, or first asks for consent.
    void open(const std::optional<ui::AssistantContext>& context = std::nullopt);
    void openChat(const std::optional<ui::AssistantContext>& context);
    // After the consent sheet was accepted: the chat about the context of the last open().
    void continueToChat();
    // The route check of "/assistant": asks for consent when it is missing, and drops the chat's
    // context when the gate did not make this navigation itself.
    AssistantGateStep guardRoute();

    const std::optional<ui::AssistantContext>& pendingContext() const { return pendingContext_; }
    bool openedByGate() const { return openedByGate_; }

  private:
    bool chatOpen() const { return services_.chatOpen != nullptr && services_.chatOpen->value(); }

    AssistantGateServices services_;
    std::optional<ui::AssistantContext> pendingContext_;
    bool openedByGate_ = false;
};

// The redirect of the "/assistant" route: none when the gate lets the chat open; otherwise the
// current location (path, query and fragment), or "/dashboard" when there is none or it is empty,
// "/" or "/assistant".
std::optional<QString> assistantRouteRedirect(AssistantGate& gate,
                                              const std::optional<platform::Location>& current);

// The status query of the language: key ["assistant-status", code].
data::QueryDef<api::AssistantStatus> assistantStatusQuery(api::TobrixApi& api, const QString& languageCode);

// The status of the current language, following language switches, for as long as it lives.
class AssistantStatusWatch : public QObject {
    Q_OBJECT

  public:
    // `language` gives the current language code; call languageChanged() after a switch.
    AssistantStatusWatch(data::QueryClient& queries, api::TobrixApi& api, std::function<QString()> language,
                         QObject* parent = nullptr);
    // Over the application's language, following its changes.
    static std::unique_ptr<AssistantStatusWatch> over(data::QueryClient& queries, api::TobrixApi& api,
                                                      l10n::L10nController& language,
                                                      QObject* parent = nullptr);

    const platform::Watched<std::optional<data::QueryState<api::AssistantStatus>>>& status() const {
        return status_;
    }
    const QString& languageCode() const { return code_; }
    void languageChanged();

  private:
    void follow();

    data::QueryClient& queries_;
    api::TobrixApi& api_;
    std::function<QString()> language_;
    QString code_;
    platform::Watched<std::optional<data::QueryState<api::AssistantStatus>>> status_;
    platform::Subscription query_;
};

// Fetches the status of the current language again.
QCoro::Task<> refreshAssistantStatus(platform::ProviderContainer& container);

extern const platform::Provider<AssistantSheetRequests> assistantSheetRequestProvider;
extern const platform::Provider<AssistantChatOpen> assistantChatOpenProvider;
extern const platform::Provider<AssistantGate> assistantGateProvider;

}  // namespace tobrix::assistant
