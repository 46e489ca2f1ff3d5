/*
 * Holds a form sheet's single submit button and has the subclass refill it through apply() and
 * offer() when the texts change.
 */
#include "ui/src/forms/save_footer.h"

#include <QVBoxLayout>

#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/forms/form_controller.h"

namespace tobrix::ui {

SaveFooter::SaveFooter(const QString& buttonName, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    button_ = new SubmitButton(QString(), nullptr, {}, this);
    button_->setObjectName(buttonName);
    layout->addWidget(button_);
}

// Left to the subclass because apply() is still pure virtual while this class is being
// constructed.
void SaveFooter::bindTexts() {
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        strings_.emplace(s);
        apply();
    });
}

void SaveFooter::offer(const QString& label, bool ready, std::function<void()> press) {
    button_->setLabel(label);
    // Set even when ready: the button shows the reason only while it has no action.
    button_->setDisabledReason(strings_->commonRequired());
    button_->setOnPressed(ready ? std::move(press) : nullptr);
}

}  // namespace tobrix::ui
