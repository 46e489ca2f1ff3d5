#pragma once

#include "platform/providers/provider.h"
#include "ui/src/glass/reduce_transparency.h"
#include "ui/src/theme/theme_preference.h"

namespace tobrix::ui {

// The user's theme choice; only start-up makes it, over the preferences store.
inline const platform::Provider<ThemePreferenceController> themePreferenceProvider(
    QStringLiteral("themePreferenceProvider"), platform::Provider<ThemePreferenceController>::bootstrapOnly(
                                                   QStringLiteral("ThemePreferenceController")));

// Reduce transparency; start-up's controller follows the host, the stand-by one keeps both flags off.
inline const platform::Provider<ReduceTransparencyController> reduceTransparencyProvider(
    QStringLiteral("reduceTransparencyProvider"), [](platform::ProviderContainer&) {
        return std::shared_ptr<ReduceTransparencyController>(ReduceTransparencyController::fixed());
    });

}  // namespace tobrix::ui
