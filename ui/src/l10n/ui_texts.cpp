/*
 * Looks up interface texts and the language code through the strings scope found from a place; a
 * scope that has no translator yet counts the same as no scope.
 */
#include "ui/src/l10n/ui_texts.h"

#include "l10n/src/catalog/strings_scope.h"

namespace tobrix::ui {

QString uiText(const QObject* place, const QString& key, const l10n::IcuArgs& args) {
    l10n::StringsScope* scope = l10n::StringsScope::find(place);
    if (scope == nullptr || !scope->translator()) {
        return key;
    }
    return scope->translator()->t(key, args);
}

QString uiLanguage(const QObject* place) {
    const l10n::StringsScope* scope = l10n::StringsScope::find(place);
    return scope != nullptr && scope->translator() ? scope->translator()->code() : QStringLiteral("en");
}

}  // namespace tobrix::ui
