#pragma once

#include "ui/src/widgets/text_label.h"

namespace tobrix::ui {

// Text a person typed (names, titles, notes), shown in a style that never letter-spaces Arabic
// script. Alignment, lines and direction are the caller's.
class UserText : public TextLabel {
    Q_OBJECT

  public:
    UserText(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
    void setUserText(const QString& text);

  protected:
    // A shortened name shows whole on hover.
    bool event(QEvent* event) override;

  private:
    TextStyle requested_;
};

// One line of user text in its own direction (from its first letter, else the interface's),
// aligned to the interface's start edge and ending in an ellipsis. Titles use it.
class BidiText : public UserText {
    Q_OBJECT

  public:
    BidiText(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
    void setUserText(const QString& text);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyDirection();
};

}  // namespace tobrix::ui
