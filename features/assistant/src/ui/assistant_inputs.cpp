// The assistant screens over the container's services.

#include "api/src/session_source.h"
#include "api/src/tobrix_api.h"
#include "core/src/time/dates.h"
#include "data/src/providers.h"
#include "features/assistant/src/state/assistant_chat.h"
#include "features/assistant/src/ui/assistant_host.h"
#include "features/assistant/src/ui/assistant_screen.h"
#include "features/auth/public/session_source.h"
#include "features/offline/public/offline.h"
#include "l10n/src/catalog/translator.h"
#include "l10n/src/l10n_providers.h"
#include "platform/desktop/clock_provider.h"
#include "platform/desktop/link_opener.h"
#include "platform/desktop/service_origin.h"
#include "platform/preferences/preferences_store.h"
#include "platform/voice/voice_recorder.h"
#include "ui/src/overlays/toast.h"

namespace tobrix::assistant {

namespace {

// Its own coroutine: the arguments live in its frame, not in a lambda that may go first.
QCoro::Task<> recordConsent(api::TobrixApi* api, std::function<QCoro::Task<>()> refreshUser) {
    // The refresh starts only after the consent call has finished. An exception from this await
    // leaves the coroutine before refreshUser is called.
    auto recording = api->assistantConsent(true);
    co_await std::move(recording);
    if (refreshUser) {
        auto refreshing = refreshUser();
        co_await std::move(refreshing);
    }
}

}  // namespace

// Hands out mostly raw pointers and takes no ownership. Handlers such as leaveTo, close and
// openWallet stay unset here; AssistantScreen tests each of these before calling it.
AssistantScreenInputs assistantScreenInputs(platform::ProviderContainer& container) {
    // Everything read here lives as long as the container, and so longer than any screen.
    AssistantScreenInputs inputs;
    inputs.chat = container.read(assistantChatProvider).get();
    inputs.openFlag = container.read(assistantChatOpenProvider).get();
    // The address of the watched value itself, so the readers see the current state and not a copy
    // taken now.
    inputs.composer.online = &container.read(offline::isOnlineProvider)->value();
    inputs.composer.preferences = container.read(platform::sharedPreferencesProvider).get();
    inputs.composer.recorder = container.read(platform::voiceRecorderProvider);
    data::QueryClient* queries = container.read(data::queryClientProvider).get();
    api::TobrixApi* api = container.read(data::apiProvider).get();
    l10n::L10nController* language = container.read(l10n::l10nProvider).get();
    // Each call makes a new watch for the given context, so one screen's subscription does not
    // depend on another's.
    inputs.statusValue = [queries, api, language](
                             QObject* context,
                             std::function<void(const std::optional<api::AssistantStatus>&)> onStatus) {
        // The watch lives as long as the context.
        AssistantStatusWatch* watch =
            AssistantStatusWatch::over(*queries, *api, *language, context).release();
        // The caller has to keep the returned subscription; AssistantScreen stores it in
        // statusSub_.
        return watch->status().value(
            context, [onStatus](const std::optional<data::QueryState<api::AssistantStatus>>& state) {
                // No state at all and a state without data both arrive as nullopt, which leaves
                // the receiver one empty case to handle.
                onStatus(state && state->hasData ? state->data : std::nullopt);
            });
    };
    platform::ProviderContainer* owner = &container;
    // Nothing is fetched here. The screen calls this once its first frame is through.
    inputs.refreshStatus = [owner] { return refreshAssistantStatus(*owner); };
    const core::Clock* clock = container.read(platform::clockProvider).get();
    // The clock is asked on each call, so a page left open past midnight gets the new date the
    // next time it asks.
    inputs.todayIso = [clock] { return core::todayISO(*clock); };
    return inputs;
}

AssistantHostInputs assistantHostInputs(platform::ProviderContainer& container,
                                        std::function<QCoro::Task<>()> refreshUser) {
    AssistantHostInputs inputs;
    inputs.session = auth::sessionSourceOf(container).get();
    inputs.gate = container.read(assistantGateProvider).get();
    inputs.sheets = container.read(assistantSheetRequestProvider).get();
    api::TobrixApi* api = container.read(data::apiProvider).get();
    // refreshUser is passed on by value, so each call has its own copy and accept can be run again
    // after a failed attempt.
    inputs.consent.accept = [api, refreshUser] { return recordConsent(api, refreshUser); };
    ui::ToastController* toasts = container.read(offline::toastControllerProvider).get();
    inputs.consent.errorToast = [toasts](const QString& text) {
        toasts->show(ui::ToastMessage{text, ui::ToastKind::error});
    };
    platform::LinkOpener* links = container.read(platform::linkOpenerProvider).get();
    const QString origin = *container.read(platform::webOriginProvider);
    l10n::L10nController* language = container.read(l10n::l10nProvider).get();
    // The origin is copied once, but the language code is read at each opening, so the page opens
    // in the language in use by then.
    inputs.consent.openPrivacy = [links, origin, language] {
        links->openInApp(platform::webPage(origin, language->code(), QStringLiteral("privacy")));
    };
    return inputs;
}

}  // namespace tobrix::assistant
