#include "features/settle/src/ui/sheet_support.h"

#include <QVBoxLayout>
#include <QWidget>

#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/typography/text_style.h"
#include "ui/src/widgets/text_label.h"

namespace tobrix::settle {

QString languageCodeOf(const QWidget* place) {
    if (const l10n::StringsScope* scope = l10n::StringsScope::find(place)) {
        return scope->translator()->code();
    }
    return QStringLiteral("en");
}

QVBoxLayout* sheetColumn(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

ui::TextLabel* sheetText(const ui::TextStyle& style, QColor ui::TokenColors::*role, QWidget* parent) {
    auto* label = new ui::TextLabel(QString(), style, parent);
    label->setColorRole(role);
    label->setWordWrap(true);
    label->setMaxLines(0);
    return label;
}

}  // namespace tobrix::settle
