/*
 * Works out the theme from the preference and the platform's state, then hangs it on the root
 * widget. `resolveTheme` yields a token set and the theme data built from it; `installTheme` hands
 * both to one scope object, made on the first call and updated later.
 */
#include "ui/src/theme/theme_root.h"

#include <QWidget>

#include "ui/src/typography/text_style.h"

namespace tobrix::ui {

ResolvedTheme resolveTheme(ThemePreference preference, bool platformDark, bool highContrast, bool rtl) {
    bool dark = platformDark;
    if (preference == ThemePreference::light) {
        dark = false;
    } else if (preference == ThemePreference::dark) {
        dark = true;
    }
    const TobrixTokens& tokens =
        TobrixTokens::forBrightness(dark ? Brightness::dark : Brightness::light, highContrast);
    ThemeOptions options;
    options.fontFamily = rtl ? kVazirmatn : QString();
    options.highContrast = highContrast;
    options.rtl = rtl;
    return {&tokens, buildTobrixTheme(tokens, options)};
}

TobrixTheme* installTheme(QWidget* root, const ResolvedTheme& theme) {
    // The search stops at direct children, so a scope nested deeper is not mistaken for the root's
    // own.
    TobrixTheme* scope = root->findChild<TobrixTheme*>(QString(), Qt::FindDirectChildrenOnly);
    if (scope == nullptr) {
        scope = new TobrixTheme(*theme.tokens, theme.data, root);
    } else {
        scope->set(*theme.tokens, theme.data);
    }
    root->setPalette(theme.data->palette);
    return scope;
}

}  // namespace tobrix::ui
