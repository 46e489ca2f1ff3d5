#pragma once

// The pieces the picker and the group transfers sheet share.

#include <QString>

class QWidget;

namespace tobrix::settle {

// A spinner centred with room around it.
QWidget* sheetSpinner(QWidget* parent);

// Replaces `old` (if any) in `parent`'s layout with `next`; `old` goes once control is back in
// the event loop, since a tap inside it may be what led here.
void replaceContent(QWidget* parent, QWidget* old, QWidget* next);

}  // namespace tobrix::settle
