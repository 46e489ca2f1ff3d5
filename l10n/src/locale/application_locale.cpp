/*
 * Carries the controller's current language into the running Qt application: the layout direction,
 * Qt's own texts and the scope that holds the translator. This happens once in the constructor and
 * again on each changed() signal. The controller must already be initialised, because the
 * accessors used here throw before that. The Qt translators installed along the way belong to this
 * object and are exchanged as a set.
 */
#include "l10n/src/locale/application_locale.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "core/src/text/locale_tag.h"
#include "l10n/src/catalog/strings_scope.h"
#include "l10n/src/locale/l10n_controller.h"
#include "l10n/src/toolkit/qt_texts_translator.h"
#include "l10n/src/toolkit/toolkit_localizations.h"

namespace tobrix::l10n {
namespace {

// Qt's own translation files are loaded only for this fixed list: a language code from the service
// never becomes part of a file path.
const char* qtTranslationFileOf(const QString& language) {
    if (language == u"de") {
        return "qtbase_de";
    }
    if (language == u"ar") {
        return "qtbase_ar";
    }
    return nullptr;
}

}  // namespace

ApplicationLocale::ApplicationLocale(L10nController& controller, QObject* parent)
    : QObject(parent),
      controller_(controller),
      scope_(new StringsScope(controller.translator(), QCoreApplication::instance())) {
    connect(&controller_, &L10nController::changed, this, &ApplicationLocale::apply);
    apply();
}

ApplicationLocale::~ApplicationLocale() {
    for (const auto& translator : qtTranslators_) {
        QCoreApplication::removeTranslator(translator.get());
    }
    // The QPointer is null if the scope was destroyed earlier, and the delete then does nothing.
    delete scope_.data();
}

void ApplicationLocale::apply() {
    // The cast gives null for an application without a GUI, which has no layout direction to set.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        gui->setLayoutDirection(controller_.textDirection());
    }
    replaceQtTranslators();
    // Sends LanguageChange to every window, after the direction and Qt's texts are in place.
    scope_->setToolkit(controller_.toolkitLocalizations());
    scope_->setTranslator(controller_.translator());
}

void ApplicationLocale::replaceQtTranslators() {
    for (const auto& translator : qtTranslators_) {
        QCoreApplication::removeTranslator(translator.get());
    }
    qtTranslators_.clear();
    const QString language = core::languageOf(controller_.code());
    // Qt's source texts are already English, so English runs without a translator.
    if (language == u"en") {
        return;
    }
    if (const char* file = qtTranslationFileOf(language)) {
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QString::fromLatin1(file), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.get());
            qtTranslators_.push_back(std::move(qt));
        }
    }
    // Arabic can end up with two translators: a text the catalog labels do not cover falls through
    // to qtbase_ar below. Central Kurdish has the catalog labels only, and German uses Qt's file
    // alone.
    if (language != u"de") {
        // Installed last, so it is asked first.
        auto own = std::make_unique<QtTextsTranslator>(controller_.toolkitLocalizations()->labels(),
                                                       controller_.isRtl());
        QCoreApplication::installTranslator(own.get());
        qtTranslators_.push_back(std::move(own));
    }
}

}  // namespace tobrix::l10n
