#pragma once

// The foot of a form sheet: one submit button that a subclass sets from its form and the texts.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "l10n/src/generated/strings.h"

namespace tobrix::ui {

class SubmitButton;

class SaveFooter : public QWidget {
    Q_OBJECT

  public:
    SubmitButton* button() const { return button_; }

  protected:
    // The button is named `buttonName`.
    SaveFooter(const QString& buttonName, QWidget* parent);

    // Keeps the texts and calls apply() now and on every change of language; call it last in the
    // subclass's constructor.
    void bindTexts();
    // Sets the button from the form; called with the texts at hand.
    virtual void apply() = 0;
    // The button reads `label`; while not `ready` it is disabled and says that something required
    // is missing, while ready a press runs `press`. Only with the texts at hand.
    void offer(const QString& label, bool ready, std::function<void()> press);

    const std::optional<l10n::Strings>& strings() const { return strings_; }

  private:
    SubmitButton* button_;
    std::optional<l10n::Strings> strings_;
};

}  // namespace tobrix::ui
