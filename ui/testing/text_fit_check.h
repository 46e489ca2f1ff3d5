#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

// The screenshot harness's text-fit check: every label, button and painted text of a rendered
// window whose text does not fit its box.
namespace tobrix::ui::shots {

struct TextFitProblem {
    enum class Kind { elided, cut, clipped };
    Kind kind;
    QString text;    // the whole text
    QString widget;  // class and object names from the window down
    QRect box;       // in window coordinates
    bool userName;   // a name marked as typed by someone, shortened, whole on hover: allowed
};

// Call after the window has been laid out and painted (painted texts note their fit when painted).
// Elided: shortened with an ellipsis; cut: needs more lines or width than its box; clipped: its
// box is cut off by a parent (vertically scrolling areas only clip sideways, sideways scrolling
// ones only up and down).
QList<TextFitProblem> findTextFitProblems(const QWidget* window);

QString kindName(TextFitProblem::Kind kind);
// One line per problem, for reports.
QString describe(const TextFitProblem& problem);

}  // namespace tobrix::ui::shots
