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

// The shortened texts a widget noted: (full text, kind) per slot.
struct NotedFit {
    QString full;
    FitText kind;
};
QList<NotedFit> notedTextFits(const QWidget* widget);

}  // namespace tobrix::ui
