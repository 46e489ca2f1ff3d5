/*
 * Finds the translator that applies to an object by walking up its parents, and signals when a
 * scope's translator is exchanged.
 */
#include "l10n/src/catalog/strings_scope.h"

#include <stdexcept>

namespace tobrix::l10n {

StringsScope::StringsScope(std::shared_ptr<const Translator> translator, QObject* host)
    : QObject(host), translator_(std::move(translator)) {}

void StringsScope::setTranslator(std::shared_ptr<const Translator> translator) {
    if (translator == translator_) {
        return;
    }
    translator_ = std::move(translator);
    Q_EMIT changed();
}

StringsScope* StringsScope::find(const QObject* place) {
    for (const QObject* o = place; o != nullptr; o = o->parent()) {
        if (auto* self = qobject_cast<StringsScope*>(const_cast<QObject*>(o))) {
            return self;
        }
        // A scope is a child of its host, so it is sought among the direct children of each
        // ancestor. A deeper search would also find scopes that belong to unrelated branches.
        if (auto* scope = o->findChild<StringsScope*>(QString(), Qt::FindDirectChildrenOnly)) {
            return scope;
        }
    }
    return nullptr;
}

std::shared_ptr<const Translator> StringsScope::translatorOf(const QObject* place) {
    StringsScope* scope = find(place);
    // A nearest scope holding a null translator counts as missing; the search does not go on above
    // it.
    if (scope == nullptr || !scope->translator_) {
        throw std::logic_error("StringsScope.of() called with no StringsScope above the caller");
    }
    return scope->translator_;
}

}  // namespace tobrix::l10n
