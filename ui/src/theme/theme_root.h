#pragma once

#include <memory>

#include "ui/src/theme/theme.h"
#include "ui/src/theme/theme_preference.h"

class QWidget;

namespace tobrix::ui {

struct ResolvedTheme {
    const TobrixTokens* tokens = nullptr;
    std::shared_ptr<const ThemeData> data;
};

// What the app root shows: the preference forces light or dark, `system` follows the platform;
// high contrast picks the twin set; right-to-left locales get the Arabic family first.
ResolvedTheme resolveTheme(ThemePreference preference, bool platformDark, bool highContrast, bool rtl);

// Installs (or updates) the theme scope on `root` and gives its widgets the matching palette.
TobrixTheme* installTheme(QWidget* root, const ResolvedTheme& theme);

}  // namespace tobrix::ui
