#include "l10n/src/catalog/strings_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <stdexcept>

namespace tobrix::l10n {
namespace {

class StringsBinding final : public QObject {
  public:
    StringsBinding(QObject* owner, std::function<void(const Strings&)> apply)
        : QObject(owner), apply_(std::move(apply)) {
        owner->installEventFilter(this);
        refresh();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            const QEvent::Type type = event->type();
            if (type == QEvent::LanguageChange || type == QEvent::ParentChange || type == QEvent::Show) {
                refresh();
            }
        }
        return false;
    }

  private:
    void refresh() {
        const StringsScope* scope = StringsScope::find(parent());
        if (scope == nullptr || !scope->translator() || scope->translator() == applied_.lock()) {
            return;
        }
        applied_ = scope->translator();
        apply_(Strings(scope->translator()));
    }

    std::function<void(const Strings&)> apply_;
    std::weak_ptr<const Translator> applied_;
};

StringsScope* scopeOn(const QObject* object) {
    if (auto* self = qobject_cast<StringsScope*>(const_cast<QObject*>(object))) {
        return self;
    }
    return object->findChild<StringsScope*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

StringsScope::StringsScope(std::shared_ptr<const Translator> translator, QObject* host)
    : QObject(host), translator_(std::move(translator)) {}

void StringsScope::setTranslator(std::shared_ptr<const Translator> translator) {
    if (translator == translator_) {
        return;
    }
    translator_ = std::move(translator);
    Q_EMIT changed();
    if (QObject* host = parent()) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(host, &event);
    }
}

StringsScope* StringsScope::find(const QObject* place) {
    for (const QObject* o = place; o != nullptr; o = o->parent()) {
        if (StringsScope* scope = scopeOn(o)) {
            return scope;
        }
    }
    if (const QObject* application = QCoreApplication::instance()) {
        return scopeOn(application);
    }
    return nullptr;
}

std::shared_ptr<const Translator> StringsScope::translatorOf(const QObject* place) {
    StringsScope* scope = find(place);
    if (scope == nullptr || !scope->translator_) {
        throw std::logic_error("StringsScope.of() called with no StringsScope above the caller");
    }
    return scope->translator_;
}

Strings StringsScope::of(const QObject* place) {
    return Strings(translatorOf(place));
}

void StringsScope::bind(QObject* owner, std::function<void(const Strings&)> apply) {
    new StringsBinding(owner, std::move(apply));
}

}  // namespace tobrix::l10n
