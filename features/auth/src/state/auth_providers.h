#pragma once

#include "data/src/sync/session_hooks.h"
#include "features/auth/src/state/pending_invite.h"
#include "features/auth/src/state/session_prefs.h"
#include "features/auth/src/state/setup_marks.h"
#include "features/auth/src/state/token_vault.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"

namespace tobrix::auth {

class SessionController;

// The token vault; only start-up makes it, over the credential store.
inline const platform::Provider<TokenVault> tokenVaultProvider(
    QStringLiteral("tokenVaultProvider"),
    platform::Provider<TokenVault>::bootstrapOnly(QStringLiteral("TokenVault")));

// The chain of session hooks; without start-up's chain, hooks that do nothing.
inline const platform::Provider<data::SessionHooks> sessionHooksProvider(
    QStringLiteral("sessionHooksProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<data::NoopSessionHooks>(); });

// The values below live as long as the container, and so does the preferences store they use.
inline const platform::Provider<PendingInvite> pendingInviteProvider(
    QStringLiteral("pendingInviteProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<PendingInvite>(*container.read(platform::sharedPreferencesProvider));
    });

inline const platform::Provider<SessionPrefs> sessionPrefsProvider(
    QStringLiteral("sessionPrefsProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<SessionPrefs>(*container.read(platform::sharedPreferencesProvider));
    });

inline const platform::Provider<SetupMarksController> setupMarksProvider(
    QStringLiteral("setupMarksProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<SetupMarksController>(*container.read(platform::sharedPreferencesProvider));
    });

// The session: read its controller, listen to it for the SessionState.
extern const platform::Provider<SessionController> sessionProvider;

// Whether the signed-in user is held on the first-run setup, kept current.
extern const platform::Provider<NeedsSetup> needsSetupProvider;

}  // namespace tobrix::auth
