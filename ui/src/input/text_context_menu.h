#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace tobrix::ui {

// One entry of a text field's context menu.
struct TextMenuItem {
    QString label;
    bool enabled = true;
    std::function<void()> run;
    bool separatorBefore = false;
};

// The entries for a QLineEdit or QPlainTextEdit as it stands: undo, cut, copy, paste, delete,
// select all, labelled in the interface's language. Obscured text offers no cut or copy.
std::vector<TextMenuItem> textMenuItems(QWidget* editor);

// Replaces Qt's own context menu of a QLineEdit or QPlainTextEdit with one in our texts.
void installTextContextMenu(QWidget* editor);

}  // namespace tobrix::ui
