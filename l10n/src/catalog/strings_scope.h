#pragma once

#include <QObject>
#include <memory>

#include "l10n/src/catalog/translator.h"

namespace tobrix::l10n {

// Carries the current Translator to every component below its host object: a component finds the
// nearest scope through its parent chain and listens to changed() to re-read its texts.
class StringsScope : public QObject {
    Q_OBJECT

  public:
    // The scope becomes a child of `host`; everything below the host reaches it.
    StringsScope(std::shared_ptr<const Translator> translator, QObject* host);

    const std::shared_ptr<const Translator>& translator() const { return translator_; }
    // Notifies only when a different Translator object arrives; equal content still notifies.
    void setTranslator(std::shared_ptr<const Translator> translator);

    // The nearest scope on `place` or above it, or nullptr.
    static StringsScope* find(const QObject* place);
    // The nearest scope's Translator; a missing scope is a programming error (std::logic_error).
    static std::shared_ptr<const Translator> translatorOf(const QObject* place);

  Q_SIGNALS:
    void changed();

  private:
    std::shared_ptr<const Translator> translator_;
};

}  // namespace tobrix::l10n
