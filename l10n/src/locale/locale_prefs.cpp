/*
 * Reads and writes the chosen language code under one fixed key of a preferences store that must
 * outlive this object.
 */
#include "l10n/src/locale/locale_prefs.h"

#include "platform/preferences/preferences_store.h"

namespace tobrix::l10n {

QCoro::Task<std::optional<QString>> SharedPrefsLocalePrefs::readLocale() {
    co_return store_.getString(QString::fromLatin1(kLocalePrefKey));
}

QCoro::Task<> SharedPrefsLocalePrefs::writeLocale(QString code) {
    return store_.setString(QString::fromLatin1(kLocalePrefKey), std::move(code));
}

}  // namespace tobrix::l10n
