/*
 * Defines how the container builds the session controller and the value that tells whether
 * first-run setup holds the user. The session is assembled from the API, the token vault,
 * preferences, hooks, clock, region, marks and invitation, all read from the same container. When
 * a localisation controller is present, its language is given to the session and its changes
 * trigger a language sync. Other features reach the same controller through its SessionSource
 * interface.
 */
#include "features/auth/src/state/auth_providers.h"

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/auth/src/state/session_controller.h"
#include "l10n/src/l10n_providers.h"
#include "platform/desktop/clock_provider.h"
#include "platform/desktop/system_locale.h"

namespace tobrix::auth {

const platform::Provider<SessionController> sessionProvider(
    QStringLiteral("sessionProvider"), [](platform::ProviderContainer& container) {
        // The controller keeps references: every one of these lives as long as the container.
        const auto region = container.read(platform::deviceRegionProvider);
        // Filled by position, so the order must match the fields of
        // SessionController::Dependencies.
        SessionController::Dependencies deps{
            *container.read(data::apiProvider),       *container.read(tokenVaultProvider),
            *container.read(sessionPrefsProvider),    *container.read(sessionHooksProvider),
            *container.read(platform::clockProvider), *region,
            *container.read(setupMarksProvider),      *container.read(pendingInviteProvider),
        };
        // The user's language follows the application's; without a localisation runtime (tests)
        // none is sent.
        std::shared_ptr<l10n::L10nController> language;
        if (container.isOverridden(l10n::l10nProvider)) {
            language = container.read(l10n::l10nProvider);
            // The weak pointer keeps the session from holding the localisation controller alive.
            // Once that is gone the code is empty, which the session takes as nothing to send.
            deps.languageCode = [weak = std::weak_ptr<l10n::L10nController>(language)] {
                const auto controller = weak.lock();
                return controller ? controller->code() : QString();
            };
        }
        auto session = std::make_shared<SessionController>(std::move(deps));
        if (language) {
            // With the session as context object, Qt drops the connection when the session is
            // destroyed, so the plain pointer in the lambda is not used after that.
            QObject::connect(language.get(), &l10n::L10nController::changed, session.get(),
                             [controller = session.get()] { controller->syncLocale(); });
        }
        return session;
    });

// Reading this also creates the session if it does not exist yet.
const platform::Provider<NeedsSetup> needsSetupProvider(QStringLiteral("needsSetupProvider"),
                                                        [](platform::ProviderContainer& container) {
                                                            return std::make_shared<NeedsSetup>(
                                                                *container.read(sessionProvider),
                                                                *container.read(setupMarksProvider));
                                                        });

std::shared_ptr<api::SessionSource> sessionSourceOf(platform::ProviderContainer& container) {
    // Converts to the interface but shares ownership of the same object.
    return container.read(sessionProvider);
}

}  // namespace tobrix::auth
