#pragma once

#include "l10n/src/locale/l10n_controller.h"
#include "platform/providers/provider.h"

namespace tobrix::l10n {

// The application's language; only start-up makes it, after awaiting its init().
inline const platform::Provider<L10nController> l10nProvider(
    QStringLiteral("l10nProvider"),
    platform::Provider<L10nController>::bootstrapOnly(QStringLiteral("L10nController")));

}  // namespace tobrix::l10n
