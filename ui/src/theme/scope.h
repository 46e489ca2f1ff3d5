#pragma once

#include <QObject>
#include <QString>

namespace tobrix::ui {

// Scopes are small QObjects attached to a widget (as its direct child) that everything below that
// widget can find: the theme, the reduce-transparency state, window-class overrides, accents.
// A component looks up the nearest one through its parent chain when it paints or lays out, and
// listens to the scope's changed() signal; it never caches what the scope carries.
template <typename T>
T* findScope(const QObject* place) {
    for (const QObject* o = place; o != nullptr; o = o->parent()) {
        if (auto* self = qobject_cast<T*>(const_cast<QObject*>(o))) {
            return self;
        }
        if (auto* scope = o->findChild<T*>(QString(), Qt::FindDirectChildrenOnly)) {
            return scope;
        }
    }
    return nullptr;
}

}  // namespace tobrix::ui
