#pragma once

// The foot of a form sheet: one submit button that a subclass sets from its form and the texts.

#include <QString>
#include <QWidget>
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

    const std::optional<l10n::Strings>& strings() const { return strings_; }

  private:
    SubmitButton* button_;
    std::optional<l10n::Strings> strings_;
};

}  // namespace tobrix::ui
