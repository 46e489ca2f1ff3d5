/*
 * Creates an empty wrapping label for the sheets; the caller sets the text afterwards, as the
 * picker does with its hint.
 */
#include "features/settle/src/ui/sheet_support.h"

#include <QWidget>

#include "ui/src/typography/text_style.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settle {

ui::TextLabel* sheetText(const ui::TextStyle& style, QColor ui::TokenColors::*role, QWidget* parent) {
    auto* label = new ui::TextLabel(QString(), style, parent);
    label->setColorRole(role);
    label->setWordWrap(true);
    label->setMaxLines(0);
    return label;
}

}  // namespace tobrix::settle
