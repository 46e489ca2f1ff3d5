#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QTranslator;

namespace tobrix::l10n {

class L10nController;
class StringsScope;

// Keeps the Qt application in step with the L10nController: the application's StringsScope gets
// the new Translator, the layout direction follows the language (right to left for Arabic and
// Central Kurdish), Qt's own widget texts are translated, and every widget receives
// QEvent::LanguageChange to re-read its texts. Create it once after L10nController::init().
class ApplicationLocale : public QObject {
    Q_OBJECT

  public:
    explicit ApplicationLocale(L10nController& controller, QObject* parent = nullptr);
    ~ApplicationLocale() override;

    StringsScope* scope() const { return scope_; }

  private:
    void apply();
    void replaceQtTranslators();

    L10nController& controller_;
    QPointer<StringsScope> scope_;
    std::vector<std::unique_ptr<QTranslator>> qtTranslators_;
};

}  // namespace tobrix::l10n
