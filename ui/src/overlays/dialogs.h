#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "ui/src/overlays/modal_layer.h"

namespace tobrix::ui {

class Clickable;
class AdaptiveSheet;

struct ConfirmOptions {
    QString title;
    QString message;
    QString confirmLabel;
    QString cancelLabel;  // default: the text of "common.cancel"
    bool destructive = true;
};

// A yes/no question before something irreversible: the title, the message and two actions side by
// side, cancel first and emphasised. Enter confirms and Escape cancels; Enter counts only as a
// fresh key press (no auto-repeat), so a key held down from before the question cannot confirm it.
class ConfirmDialog : public ModalLayer {
    Q_OBJECT

  public:
    ConfirmDialog(QWidget* context, const ConfirmOptions& options);
    void place() override;

    Clickable* cancelButton() const { return cancel_; }
    Clickable* confirmButton() const { return confirm_; }
    QWidget* card() const { return card_; }
    void answer(bool confirmed);

  protected:
    void backRequested() override;
    QRect surfaceRect() const override;
    void transitionChanged() override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    ConfirmOptions options_;
    QWidget* card_ = nullptr;
    Clickable* cancel_ = nullptr;
    Clickable* confirm_ = nullptr;
};

ConfirmDialog* openConfirmDialog(QWidget* context, const ConfirmOptions& options);
// True only when the user confirmed; any dismissal answers false.
QCoro::Task<bool> showConfirmDialog(QWidget* context, ConfirmOptions options);

// What a prompt asks for: one line of text, or a decimal number typed as an amount.
enum class PromptKind { text, decimal };

struct PromptOptions {
    QString initialValue;
    QString label;
    QString title;
    PromptKind kind = PromptKind::text;
    std::optional<int> maxLength;
};

// Asks for one value in a sheet with a save button. Saving an empty (or blank) value shows
// "required" under the field and keeps the sheet open.
AdaptiveSheet* openPromptSheet(QWidget* context, const PromptOptions& options);
// The entered text without surrounding white space (never empty), or none when dismissed.
QCoro::Task<std::optional<QString>> showPromptSheet(QWidget* context, PromptOptions options);

}  // namespace tobrix::ui
