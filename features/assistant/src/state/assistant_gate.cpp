/*
 * Decides whether asking for the assistant leads to the chat or to the consent sheet, and keeps
 * the assistant's status query on the current language. open() remembers the context, then either
 * goes on to openChat() or asks the host for the sheet, after which continueToChat() resumes with
 * what was remembered. guardRoute() uses openedByGate_ to tell the gate's own navigation from a
 * link, and assistantRouteRedirect() turns its answer into a location. AssistantStatusWatch
 * queries again when the language code changes.
 */
#include "features/assistant/src/state/assistant_gate.h"

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "l10n/src/l10n_providers.h"
#include "l10n/src/locale/l10n_controller.h"

namespace tobrix::assistant {

// The serial is raised before use, so two requests for the same sheet carry 1 and 2 and compare
// unequal.
AssistantSheetRequest AssistantSheetRequests::request(AssistantSheet sheet) {
    const AssistantSheetRequest next{sheet, ++serial_};
    state_.set(next);
    return next;
}

AssistantGateStep AssistantGate::step() const {
    const api::SessionState state = services_.session ? services_.session() : api::SessionState();
    // Read afresh each time: accepting the consent updates the session user at once.
    const bool consented = state.user && state.user->aiConsentAt() && !state.user->aiConsentAt()->isEmpty();
    return consented ? AssistantGateStep::chat : AssistantGateStep::consentSheet;
}

void AssistantGate::open(const std::optional<ui::AssistantContext>& context) {
    // Stored before the checks, so even a call that is then ignored replaces the context
    // continueToChat() will use.
    pendingContext_ = context;
    const api::SessionState state = services_.session ? services_.session() : api::SessionState();
    if (state.status != api::SessionStatus::authed || chatOpen()) {
        return;
    }
    if (step() == AssistantGateStep::chat) {
        openChat(context);
    } else if (services_.sheets != nullptr) {
        services_.sheets->request(AssistantSheet::consent);
    }
}

void AssistantGate::openChat(const std::optional<ui::AssistantContext>& context) {
    // Checked here as well because continueToChat() does not pass through open().
    if (chatOpen()) {
        return;
    }
    // The mark and the context are both set before the push, so a route check that runs during the
    // push already finds them.
    openedByGate_ = true;
    if (services_.setChatContext) {
        services_.setChatContext(context);
    }
    if (services_.pushRoute) {
        services_.pushRoute(QStringLiteral("/assistant"));
    }
}

void AssistantGate::continueToChat() {
    openChat(pendingContext_);
}

AssistantGateStep AssistantGate::guardRoute() {
    const AssistantGateStep current = step();
    const bool byGate = openedByGate_;
    // The mark covers a single navigation. Left set, a later link would pass as the gate's own and
    // keep an old context.
    openedByGate_ = false;
    if (current == AssistantGateStep::consentSheet) {
        if (!byGate) {
            // Otherwise accepting the sheet after following a link would open the chat about the
            // context of an earlier open().
            pendingContext_.reset();
        }
        if (services_.sheets != nullptr) {
            services_.sheets->request(AssistantSheet::consent);
        }
    } else if (!byGate && services_.setChatContext) {
        // A link, a history step or a direct navigation: not about the page behind it.
        services_.setChatContext(std::nullopt);
    }
    return current;
}

std::optional<QString> assistantRouteRedirect(AssistantGate& gate,
                                              const std::optional<platform::Location>& current) {
    // This call has side effects: it uses up the gate's mark and may request the sheet, so make it
    // once per navigation.
    if (gate.guardRoute() == AssistantGateStep::chat) {
        return std::nullopt;
    }
    const QString path = current ? platform::normalisePath(current->path) : QString();
    if (path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("/assistant")) {
        return QStringLiteral("/dashboard");
    }
    // Only reached with a location present, since a missing one gives the empty path handled
    // above.
    return current->toString();
}

// The fetch function holds the api by reference, so the api must outlive the query definition.
data::QueryDef<api::AssistantStatus> assistantStatusQuery(api::TobrixApi& api, const QString& languageCode) {
    return data::QueryDef<api::AssistantStatus>{
        data::QueryKeys::assistantStatus(languageCode), [&api] { return api.assistantStatus(); },
        // A copy of the cached object is read, never the cached object itself.
        [](const core::Json& json) { return api::AssistantStatus::fromJson(core::Json(json)); },
        [](const api::AssistantStatus& status) { return status.toJson(); }};
}

AssistantStatusWatch::AssistantStatusWatch(data::QueryClient& queries, api::TobrixApi& api,
                                           std::function<QString()> language, QObject* parent)
    : QObject(parent), queries_(queries), api_(api), language_(std::move(language)) {
    follow();
}

std::unique_ptr<AssistantStatusWatch> AssistantStatusWatch::over(data::QueryClient& queries,
                                                                 api::TobrixApi& api,
                                                                 l10n::L10nController& language,
                                                                 QObject* parent) {
    l10n::L10nController* source = &language;
    auto watch = std::make_unique<AssistantStatusWatch>(
        queries, api, [source] { return source->code(); }, parent);
    AssistantStatusWatch* target = watch.get();
    // With the watch as context object, Qt drops the connection when the watch is destroyed.
    connect(source, &l10n::L10nController::changed, target, [target] { target->languageChanged(); });
    return watch;
}

void AssistantStatusWatch::languageChanged() {
    // A change signal that leaves the code as it was keeps the running query.
    if (language_() != code_) {
        follow();
    }
}

void AssistantStatusWatch::follow() {
    code_ = language_();
    // Assigning query_ replaces the previous language's subscription. status_ is not cleared, so
    // it keeps the last state until the new query reports one.
    query_ = queries_.queryValue(
        assistantStatusQuery(api_, code_), this,
        [this](const data::QueryState<api::AssistantStatus>& state) { status_.set(state); });
}

// A plain function, not a coroutine: the language code is read at the call, and a later switch
// does not alter the key being refreshed.
QCoro::Task<> refreshAssistantStatus(platform::ProviderContainer& container) {
    const QString code = container.read(l10n::l10nProvider)->code();
    return container.read(data::queryClientProvider)->refresh(data::QueryKeys::assistantStatus(code));
}

}  // namespace tobrix::assistant
