// The assistant's providers, apart from its logic: they reach the toasts and the app's router.
#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/state/assistant_gate.h"
#include "features/auth/public/session_source.h"
#include "features/offline/public/offline.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/l10n_providers.h"
#include "platform/router/modal_opener.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::assistant {

// The service functions read their providers when called, through the container pointer, and not
// while the chat is being built.
const platform::Provider<AssistantChat> assistantChatProvider(
    QStringLiteral("assistantChatProvider"), [](platform::ProviderContainer& container) {
        // The container outlives every value it holds, these functions included.
        platform::ProviderContainer* owner = &container;
        AssistantChatServices services = AssistantChatServices::over(*container.read(data::apiProvider));
        services.cacheEvents = [owner](data::CacheEvent event) {
            return owner->read(data::queryClientProvider)->apply(event);
        };
        // Receives a translation key and translates it when the toast is shown, so the text is in
        // the language of that moment. Kinds other than success appear as errors.
        services.toast = [owner](const QString& key, ChatToastKind kind) {
            const auto translator = owner->read(l10n::l10nProvider)->translator();
            owner->read(offline::toastControllerProvider)
                ->show(ui::ToastMessage{translator->t(key), kind == ChatToastKind::success
                                                                ? ui::ToastKind::success
                                                                : ui::ToastKind::error});
        };
        // The provider holds a function. It is called at each use, so the chat does not keep a
        // zone from its start.
        services.timeZone = [owner] { return (*owner->read(deviceTimeZoneProvider))(); };
        return std::make_shared<AssistantChat>(*auth::sessionSourceOf(container), std::move(services));
    });

// One shared object: the gate below and the host inputs both get their pointer from this provider,
// which is how they meet.
const platform::Provider<AssistantSheetRequests> assistantSheetRequestProvider(
    QStringLiteral("assistantSheetRequestProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<AssistantSheetRequests>(); });

// Starts as closed. AssistantScreen sets it to true after its first frame and queues the reset
// when it is destroyed.
const platform::Provider<AssistantChatOpen> assistantChatOpenProvider(
    QStringLiteral("assistantChatOpenProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<AssistantChatOpen>(false); });

const platform::Provider<AssistantGate> assistantGateProvider(
    QStringLiteral("assistantGateProvider"), [](platform::ProviderContainer& container) {
        // The container outlives every value it holds, these functions included.
        platform::ProviderContainer* owner = &container;
        AssistantGateServices services;
        // Asks for the current session on each call, so the gate follows a sign-in or sign-out
        // that happens after it was built.
        services.session = [owner] { return auth::sessionSourceOf(*owner)->current(); };
        services.setChatContext = [owner](const std::optional<ui::AssistantContext>& context) {
            // The chat provider is read only when a context is set; building the gate does not
            // read it.
            owner->read(assistantChatProvider)->setContext(context);
        };
        services.pushRoute = [owner](const QString& location) {
            (*owner->read(platform::modalOpenerProvider))(location);
        };
        // Raw pointers are enough for these two, because the container holds the objects that the
        // gate uses.
        services.sheets = container.read(assistantSheetRequestProvider).get();
        services.chatOpen = container.read(assistantChatOpenProvider).get();
        return std::make_shared<AssistantGate>(std::move(services));
    });

}  // namespace tobrix::assistant
