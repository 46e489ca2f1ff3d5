#pragma once

#include <QString>

class QWidget;

namespace tobrix::ui {

// Whose words a painted text holds: user-typed names may end in an ellipsis in rows, interface
// texts must fit.
enum class FitText { interface, userName };

// A widget that paints a text itself notes whether the text had to be shortened, so the
// screenshot harness's text-fit check sees painted texts as well as labels. `slot` tells apart
// several texts of one widget.
void noteTextFit(QWidget* widget, const char* slot, const QString& full, const QString& shown,
                 FitText kind = FitText::interface);

// Marks a label as showing a name someone typed (a person, group, wallet, entry or receipt),
// which may end in an ellipsis when its whole text is one hover away (the label's or its row's
// tooltip). The text-fit check allows such a label shortened; every other text must fit or wrap.
void markUserName(QWidget* label, bool userName = true);
bool isMarkedUserName(const QWidget* label);

class TextLabel;
// Marks `label` as a name and keeps `host`'s tooltip at its whole text while it is shortened:
// for a label under a row that takes the hover itself.
void tipWhenShortened(QWidget* host, TextLabel* label);

// The shortened texts a widget noted: (full text, kind) per slot.
struct NotedFit {
    QString full;
    FitText kind;
};
QList<NotedFit> notedTextFits(const QWidget* widget);

}  // namespace tobrix::ui
