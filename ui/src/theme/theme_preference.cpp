/*
 * Converts the theme choice to and from its stored name and holds the current choice in memory
 * over a preference store. The constructor reads the store, and from then on `set` is what changes
 * the value, in the order memory, signal, store.
 */
#include "ui/src/theme/theme_preference.h"

#include "ui/src/theme/preference_store.h"

namespace tobrix::ui {

QString themePreferenceName(ThemePreference p) {
    switch (p) {
        case ThemePreference::light:
            return QStringLiteral("light");
        case ThemePreference::dark:
            return QStringLiteral("dark");
        case ThemePreference::system:
            break;
    }
    return QStringLiteral("system");
}

ThemePreference parseThemePreference(const std::optional<QString>& stored) {
    if (stored == QStringLiteral("light")) {
        return ThemePreference::light;
    }
    if (stored == QStringLiteral("dark")) {
        return ThemePreference::dark;
    }
    return ThemePreference::system;
}

ThemePreferenceController::ThemePreferenceController(PreferenceStore& store, QObject* parent)
    : QObject(parent),
      store_(store),
      preference_(parseThemePreference(store.readString(kThemePreferenceKey))) {}

QCoro::Task<void> ThemePreferenceController::set(ThemePreference p) {
    if (p == preference_) {
        co_return;
    }
    preference_ = p;
    Q_EMIT changed();
    // The member already holds `p` while this write is pending, so a second call with the same
    // value returns early without waiting for it.
    co_await store_.writeString(kThemePreferenceKey, themePreferenceName(p));
}

}  // namespace tobrix::ui
