#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "l10n/src/catalog/translator.h"
#include "l10n/src/generated/strings.h"

namespace tobrix::l10n {

class ToolkitLocalizations;

// Carries the current Translator to everything below its host object: a component finds the
// nearest scope through its parent chain. The application keeps one scope on the application object,
// which every window, menu and dialog reaches when nothing nearer holds one.
//
// A new Translator reaches components as QEvent::LanguageChange, sent through the host's subtree
// (all windows for the application's scope); bind() re-reads texts on it.
class StringsScope : public QObject {
    Q_OBJECT

  public:
    // The scope becomes a child of `host`; everything below the host reaches it.
    StringsScope(std::shared_ptr<const Translator> translator, QObject* host);

    const std::shared_ptr<const Translator>& translator() const { return translator_; }
    // Notifies only when a different Translator object arrives; equal content still notifies.
    void setTranslator(std::shared_ptr<const Translator> translator);
    // The toolkit texts made with the catalogs of the translator's source (the date picker's
    // labels in a language only the service knows); null when the scope was given none.
    const std::shared_ptr<const ToolkitLocalizations>& toolkit() const { return toolkit_; }
    // Set before the matching setTranslator(), which tells the components.
    void setToolkit(std::shared_ptr<const ToolkitLocalizations> toolkit) { toolkit_ = std::move(toolkit); }

    // The nearest scope on `place` or above it, else the application's, else nullptr.
    static StringsScope* find(const QObject* place);
    // The nearest scope's Translator, or its texts; a missing scope is a programming error
    // (std::logic_error).
    static std::shared_ptr<const Translator> translatorOf(const QObject* place);
    static Strings of(const QObject* place);

    // Calls `apply` with the texts of the scope above `owner` now, and again whenever the owner
    // receives QEvent::LanguageChange or moves, if the Translator it reaches has changed. Until a
    // scope is reachable nothing is called. The binding lives as long as the owner:
    //     StringsScope::bind(this, [this](const Strings& s) { title_->setText(s.commonClose()); });
    static void bind(QObject* owner, std::function<void(const Strings&)> apply);

  Q_SIGNALS:
    void changed();

  private:
    std::shared_ptr<const Translator> translator_;
    std::shared_ptr<const ToolkitLocalizations> toolkit_;
};

}  // namespace tobrix::l10n
