#pragma once

#include <QStringList>

class QWidget;

// Walks the accessibility tree of a window in process, as a screen reader reads it, and lists what
// such a reader would miss: interactive nodes without a name (or with an empty part in it), visible
// texts that no walk reaches (hidden inside a node that reads as one without being a control), page,
// sheet and section titles that are not headings, amounts that are not heard, toasts that are not
// announced, and nodes of the page behind an open popup.
namespace tobrix::ui::shots {

QStringList auditAccessibility(QWidget* window);

// A widget for a failure message: its class and the object names of it and up to three ancestors;
// "nothing" for null.
QString describeWidget(const QWidget* widget);

}  // namespace tobrix::ui::shots
