#pragma once

#include "data/src/sync/session_hooks.h"
#include "features/auth/src/pending_invite.h"
#include "features/auth/src/token_vault.h"
#include "platform/preferences/preferences_store.h"
#include "platform/providers/provider.h"

namespace tobrix::auth {

// The token vault; only start-up makes it, over the credential store.
inline const platform::Provider<TokenVault> tokenVaultProvider(
    QStringLiteral("tokenVaultProvider"),
    platform::Provider<TokenVault>::bootstrapOnly(QStringLiteral("TokenVault")));

// The chain of session hooks; without start-up's chain, hooks that do nothing.
inline const platform::Provider<data::SessionHooks> sessionHooksProvider(
    QStringLiteral("sessionHooksProvider"),
    [](platform::ProviderContainer&) { return std::make_shared<data::NoopSessionHooks>(); });

inline const platform::Provider<PendingInvite> pendingInviteProvider(
    QStringLiteral("pendingInviteProvider"), [](platform::ProviderContainer& container) {
        // The store lives as long as the container, which outlives this value.
        return std::make_shared<PendingInvite>(*container.read(platform::sharedPreferencesProvider));
    });

}  // namespace tobrix::auth
